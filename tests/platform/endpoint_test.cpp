// Every endpoint kind opens and carries bytes both ways; the ends of lines,
// the device lock file and malformed names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/endpoint.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform_support.h"
#include "support/testenv.h"

namespace korvan::test {
namespace {

// Reads from an endpoint until `count` bytes or `timeout_ms`.
Bytes read_endpoint(Endpoint& ep, size_t count, int timeout_ms) {
    Bytes out;
    const double deadline = now_ms() + timeout_ms;
    while (out.size() < count && now_ms() < deadline) {
        pollfd p{ep.fd(), POLLIN, 0};
        ::poll(&p, 1, 50);
        uint8_t buf[512];
        const ReadResult r = ep.read_some(buf, std::min(sizeof buf, count - out.size()));
        if (r.status == ReadStatus::Ended) break;
        if (r.status == ReadStatus::Data) out.insert(out.end(), buf, buf + r.bytes);
    }
    return out;
}

// Bytes from the far end reach the endpoint, and the endpoint's reach the far end.
void expect_both_ways(Endpoint& ep, int far) {
    // These are bytes that a terminal not in raw mode would change or swallow. On the way from the
    // far end of a pseudo-terminal, 0A could become 0D 0A, and 11 and 13 are the XON and XOFF of
    // software flow control.
    const Bytes in = {0x05, 0x00, 0xFF, 0x0D, 0x0A, 0x11, 0x13, 0x7F, 'A'};
    write_bytes(far, in);
    EXPECT_EQ(read_endpoint(ep, in.size(), 3000), in) << ep.describe();
    // In this direction a cooked terminal would turn 0D into 0A and take 03 as the interrupt key.
    // 80 checks that the eighth bit survives.
    const Bytes out = {0x06, 0x03, 0x10, 0x0D, 0x00, 0x80, 'z'};
    ASSERT_TRUE(write_all(ep, out.data(), out.size())) << ep.describe();
    EXPECT_EQ(read_bytes(far, out.size(), 3000), out) << ep.describe();
}

// A failure is recorded with the error text, but the function still returns null: gtest's ASSERT
// macros cannot be used in a function that returns a value. Callers therefore assert the pointer
// before using it.
std::unique_ptr<Endpoint> open_ok(const std::string& where) {
    std::string error;
    auto ep = open_endpoint(where, 115200, error);
    EXPECT_TRUE(ep) << where << ": " << error;
    return ep;
}

// Takes the number after the last colon, so earlier colons do no harm, and atoi stops at the first
// character that is not a digit. A text ending in ":4321" gives 4321; one without a colon gives
// -1.
int port_of(const std::string& description) {
    const size_t colon = description.rfind(':');
    return colon == std::string::npos ? -1 : std::atoi(description.c_str() + colon + 1);
}

TEST(EndpointTest, FdCarriesBothWaysAndSeesTheEnd) {
    SocketPair pair;
    auto ep = open_ok("fd:" + std::to_string(pair.take_a()));
    ASSERT_TRUE(ep);
    expect_both_ways(*ep, pair.b);
    ::close(pair.b);
    pair.b = -1;
    uint8_t byte;
    EXPECT_EQ(ep->read_some(&byte, 1).status, ReadStatus::Ended) << "end of line";
    const int fd = ep->fd();
    ep.reset();
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the endpoint owns its descriptor";
}

// A TCP socket bound to a free loopback port, and that port; -1 on failure.
int bound_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is zero, so bind lets the system choose a free one, and getsockname then
    // writes the chosen port into addr. The socket does not listen yet; a caller that wants
    // connections has to call listen.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

TEST(EndpointTest, TcpConnects) {
    int port = 0;
    const int listener = bound_loopback(port);
    ASSERT_GE(listener, 0);
    // Once the socket listens, the system completes a connection into its queue. The endpoint can
    // thus connect in this same thread before accept is called.
    ASSERT_EQ(::listen(listener, 1), 0);
    auto ep = open_ok(strprintf("tcp:127.0.0.1:%d", port));
    ASSERT_TRUE(ep);
    const int far = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(far, 0);
    expect_both_ways(*ep, far);
    ::close(far);
    ::close(listener);
}

// Every address found fails: the error names the endpoint and the last
// failure, and no descriptor is left open.
TEST(EndpointTest, AddressesThatCannotBeUsedAreRefusedWithTheirFailure) {
    // A port bound on loopback with nobody listening refuses a connection.
    int port = 0;
    // The socket is held open until the end of the test, so that no other program can take the
    // port and answer on it.
    const int bound = bound_loopback(port);
    ASSERT_GE(bound, 0);
    const std::string refused = strprintf("tcp:127.0.0.1:%d", port);
    // A port another listener holds cannot be listened on again.
    auto holder = open_ok("listen:0");
    ASSERT_TRUE(holder);
    // The holder asked for port 0, so the port it really got has to be read from its description.
    const std::string taken = strprintf("listen:127.0.0.1:%d", port_of(holder->describe()));

    struct Case {
        std::string where;
        std::string says;
    };
    const Case cases[] = {
        {refused, refused + ": cannot connect"},
        {taken, taken + ": cannot listen"},
    };
    for (const Case& c : cases) {
        // dup returns the lowest free descriptor number. If that is 7 before the failed open, it
        // must be 7 again after it; a descriptor left open would take 7 and make the second dup
        // return 8.
        const int next = ::dup(0);
        ::close(next);
        std::string error;
        EXPECT_FALSE(open_endpoint(c.where, 9600, error)) << c.where;
        // rfind with position 0 matches at the start and nowhere else, so the error must begin
        // with the endpoint's name. What follows the expected text is left free.
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << c.where << ": " << error;
        const int after = ::dup(0);
        ::close(after);
        EXPECT_EQ(after, next) << c.where << ": a descriptor was left open";
    }
    ::close(bound);
}

TEST(EndpointTest, ListenAcceptsOneCallerLazily) {
    auto ep = open_ok("listen:0");
    ASSERT_TRUE(ep);
    const int port = port_of(ep->describe());
    ASSERT_GT(port, 0) << ep->describe();
    // No caller yet: nothing to read, and written bytes go nowhere.
    uint8_t byte;
    EXPECT_EQ(ep->read_some(&byte, 1).status, ReadStatus::Nothing);
    const uint8_t lost = 'L';
    EXPECT_EQ(ep->write_some(&lost, 1), 1);
    const int far = connect_loopback(port);
    ASSERT_GE(far, 0);
    pollfd p{ep->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 3000), 1) << "the listening socket wakes a wait when a caller arrives";
    expect_both_ways(*ep, far);
    EXPECT_NE(ep->describe().find("caller"), std::string::npos);
    EXPECT_LT(connect_loopback(port), 0) << "a second caller is refused";
    ::close(far);
    EXPECT_EQ(read_endpoint(*ep, 1, 3000).size(), 0u);
    EXPECT_EQ(ep->read_some(&byte, 1).status, ReadStatus::Ended);
    // Closed after its caller, the port listens again at once on the same
    // number: a caller who comes before the next open waits in its queue,
    // and that open takes it.
    ep.reset();
    const int second = connect_loopback(port);
    ASSERT_GE(second, 0) << "the next caller is queued, not refused";
    auto again = open_ok("listen:0");
    ASSERT_TRUE(again);
    EXPECT_EQ(port_of(again->describe()), port);
    pollfd q{again->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&q, 1, 3000), 1);
    expect_both_ways(*again, second);
    ::close(second);
    again.reset();
    endpoint_reset();
}

TEST(EndpointTest, PtyIsRawAndSurvivesTheFarEndClosing) {
    auto ep = open_ok("pty");
    ASSERT_TRUE(ep);
    const std::string path = ep->describe();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    int far = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    expect_both_ways(*ep, far);
    ::close(far);
    uint8_t byte;
    EXPECT_EQ(ep->read_some(&byte, 1).status, ReadStatus::Nothing)
        << "no end of line while the endpoint holds the far end";
    far = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    expect_both_ways(*ep, far);
    ::close(far);
}

TEST(EndpointTest, PtyKeepsItsPathAcrossAClose) {
    auto ep = open_ok("pty");
    ASSERT_TRUE(ep);
    const std::string path = ep->describe();
    int far = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    // The far end stays open across the close, as an emulator would keep it. The exchange below
    // uses that same old descriptor, so an equal path alone would not be enough.
    ep.reset();  // host mode closes its port between callers
    ep = open_ok("pty");
    ASSERT_TRUE(ep);
    EXPECT_EQ(ep->describe(), path) << "the emulator keeps the path it was given";
    expect_both_ways(*ep, far);
    ::close(far);
}

TEST(EndpointTest, DevicePathSetsUpATerminalLine) {
    auto pty = open_ok("pty");
    ASSERT_TRUE(pty);
    TempDir locks;
    ::setenv("KXLOCKDIR", locks.path().c_str(), 1);
    // The path of the pseudo-terminal stands in for a serial device, so the device code runs
    // without hardware. The lock directory was set first, which keeps the lock file inside the
    // test's own folder.
    auto ep = open_ok(pty->describe());
    ASSERT_TRUE(ep);
    termios tio{};
    ASSERT_EQ(::tcgetattr(ep->fd(), &tio), 0);
    // One comparison covers three settings: eight data bits, no parity and one stop bit. An extra
    // bit set in the mask would make it unequal.
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(tio.c_cflag & CLOCAL);
    EXPECT_TRUE(tio.c_cflag & CREAD);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));
    // Speeds are compared as termios constants, which need not equal the number of bits a second.
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B115200));
    // Joined through the pseudo-terminal: each end reaches the other.
    const Bytes ping = {0x05, 0x0D, 0x00};
    ASSERT_TRUE(write_all(*pty, ping.data(), ping.size()));
    EXPECT_EQ(read_endpoint(*ep, ping.size(), 3000), ping);
    ASSERT_TRUE(write_all(*ep, ping.data(), ping.size()));
    EXPECT_EQ(read_endpoint(*pty, ping.size(), 3000), ping);
    ::unsetenv("KXLOCKDIR");
}

TEST(EndpointTest, DeviceLockFile) {
    auto pty = open_ok("pty");
    ASSERT_TRUE(pty);
    const std::string path = pty->describe();
    TempDir locks;
    ::setenv("KXLOCKDIR", locks.path().c_str(), 1);
    std::string name = path.substr(5);
    for (char& c : name) c = c == '/' ? '_' : c;
    const std::string lock = locks.file("LCK.." + name);
    {
        auto ep = open_ok(path);
        ASSERT_TRUE(ep);
        EXPECT_EQ(read_file(lock), strprintf("%10d\n", static_cast<int>(::getpid())));
    }
    EXPECT_EQ(read_file(lock), "") << "the lock goes with the endpoint";
    {
        // A stable name (a link, as /dev/serial/by-id holds) locks the
        // device it leads to, as every other program names it.
        const std::string byId = locks.file("usb-FTDI_FT232R-if00-port0");
        ASSERT_EQ(::symlink(path.c_str(), byId.c_str()), 0);
        auto ep = open_ok(byId);
        ASSERT_TRUE(ep);
        EXPECT_EQ(read_file(lock), strprintf("%10d\n", static_cast<int>(::getpid())));
        ::unlink(byId.c_str());
    }

    // A lock whose program has exited is stale and taken over.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    FILE* f = std::fopen(lock.c_str(), "w");
    std::fprintf(f, "%10d\n", static_cast<int>(gone));
    std::fclose(f);
    EXPECT_TRUE(open_ok(path));

    // A lock held by a running program keeps the device shut.
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::pause();
        ::_exit(0);
    }
    f = std::fopen(lock.c_str(), "w");
    std::fprintf(f, "%10d\n", static_cast<int>(holder));
    std::fclose(f);
    std::string error;
    EXPECT_FALSE(open_endpoint(path, 115200, error));
    EXPECT_NE(error.find(std::to_string(holder)), std::string::npos) << error;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::unsetenv("KXLOCKDIR");
}

// A pseudo-terminal made here, as an emulator makes its serial port.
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

TEST(EndpointTest, DeviceIsHeldExclusivelyWhileOpen) {
    FarPty far;
    TempDir locks;
    ::setenv("KXLOCKDIR", locks.path().c_str(), 1);
    int held = -1;
    {
        auto ep = open_ok(far.path);
        ASSERT_TRUE(ep);
        ASSERT_EQ(::ioctl(ep->fd(), TIOCGEXCL, &held), 0);
        EXPECT_EQ(held, 1);

        // Another program, which takes no lock (its user may not write the
        // lock folder), is kept off the device and told who has it. Root
        // passes TIOCEXCL, so the other program runs as nobody.
        ASSERT_EQ(::chmod(far.path.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(locks.path().c_str(), 0755), 0);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
            std::string error;
            const bool opened = open_endpoint(far.path, 9600, error) != nullptr;
            (void)!::write(out[1], error.data(), error.size());
            ::_exit(opened ? 1 : 0);
        }
        ::close(out[1]);
        std::string said;
        char buf[256];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
        ::close(out[0]);
        int status = -1;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the second open must fail: " << said;
        EXPECT_EQ(said, strprintf("%s is in use by process %d", far.path.c_str(), static_cast<int>(::getpid())));
    }
    // Closed, the device is free again though the far end still holds it
    // (host mode reopens it for the next caller).
    UniqueFd again(::open(far.path.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(again);
    ASSERT_EQ(::ioctl(again.get(), TIOCGEXCL, &held), 0);
    EXPECT_EQ(held, 0);
    ::unsetenv("KXLOCKDIR");
}

TEST(EndpointTest, DeviceKnowsWhenItWasRemoved) {
    FarPty far;
    TempDir locks;
    ::setenv("KXLOCKDIR", locks.path().c_str(), 1);
    auto ep = open_ok(far.path);
    ASSERT_TRUE(ep);
    EXPECT_FALSE(ep->removed());
    far.master.reset();  // the adapter pulled out: the line is hung up under the port
    uint8_t byte = 0;
    const ReadStatus read = ep->read_some(&byte, 1).status;
    EXPECT_TRUE(read == ReadStatus::Ended || read == ReadStatus::Failed);
    EXPECT_TRUE(ep->removed());
    // Sockets and programs never are: their end is the far end's going.
    auto socket = open_ok("exec:true");
    ASSERT_TRUE(socket);
    EXPECT_EQ(read_endpoint(*socket, 1, 3000), Bytes{});
    EXPECT_FALSE(socket->removed());
    ::unsetenv("KXLOCKDIR");
}

TEST(EndpointTest, ExecRunsACommandOnTheLine) {
    auto ep = open_ok("exec:cat");
    ASSERT_TRUE(ep);
    const Bytes data = {0x02, 0x00, 0xFF, 0x10, 'c', 'a', 't'};
    ASSERT_TRUE(write_all(*ep, data.data(), data.size()));
    EXPECT_EQ(read_endpoint(*ep, data.size(), 3000), data);
    // The line ends when the program does.
    auto short_lived = open_ok("exec:printf ok");
    ASSERT_TRUE(short_lived);
    EXPECT_EQ(read_endpoint(*short_lived, 10, 3000), (Bytes{'o', 'k'}));
    uint8_t byte;
    EXPECT_EQ(short_lived->read_some(&byte, 1).status, ReadStatus::Ended);
}

TEST(EndpointTest, ExecReapsAProgramThatIgnoresTheEnd) {
    TempDir dir;
    const std::string pidfile = dir.file("pid");
    // $$ is the shell's process id, and exec puts sleep in the shell's place under the same id, so
    // the file names the program left running. sleep does not read its input and so does not
    // notice the line closing.
    auto ep = open_ok("exec:echo $$ > " + pidfile + "; exec sleep 60");
    ASSERT_TRUE(ep);
    std::string text;
    // Waits up to 300 times 10 ms. Looking for the newline avoids taking a number that is only
    // partly written.
    for (int i = 0; i < 300 && text.find('\n') == std::string::npos; ++i) {
        ::poll(nullptr, 0, 10);
        text = read_file(pidfile);
    }
    const int pid = std::atoi(text.c_str());
    // A zero must not reach kill, which would then address the test's own process group.
    ASSERT_GT(pid, 0);
    ep.reset();
    // Signal 0 sends nothing and just asks whether the process exists. One that has died but was
    // not waited for would still give 0.
    EXPECT_EQ(::kill(pid, 0), -1) << "the program must be gone, and reaped";
}

TEST(EndpointTest, MalformedNamesAreRefusedWithAReason) {
    struct Case {
        const char* where;
        const char* says;
    };
    constexpr Case cases[] = {
        {"", "no endpoint"},
        {"COM1", "unknown endpoint"},
        {"fd:x", "not a descriptor"},
        {"fd:987654", "fd:987654"},
        {"tcp:nohostport", "expected tcp:HOST:PORT"},
        {"tcp:127.0.0.1:99999", "expected tcp:HOST:PORT"},
        {"listen:port", "expected listen"},
        {"exec:", "no command"},
        {"/nonexistent/ttyS9", "/nonexistent/ttyS9 is not connected"},
        {"/dev/null", "not a serial device"},
    };
    TempDir locks;
    ::setenv("KXLOCKDIR", locks.path().c_str(), 1);
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(open_endpoint(c.where, 9600, error)) << c.where;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.where << ": " << error;
    }
    ::unsetenv("KXLOCKDIR");
}

}  // namespace
}  // namespace korvan::test
