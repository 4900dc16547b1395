// The scripted master, the keyboard pipe and the host test fixture.
#include "host/host_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "conn/settings.h"
#include "conn/status.h"
#include "diag/log.h"
#include "fs/hostfs.h"
#include "fs/hostwin.h"
#include "fs/xferfile.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/ui/headless.h"
#include "support/fresh_session.h"
#include "support/korvan_state.h"
#include "support/link_fixture.h"

namespace korvan::test {

namespace {

constexpr uint8_t kCtrlX = 0x18;
constexpr int kConnectRetryMs = 10;
// Both startCall() and enq() give up after this many ENQs, so at one second per answer a silent
// host costs about ten seconds.
constexpr int kEnqTries = 10;
constexpr int kEnqWaitMs = 1000;

uint32_t big32(const uint8_t* p) {
    // Each byte is widened before its shift: left alone it would promote to a signed int, and a
    // top byte of 0x80 or more would be shifted into the sign bit.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void putBig(Bytes& b, uint32_t v, int bytes) {
    // Highest byte first. The size 99999 (0x0001869F) in four bytes goes out as 00 01 86 9F.
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// An entry is a fixed head of 20 bytes and then its name. The head holds the kind, number, id and
// size at offsets 0, 1, 3 and 7, eight bytes that are skipped here, and the name's length at
// offset 19. Empty data gives an empty list, not a failure.
std::optional<std::vector<WireEntry>> decodeBlock(const Bytes& data) {
    std::vector<WireEntry> out;
    size_t at = 0;
    while (at < data.size()) {
        // The head must be complete before p[19] is read; the name's own length is checked
        // separately below.
        if (data.size() - at < 20) return std::nullopt;
        const uint8_t* p = data.data() + at;
        WireEntry e;
        e.kind = p[0] & 0x0F;
        e.number = static_cast<uint16_t>((p[1] << 8) | p[2]);
        e.id = big32(p + 3);
        e.size = big32(p + 7);
        size_t n = p[19];
        if (data.size() - at < 20 + n) return std::nullopt;
        e.name.assign(reinterpret_cast<const char*>(p + 20), n);
        out.push_back(e);
        at += 20 + n;
    }
    return out;
}

// Builds the layout that decodeBlock() reads: 1 + 2 + 4 + 4 + 8 bytes put the name's length at
// offset 19. That length is a single byte, so a name may have at most 255 characters.
Bytes encodeFileEntry(const std::string& name, uint32_t size) {
    Bytes b{'1'};
    putBig(b, 3, 2);
    putBig(b, 0, 4);
    putBig(b, size, 4);
    for (char c : std::string("ttttcccc")) b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

// Takes the optional straight from recv(), so a missing frame and a frame of another type both
// give nothing. Data 00 68 'W' reads as number 104, severity 'W' and an empty text.
std::optional<ErrorBlock> errorOf(const std::optional<Frame>& f) {
    if (!f || f->type != 'E' || f->data.size() < 3) return std::nullopt;
    ErrorBlock e;
    e.number = (f->data[0] << 8) | f->data[1];
    e.severity = static_cast<char>(f->data[2]);
    e.text.assign(f->data.begin() + 3, f->data.end());
    return e;
}

// ---------------------------------------------------------------- Master

Master::~Master() { hangUp(); }

bool Master::call(int within_ms) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(within_ms);
    for (;;) {
        // Each new attempt gets only what remains of the one deadline, not the full wait again.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        if (left <= 0 || !tryConnect(static_cast<int>(left))) break;
        if (startCall()) return true;
        // The host's listener had taken the connection into its queue just
        // before it closed (the caller before was still being seen off):
        // call again, as a caller would.
        hangUp();
    }
    if (within_ms == kConnectWithinMs) ADD_FAILURE() << "no host answered on port " << port_;
    return false;
}

// Unlike enq(), this reports no test failure and notices a closed connection, so that call() can
// quietly connect again.
bool Master::startCall() {
    for (int i = 0; i < kEnqTries; ++i) {
        try {
            wire_.send(ENQ);
        } catch (const std::runtime_error&) {
            return false;  // reset
        }
        const int c = wire_.recvByte(kEnqWaitMs);
        if (c == ACK) {
            sendSeq_ = 0x30;
            lastSeq_ = 0x37;
            return true;
        }
        uint8_t b;
        // Peeking leaves a waiting byte in place for the wire's reader. Zero means end of file;
        // EAGAIN only means that nothing has come yet, and ENQ is sent again.
        const ssize_t n = ::recv(fd_, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    }
    return false;
}

bool Master::connect(int within_ms) {
    if (tryConnect(within_ms)) return true;
    if (within_ms == kConnectWithinMs) ADD_FAILURE() << "no host listening on port " << port_;
    return false;
}

bool Master::tryConnect(int within_ms) {
    // Drops the connection of an earlier call first, so a Master holds at most one descriptor and
    // can be used for several calls in a row.
    hangUp();
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(within_ms);
    while (clock::now() < end) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port_));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // Single ACK bytes must not wait for Nagle's algorithm.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fd_ = fd;
            wire_ = Wire(fd_);
            // The first block sent carries 0x30. The last one seen is set to 0x37 because its
            // successor, (0x37 + 1) & 0x37, is 0x30, which is what recv() then expects first.
            sendSeq_ = 0x30;
            lastSeq_ = 0x37;
            return true;
        }
        ::close(fd);
        // The host opens its listener again after each session; wait for it
        // in poll() on nothing, within the bound above.
        ::poll(nullptr, 0, kConnectRetryMs);
    }
    return false;
}

void Master::hangUp() {
    if (fd_ >= 0) ::close(fd_);
    // The reset to -1 makes a second call harmless, which matters because scripts hang up
    // themselves and the destructor does so again.
    fd_ = -1;
    wire_ = Wire(-1);
}

bool Master::enq(int wait_ms) {
    for (int i = 0; i < kEnqTries; ++i) {
        wire_.send(ENQ);
        int c = wire_.recvByte(wait_ms);
        if (c == ACK) {
            // Both counters start afresh here too, so a script can restart a session in the middle
            // of a transfer on the same connection.
            sendSeq_ = 0x30;
            lastSeq_ = 0x37;
            return true;
        }
    }
    ADD_FAILURE() << "ENQ not acknowledged";
    return false;
}

// A NAK repeats the same block under the same sequence number, three tries in all; any other
// answer, or none, ends the attempt at once.
bool Master::send(uint8_t type, const Bytes& data) {
    for (int tries = 0; tries < 3; ++tries) {
        wire_.send(encodeFrame(sendSeq_, type, data));
        int c = wire_.recvByte(kAckWaitMs);
        if (c == ACK) {
            // The number advances only after an ACK. The mask keeps it within 0x30 to 0x37: 0x37 +
            // 1 is 0x38, and 0x38 & 0x37 is 0x30.
            sendSeq_ = static_cast<uint8_t>((sendSeq_ + 1) & 0x37);
            return true;
        }
        if (c != NAK) break;
    }
    ADD_FAILURE() << "block '" << static_cast<char>(type) << "' not acknowledged";
    return false;
}

std::optional<Frame> Master::recv(int timeout_ms) {
    for (;;) {
        // The wait starts anew after a damaged or repeated frame, so the whole call can last
        // longer than timeout_ms.
        std::optional<Frame> f = wire_.recvFrame(timeout_ms);
        if (!f) return std::nullopt;
        if (!f->checksOut) {
            wire_.send(NAK);
            continue;
        }
        // A repeat is acknowledged as well before it is dropped; otherwise the host would have no
        // sign that the block arrived.
        wire_.send(ACK);
        if (f->seq == lastSeq_) continue;  // a repeat: our ACK was late
        EXPECT_EQ(f->seq, (lastSeq_ + 1) & 0x37);
        // Follows the number received even when the check above failed, so one gap is not reported
        // again for each later block.
        lastSeq_ = f->seq;
        return f;
    }
}

bool Master::closedByHost(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    uint8_t b;
    // A byte still waiting makes this false, and that byte is consumed.
    return ::read(fd_, &b, 1) == 0;
}

bool Master::silentUntilClosed(int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted wait goes back to the deadline check, which decides whether
        // to go on.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        uint8_t buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR && errno != EAGAIN) return true;  // reset by the host: closed as well
    }
}

bool Master::identify(const std::string& password) {
    if (!send('1', password)) return false;
    std::optional<Frame> f = recv();
    return f && f->type == 'Y' && f->data.empty();
}

// As a master that knows only the plain protocol: M, V and B in this
// order, any other parameter answered "Y" and otherwise ignored.
bool Master::parameters() {
    if (!send('2')) return false;
    std::string seen;
    for (;;) {
        std::optional<Frame> f = recv();
        if (!f) return false;
        if (f->type == '*') break;
        if (std::string("MVB").find(static_cast<char>(f->type)) != std::string::npos)
            seen += static_cast<char>(f->type);
        if (!send('Y')) return false;
        // Ends the exchange with a host that keeps sending M, V or B and no "*".
        if (seen.size() > 8) break;
    }
    if (seen != "MVB") ADD_FAILURE() << "parameters M, V and B expected in order, got " << seen;
    return seen == "MVB";
}

std::optional<std::vector<Frame>> Master::listing(uint8_t command) {
    if (!send(command)) return std::nullopt;
    std::vector<Frame> blocks;
    for (;;) {
        std::optional<Frame> f = recv();
        if (!f) return std::nullopt;
        // The closing "*" is not answered. A listing without blocks gives an empty vector, while a
        // broken exchange gives nothing.
        if (f->type == '*') return blocks;
        blocks.push_back(*f);
        if (!send('Y')) return std::nullopt;
    }
}

// ---------------------------------------------------------------- keys

PipeKeys::PipeKeys() {
    int p[2];
    if (::pipe(p) != 0) throw std::runtime_error("pipe failed");
    read_ = p[0];
    write_ = p[1];
    ::fcntl(read_, F_SETFL, O_NONBLOCK);
}

PipeKeys::~PipeKeys() {
    ::close(read_);
    ::close(write_);
}

std::optional<int> PipeKeys::read_key() {
    uint8_t b;
    // The read end does not block, so an empty pipe makes read() fail at once and counts as no
    // key.
    if (::read(read_, &b, 1) == 1) return b;
    return std::nullopt;
}

void PipeKeys::type(uint8_t key) {
    if (::write(write_, &key, 1) != 1) throw std::runtime_error("key pipe write failed");
}

// ---------------------------------------------------------------- fixture

void HostTest::SetUp() {
    char buffer[4096];
    savedCwd = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
    // KORVAN.LOG is looked for in this folder by log(), so each test reads its own log.
    ASSERT_EQ(::chdir(work.path().c_str()), 0);
    driveDir = base.file("C");
    ASSERT_EQ(::mkdir(driveDir.c_str(), 0755), 0);
    ::setenv("KXDRIVES", ("C=" + driveDir).c_str(), 1);
    ::setenv("KXTICKMS", kTestTickMs, 1);
    clock_reset();
    fresh_session();
    // Chosen before the line is set up, because the host's listen address and the Master in
    // runHost() must use the same port.
    port = free_port();
    set_key_source(&keys);
    resetKorvanOnLine(kLinkHost, kPassword, "listen:127.0.0.1:" + std::to_string(port));
    theSettings.via = kViaCable;
    installProgramStopCheck();
}

void HostTest::TearDown() {
    // The key source points at a member of this fixture, so it is detached before the fixture goes
    // away.
    set_key_source(nullptr);
    com_close();
    log_reset_run();
    ::chdir(savedCwd.c_str());
}

void HostTest::runHost(const std::function<void(Master&)>& script) {
    std::thread master([&] {
        {
            // The inner block destroys the Master, and so closes its connection, before the cancel
            // key is typed. A failed ASSERT in the script only returns from the script, so the key
            // still comes and the host loop can end.
            Master m(port);
            script(m);
        }
        keys.type(kCtrlX);
    });
    hostRun(context, [] { return 0; });
    // The thread uses the script and the fixture by reference, so it must be finished before this
    // method returns.
    master.join();
    EXPECT_EQ(theLink.cancel_hook, nullptr);
    EXPECT_EQ(theLink.stop_check, cancel_check) << "host mode gives the program's stop check back";
    EXPECT_FALSE(com_is_open());
}

void HostTest::writeFile(const std::string& name, const std::string& bytes) const {
    // The temporary stream is closed at the end of the statement, so the bytes are written out
    // before the caller goes on.
    std::ofstream(drivePath(name), std::ios::binary) << bytes;
}

std::string HostTest::log() const { return read_file(work.file("KORVAN.LOG")); }

std::string randomBytes(size_t n, unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so the same seed and length give the
    // same bytes on every run.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

}  // namespace korvan::test
