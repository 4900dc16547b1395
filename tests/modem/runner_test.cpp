// The modem on real descriptors: a phone book number reached over a socket
// pair, the bytes of a call both ways, +++ and ATH, the far end or the
// computer hanging up, and two modems calling each other over TCP.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modem/runner.h"
#include "modem_support.h"
#include "platform/endpoint.h"
#include "support/socket_pair.h"

namespace korvan::modem {
namespace {

using korvan::test::SocketPair;
using test::quiet_for;
using test::read_for;
using test::read_until;
using test::send_text;

// Times at a fiftieth of real ones: the guard time is 20 ms, a ring comes
// every 120 ms, S7 is a second.
constexpr double kScale = 0.02;
constexpr int kGuardMs = 20;

// A modem in its own thread; `computer` is the test's end of its COM port.
struct RunningModem {
    explicit RunningModem(const std::vector<std::string>& numbers, const char* settings = "E0V0",
                          const std::string& line_listen = "", long speed_bps = 2400) {
        RunnerSetup setup;
        setup.config.time_scale = kScale;
        setup.config.speed_bps = speed_bps;
        EXPECT_TRUE(apply_settings(setup.config.profile, settings));
        std::string error;
        for (const std::string& n : numbers) EXPECT_TRUE(setup.book.add(n, error)) << error;
        setup.line_listen = line_listen;
        std::unique_ptr<Endpoint> ep = open_endpoint(pair.take_a_endpoint(), 0, error);
        EXPECT_TRUE(ep) << error;
        runner = std::make_unique<ModemRunner>(std::move(ep), std::move(setup));
        runner->start();
    }
    int computer() const { return pair.b; }
    // "127.0.0.1:PORT" of its line.
    std::string address() const { return runner->line_address().substr(std::string("listen:").size()); }
    // Waits a guard time, "+++", and the OK.
    std::string escape() {
        quiet_for(3 * kGuardMs);
        send_text(computer(), "+++");
        return read_until(computer(), "0\r");
    }
    SocketPair pair;
    std::unique_ptr<ModemRunner> runner;
};

TEST(ModemRunnerTest, ABookNumberCarriesBytesBothWaysUntilATH) {
    SocketPair far;
    RunningModem modem({"5551234=" + far.take_a_endpoint()});
    send_text(modem.computer(), "AT\r");
    EXPECT_EQ(read_until(modem.computer(), "0\r"), "0\r");
    send_text(modem.computer(), "ATDT555-1234\r");
    EXPECT_EQ(read_until(modem.computer(), "10\r"), "10\r");

    send_text(modem.computer(), "hello");
    EXPECT_EQ(read_until(far.b, "hello"), "hello");
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
    send_text(far.b, all);
    EXPECT_EQ(read_until(modem.computer(), all), all);

    // Pluses amid data are data; after a guard time of silence they are
    // the escape, and reach the far end as well.
    send_text(modem.computer(), "x+++");
    EXPECT_EQ(read_until(far.b, "x+++"), "x+++");
    EXPECT_EQ(read_for(modem.computer(), 10 * kGuardMs), "");
    EXPECT_EQ(modem.escape(), "0\r");
    EXPECT_EQ(read_until(far.b, "+++"), "+++");
    send_text(modem.computer(), "ATO\r");
    EXPECT_EQ(read_until(modem.computer(), "10\r"), "10\r");
    send_text(modem.computer(), "again");
    EXPECT_EQ(read_until(far.b, "again"), "again");

    EXPECT_EQ(modem.escape(), "0\r");
    send_text(modem.computer(), "ATH\r");
    EXPECT_EQ(read_until(modem.computer(), "0\r"), "0\r");
    EXPECT_TRUE(test::closes_within(far.b)) << "the far end sees the call end";
}

TEST(ModemRunnerTest, TheFarEndHangingUpIsNoCarrier) {
    SocketPair far;
    RunningModem modem({"1=" + far.take_a_endpoint()});
    send_text(modem.computer(), "ATD1\r");
    EXPECT_EQ(read_until(modem.computer(), "10\r"), "10\r");
    far.close_b();
    EXPECT_EQ(read_until(modem.computer(), "3\r"), "3\r");
    send_text(modem.computer(), "AT\r");
    EXPECT_EQ(read_until(modem.computer(), "0\r"), "0\r");
}

TEST(ModemRunnerTest, TheComputerGoingAwayDropsTheCall) {
    SocketPair far;
    RunningModem modem({"1=" + far.take_a_endpoint()});
    send_text(modem.computer(), "ATD1\r");
    EXPECT_EQ(read_until(modem.computer(), "10\r"), "10\r");
    modem.pair.close_b();
    EXPECT_TRUE(test::closes_within(far.b));
}

TEST(ModemRunnerTest, FailingNumbersReportAndReachNothing) {
    RunningModem modem({"2=busy", "3=no-carrier", "4=no-answer", "9=fd:999"}, "E0V0S7=5");
    struct Case {
        const char* typed;
        const char* result;
    };
    for (const Case& c : {Case{"ATDT2\r", "7\r"}, Case{"ATDT3\r", "3\r"}, Case{"ATDT4\r", "3\r"},
                          Case{"ATDT9\r", "3\r"}, Case{"ATX0DT2\r", "3\r"}}) {
        send_text(modem.computer(), c.typed);
        EXPECT_EQ(read_until(modem.computer(), c.result), c.result) << c.typed;
    }
}

TEST(ModemRunnerTest, TwoModemsCallEachOtherAndABusyOneRefuses) {
    RunningModem callee({}, "E0V0S0=2", "listen:0", 2400);
    const std::string number = "777=modem:" + callee.address();
    RunningModem caller({number}, "E0V0", "", 9600);
    RunningModem third({number}, "E0V0");

    send_text(caller.computer(), "ATDT777\r");
    EXPECT_EQ(read_until(callee.computer(), "2\r2\r10\r"), "2\r2\r10\r") << "two rings, then the answer";
    EXPECT_EQ(read_until(caller.computer(), "10\r"), "10\r") << "the slower speed of the two";
    send_text(caller.computer(), "from the caller");
    EXPECT_EQ(read_until(callee.computer(), "from the caller"), "from the caller");
    send_text(callee.computer(), "from the callee");
    EXPECT_EQ(read_until(caller.computer(), "from the callee"), "from the callee");

    send_text(third.computer(), "ATDT777\r");
    EXPECT_EQ(read_until(third.computer(), "7\r"), "7\r");

    EXPECT_EQ(caller.escape(), "0\r");
    send_text(caller.computer(), "ATH\r");
    EXPECT_EQ(read_until(caller.computer(), "0\r"), "0\r");
    EXPECT_EQ(read_until(callee.computer(), "3\r"), "+++3\r") << "the escape was data to the callee";

    // Idle again, the callee listens on the same port.
    send_text(third.computer(), "ATDT777\r");
    EXPECT_EQ(read_until(third.computer(), "10\r"), "10\r");
    EXPECT_EQ(read_until(callee.computer(), "2\r2\r10\r"), "2\r2\r10\r");
}

// The peer as master cannot dial: its modem dials for it, quietly, and the
// host's modem answers after one ring.
TEST(ModemRunnerTest, AProgramThatCannotDialCallsThroughItsModem) {
    RunningModem host({}, "E0V0S0=1", "listen:0");
    SocketPair peer;
    RunnerSetup setup;
    setup.config.time_scale = kScale;
    ASSERT_TRUE(apply_settings(setup.config.profile, "E0Q1"));
    std::string error;
    ASSERT_TRUE(setup.book.add("777=modem:" + host.address(), error)) << error;
    setup.dial_at_start = "T777";
    ModemRunner runner(open_endpoint(peer.take_a_endpoint(), 0, error), std::move(setup));
    runner.start();
    send_text(peer.b, "\x05");  // before the call: dropped
    EXPECT_EQ(read_until(host.computer(), "2\r10\r"), "2\r10\r");
    send_text(host.computer(), "\x06");
    EXPECT_EQ(read_until(peer.b, "\x06"), "\x06") << "nothing but the far end's bytes";
    send_text(peer.b, "\x05");
    EXPECT_EQ(read_until(host.computer(), "\x05"), "\x05");
}

TEST(ModemRunnerTest, ACallerWhoGivesUpStopsTheRinging) {
    RunningModem callee({}, "E0V0", "listen:0");
    std::string error;
    std::unique_ptr<Endpoint> caller = open_endpoint("tcp:" + callee.address(), 0, error);
    ASSERT_TRUE(caller) << error;
    EXPECT_EQ(read_until(callee.computer(), "2\r2\r"), "2\r2\r");
    caller.reset();
    // The ring already under way may still come; then no more.
    quiet_for(150);
    read_for(callee.computer(), 0);
    EXPECT_EQ(read_for(callee.computer(), 400), "");
    send_text(callee.computer(), "ATS1?\r");
    EXPECT_EQ(read_until(callee.computer(), "0\r"), "000\r\n0\r");
}

}  // namespace
}  // namespace korvan::modem
