// The control lines of a device endpoint through the seam the kernel's
// calls go through: DTR up while the port is open, RTS/CTS as the port's
// option asks, the carrier read; and the kernel's own calls harmless on a
// pseudo-terminal and a socket, where those lines do not exist.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "link/serial.h"
#include "platform/endpoint.h"
#include "platform/file_io.h"
#include "platform/line_control.h"
#include "platform/port_choices.h"
#include "platform_support.h"
#include "support/recording_lines.h"
#include "support/testenv.h"

namespace korvan::test {
namespace {

// A pseudo-terminal whose far end (the device path) the test opens as a port.
struct FarPty {
    FarPty() : master(::posix_openpt(O_RDWR | O_NOCTTY)) {
        EXPECT_TRUE(master);
        EXPECT_EQ(::grantpt(master.get()), 0);
        EXPECT_EQ(::unlockpt(master.get()), 0);
        path = ::ptsname(master.get());
    }
    UniqueFd master;
    std::string path;
};

class LineControlTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("KXLOCKDIR", locks.path().c_str(), 1); }
    void TearDown() override {
        ::unsetenv("KXLOCKDIR");
        endpoint_reset();
    }
    std::unique_ptr<Endpoint> open_device(const std::string& path, LineOptions options) {
        std::string error;
        auto ep = open_endpoint(path, 9600, error, options);
        EXPECT_TRUE(ep) << error;
        return ep;
    }
    TempDir locks;
};

// Bytes from the far end reach the endpoint and back.
void expect_carries(Endpoint& ep, int far) {
    write_bytes(far, {'u', 'p'});
    Bytes got;
    for (int tries = 0; tries < 100 && got.size() < 2; ++tries) {
        pollfd p{ep.fd(), POLLIN, 0};
        ::poll(&p, 1, 50);
        uint8_t buf[8];
        const ReadResult r = ep.read_some(buf, sizeof buf);
        if (r.status == ReadStatus::Data) got.insert(got.end(), buf, buf + r.bytes);
    }
    EXPECT_EQ(got, (Bytes{'u', 'p'}));
    const uint8_t back[] = {'o', 'k'};
    EXPECT_TRUE(write_all(ep, back, sizeof back));
    EXPECT_EQ(read_bytes(far, 2, 3000), (Bytes{'o', 'k'}));
}

TEST_F(LineControlTest, ADeviceRaisesDtrWhileOpenAndHandShakesAsItsOptionSays) {
    for (const bool rtsCts : {false, true}) {
        SCOPED_TRACE(rtsCts ? "rtscts" : "no flow control");
        FarPty far;
        RecordingLines lines;
        {
            auto ep = open_device(far.path, LineOptions{rtsCts});
            ASSERT_TRUE(ep);
            EXPECT_EQ(lines.pattern("dtr"), "+");
            EXPECT_EQ(lines.pattern("rtscts"), rtsCts ? "+" : "-");
            // A new speed keeps the hand-shake the port was opened with.
            ep->set_speed(57600);
            EXPECT_EQ(lines.pattern("rtscts"), rtsCts ? "++" : "--");
            ep->set_dtr(false);
            ep->set_dtr(true);
            lines.carrier_now = Carrier::Down;
            EXPECT_EQ(ep->carrier(), Carrier::Down);
            lines.carrier_now = Carrier::Up;
            EXPECT_EQ(ep->carrier(), Carrier::Up);
        }
        EXPECT_EQ(lines.pattern("dtr"), "+-+-") << "dropped as the port closes";
    }
}

// The option comes from the port's choice in the ports file, whatever
// device the port stands for.
TEST_F(LineControlTest, AComPortHandShakesAsItsChoiceSays) {
    FarPty far;
    ::setenv("KXCOM1", far.path.c_str(), 1);
    std::string error;
    ASSERT_TRUE(port_choices_load(locks.file("KORVAN.PRT"), error)) << error;
    for (const bool rtsCts : {true, false}) {
        SCOPED_TRACE(rtsCts ? "rtscts" : "no flow control");
        PortTable table;
        table[0] = {"/dev/ttyUSB0", rtsCts};
        ASSERT_TRUE(port_choices_save(table, error)) << error;
        RecordingLines lines;
        ASSERT_EQ(com_open(1, 5), 0) << com_open_error();
        EXPECT_EQ(lines.pattern("rtscts"), rtsCts ? "+" : "-");
        com_close();
    }
    ::unsetenv("KXCOM1");
    port_choices_reset();
}

TEST_F(LineControlTest, TheKernelsCallsAreHarmlessWhereTheLinesDoNotExist) {
    // A pseudo-terminal as the device: every call is made, none fails the
    // line, and the carrier is not reported as down.
    FarPty far;
    auto ep = open_device(far.path, LineOptions{true});
    ASSERT_TRUE(ep);
    ep->set_dtr(false);
    ep->set_dtr(true);
    EXPECT_NE(ep->carrier(), Carrier::Down);
    expect_carries(*ep, far.master.get());

    // A socket: the endpoint has no lines, and the kernel's calls on its
    // descriptor say so without harming it.
    SocketPair pair;
    auto socket = open_device("fd:" + std::to_string(pair.take_a()), {});
    ASSERT_TRUE(socket);
    socket->set_dtr(false);
    EXPECT_EQ(socket->carrier(), Carrier::Unknown);
    LineControl& kernel = kernel_line_control();
    EXPECT_FALSE(kernel.set_dtr(socket->fd(), false));
    EXPECT_FALSE(kernel.set_rts_cts(socket->fd(), true));
    EXPECT_EQ(kernel.carrier(socket->fd()), Carrier::Unknown);
    expect_carries(*socket, pair.b);
}

// A modem session's line ends at once when its carrier, seen up, drops;
// before the carrier first comes (a host waiting for a call) and on a
// device that reports none it never ends so.
TEST_F(LineControlTest, ACarrierThatDropsEndsAWatchedLineAtOnce) {
    struct Case {
        const char* name;
        std::vector<Carrier> steps;  // the carrier as each wait sees it
        bool watched;
        bool ends;
    };
    const Case cases[] = {
        {"up, then down", {Carrier::Up, Carrier::Down}, true, true},
        {"down before any call", {Carrier::Down, Carrier::Down}, true, false},
        {"not reported", {Carrier::Unknown, Carrier::Unknown}, true, false},
        {"down, not watched", {Carrier::Up, Carrier::Down}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FarPty far;
        RecordingLines lines;
        ::setenv("KXCOM1", far.path.c_str(), 1);
        ASSERT_EQ(com_open(1, 5), 0) << com_open_error();
        com_watch_carrier(c.watched);
        for (const Carrier step : c.steps) {
            lines.carrier_now = step;
            // The drop comes in a long wait, which it must not wait out.
            const bool drop = step == Carrier::Down && c.ends;
            const double start = now_ms();
            com_wait(drop ? 20000 : 300);
            if (drop) {
                EXPECT_LT(now_ms() - start, 10000);
            }
        }
        EXPECT_EQ(com_line_ended(), c.ends);
        EXPECT_EQ(std::string(com_carrier_text()),
                  c.ends ? "the modem on COM1 (" + far.path + ") lost the carrier" : std::string());
        com_close();
        ::unsetenv("KXCOM1");
    }
}

}  // namespace
}  // namespace korvan::test
