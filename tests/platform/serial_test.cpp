// The serial driver on a socket pair: open rules, the receive ring, coalesced
// transmission, BIOS mode results, the end of the line and waits.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "link/serial.h"
#include "platform/keyboard.h"
#include "platform_support.h"

namespace korvan::test {
namespace {

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        com_close();
        com_bios_mode(0);
        for (int port = 1; port <= 4; ++port) ::unsetenv(("KXCOM" + std::to_string(port)).c_str());
    }
    void TearDown() override {
        com_close();
        com_bios_mode(0);
        for (int port = 1; port <= 4; ++port) ::unsetenv(("KXCOM" + std::to_string(port)).c_str());
    }
    // Opens `port` on a fresh socket pair; the test keeps `far`.
    int open_on_pair(int port, int speed) {
        pairs_.emplace_back(std::make_unique<SocketPair>());
        set_com_fd(port, pairs_.back()->take_a());
        far = pairs_.back()->b;
        return com_open(port, speed);
    }
    int far = -1;
    std::vector<std::unique_ptr<SocketPair>> pairs_;
};

TEST_F(SerialTest, SpeedTable) {
    struct Case {
        int index, bps;
    };
    constexpr Case cases[] = {{0, 0},    {1, 300},   {2, 1200},  {3, 2400},   {4, 4800},
                              {5, 9600}, {6, 19200}, {7, 57600}, {8, 115200}, {9, 0}};
    for (const Case& c : cases) EXPECT_EQ(com_speed_bps(c.index), c.bps) << c.index;
}

TEST_F(SerialTest, SecondOpenFailsAndFirstKeepsWorking) {
    ASSERT_EQ(open_on_pair(1, 8), 0) << com_open_error();
    const int first_far = far;
    EXPECT_EQ(open_on_pair(2, 8), -1);
    EXPECT_NE(std::string(com_open_error()), "");
    write_bytes(first_far, {'h', 'i'});
    ASSERT_EQ(com_wait(2000) > 0 ? com_avail() : 0, 2);
    EXPECT_EQ(com_getc(), 'h');
    EXPECT_EQ(com_getc(), 'i');
    com_putc('x');
    com_flush();
    EXPECT_EQ(read_bytes(first_far, 1, 2000), Bytes{'x'});
}

TEST_F(SerialTest, OpenRules) {
    struct Case {
        const char* what;
        int port, speed, bios, result;
    };
    constexpr Case cases[] = {
        {"COM1 direct", 1, 8, 0, 0},      {"COM2 direct", 2, 8, 0, 0},    {"COM3 direct", 3, 8, 0, -1},
        {"COM4 direct", 4, 5, 0, -1},     {"COM3 BIOS", 3, 5, 1, 0},      {"COM4 BIOS", 4, 1, 1, 0},
        {"BIOS above 9600", 1, 6, 1, -1}, {"speed index 0", 1, 0, 0, -1}, {"speed index 9", 1, 9, 0, -1},
    };
    for (const Case& c : cases) {
        com_close();
        com_bios_mode(c.bios);
        EXPECT_EQ(open_on_pair(c.port, c.speed), c.result) << c.what << ": " << com_open_error();
        EXPECT_EQ(com_is_open(), c.result == 0) << c.what;
    }
    com_close();
    EXPECT_EQ(com_open(0, 8), -1);
    EXPECT_EQ(com_open(5, 8), -1);
}

TEST_F(SerialTest, UnconfiguredPortWithoutDeviceFails) {
    ::setenv("KXCOM1", "/nonexistent/ttyX", 1);
    EXPECT_EQ(com_open(1, 8), -1);
    EXPECT_NE(std::string(com_open_error()).find("/nonexistent/ttyX"), std::string::npos) << com_open_error();
    EXPECT_FALSE(com_is_open());
}

TEST_F(SerialTest, RingHoldsKRingSizeAndLeavesTheRestInTheSystem) {
    ASSERT_EQ(open_on_pair(1, 8), 0) << com_open_error();
    Bytes sent(kRingSize + 1);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7 + i / 256);
    write_bytes(far, sent);
    // Wait until the ring is full; the byte after it must stay outside.
    for (int i = 0; i < 100 && com_avail() < kRingSize; ++i) com_wait(100);
    ASSERT_EQ(com_avail(), kRingSize);
    EXPECT_EQ(com_wait(0), kRingSize);
    EXPECT_EQ(com_getc(), sent[0]);
    EXPECT_EQ(com_wait(1000), kRingSize);  // the last byte comes in after the first left
    for (size_t i = 1; i < sent.size(); ++i) {
        ASSERT_EQ(com_getc(), sent[i]) << i;
    }
    EXPECT_EQ(com_avail(), 0);
    EXPECT_EQ(com_getc(), -1);
}

// Bytes still waiting in the system for the driver's descriptor, seen
// through a second descriptor of the same socket: what the driver has not
// read yet.
int unread(int spy) {
    int n = -1;
    return ::ioctl(spy, FIONREAD, &n) == 0 ? n : -1;
}

class SerialSpyTest : public SerialTest {
protected:
    // Opens COM1 on a socket pair and keeps a second descriptor of the
    // driver's end, through which unread() sees what the driver left.
    void SetUp() override {
        SerialTest::SetUp();
        pairs_.emplace_back(std::make_unique<SocketPair>());
        const int near = pairs_.back()->take_a();
        spy = ::dup(near);
        ASSERT_GE(spy, 0);
        set_com_fd(1, near);
        far = pairs_.back()->b;
        ASSERT_EQ(com_open(1, 8), 0) << com_open_error();
    }
    void TearDown() override {
        if (spy >= 0) ::close(spy);
        SerialTest::TearDown();
    }
    static Bytes pattern(size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 5 + i / 256);
        return b;
    }
    int spy = -1;
};

// A reader that peeks and waits touches the line once a wake: after a read
// that emptied it, peeking does not read again until a wait has seen it
// readable.
TEST_F(SerialSpyTest, APeekReadsTheLineOnlyWhenAWaitHasSeenItReadable) {
    EXPECT_TRUE(com_peek().empty());  // this read finds nothing
    write_bytes(far, {'a', 'b', 'c'});
    EXPECT_TRUE(com_peek().empty());
    EXPECT_FALSE(com_line_ended());
    EXPECT_EQ(unread(spy), 3);
    ASSERT_EQ(com_wait(2000), 3);
    EXPECT_EQ(unread(spy), 0);

    write_bytes(far, {'d', 'e'});
    ASSERT_EQ(com_peek().size(), 3u);
    EXPECT_EQ(com_peek()[0], 'a');
    com_consume(3);
    EXPECT_TRUE(com_peek().empty());
    EXPECT_EQ(unread(spy), 2);
    ASSERT_EQ(com_wait(2000), 2);
    EXPECT_EQ(com_peek()[0], 'd');
    com_consume(2);

    // One wake takes all that is there, up to the ring's room; a peek shows
    // the run up to the ring's wrap, the rest once that is consumed; a read
    // that filled the ring may have left more, read as soon as there is room.
    const Bytes run = pattern(kRingSize + 1);
    write_bytes(far, run);
    ASSERT_EQ(com_wait(2000), kRingSize);
    EXPECT_EQ(unread(spy), 1);
    Bytes got;
    while (!com_peek().empty()) {
        const std::span<const uint8_t> part = com_peek();
        EXPECT_LE(part.size(), static_cast<size_t>(kRingSize));
        got.insert(got.end(), part.begin(), part.end());
        com_consume(part.size());
    }
    EXPECT_EQ(got, run);
    com_consume(100);  // no more than the ring holds is taken
    EXPECT_EQ(com_avail(), 0);
    EXPECT_EQ(unread(spy), 0);
}

// The PC's calls look at the line whenever the ring is empty, so a loop
// that discards what has arrived empties the system's buffer too, over many
// rings' worth, even after a peek has emptied the line.
TEST_F(SerialSpyTest, ADrainLoopDiscardsEverythingThatHasArrived) {
    EXPECT_TRUE(com_peek().empty());
    const Bytes noise = pattern(3 * kRingSize + 17);
    write_bytes(far, noise);
    ASSERT_EQ(unread(spy), static_cast<int>(noise.size()));
    size_t discarded = 0;
    while (com_avail()) {
        ASSERT_GE(com_getc(), 0);
        ++discarded;
    }
    EXPECT_EQ(discarded, noise.size());
    EXPECT_EQ(unread(spy), 0);
    write_bytes(far, {'x'});
    EXPECT_EQ(com_getc(), 'x') << "a byte after a drain is there for the next call";
}

// Tests that time the driver's sleeps by the wall clock to a few
// milliseconds: they run alone (the suites named ...Timing run serially).
class SerialTiming : public SerialTest {};

// A wait told that nothing can be done before many more bytes have come
// sleeps while they gather, reckoned at the rate bytes are seen to come; a
// line that has brought a burst faster than its rate is not made to wait,
// and the sleep is part of the wait's time, not added to it.
TEST_F(SerialTiming, AWaitLetsAFramesBytesGatherOnlyOnALineThatKeepsToItsRate) {
    ASSERT_EQ(open_on_pair(1, 5), 0) << com_open_error();  // 9600 bit/s: 200 bytes take 208 ms
    EXPECT_TRUE(com_peek().empty());
    write_bytes(far, {'a'});
    double t0 = now_ms();
    ASSERT_EQ(com_wait(2000, 200), 1);
    const double gathered = now_ms() - t0;
    EXPECT_GE(gathered, 45) << "a wait of 200 bytes sleeps for a tick or 50 ms at most, not less";
    EXPECT_LT(gathered, 1000);
    com_consume(1);

    t0 = now_ms();
    EXPECT_EQ(com_wait(20, 200), 0);
    EXPECT_LT(now_ms() - t0, 45) << "the sleep counts against the wait's own time";

    // A burst far beyond 9600 bit/s: the line is faster than its port says.
    write_bytes(far, Bytes(4000, 'b'));
    ASSERT_EQ(com_wait(2000), 4000);
    com_consume(4000);
    EXPECT_TRUE(com_peek().empty());
    write_bytes(far, {'c'});
    t0 = now_ms();
    ASSERT_EQ(com_wait(2000, 200), 1);
    EXPECT_LT(now_ms() - t0, 40) << "no sleep on a line that outpaces its rate";
}

// A far end that pauses between small frames (as a peer does while it
// works) is no slower line: the pauses must not make later waits sleep
// longer than the bytes take at the rate the line keeps.
TEST_F(SerialTiming, PausesOfTheFarEndDoNotSlowTheReckonedRate) {
    ASSERT_EQ(open_on_pair(1, 8), 0) << com_open_error();  // 115200 bit/s: 200 bytes take 17 ms
    for (int i = 0; i < 12; ++i) {
        write_bytes(far, {'p'});
        ASSERT_EQ(com_wait(2000), 1);
        com_consume(1);
        ::poll(nullptr, 0, 30);  // the far end's pause, part of the scene
    }
    write_bytes(far, {'a'});
    const double t0 = now_ms();
    ASSERT_EQ(com_wait(2000, 200), 1);
    EXPECT_LT(now_ms() - t0, 35) << "the wait sleeps for the 200 bytes at 115200 bit/s, not for the pauses";
}

TEST_F(SerialTest, WritesGoOutBeforeTheDriverLooksForInput) {
    ASSERT_EQ(open_on_pair(1, 8), 0) << com_open_error();
    const Bytes frame = {0x02, 0x30, 0x41, 0x42, 0x03};
    for (uint8_t b : frame) EXPECT_EQ(com_putc(b), 0);
    EXPECT_EQ(com_avail(), 0);
    EXPECT_EQ(read_bytes(far, frame.size(), 2000), frame);
    // A run longer than the transmit buffer arrives whole and in order.
    Bytes big(40000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 251);
    std::thread reader([&] { EXPECT_EQ(read_bytes(far, big.size(), 5000), big); });
    for (uint8_t b : big) com_putc(b);
    com_wait(0);
    reader.join();
}

TEST_F(SerialTest, BiosModeResults) {
    com_bios_mode(1);
    ASSERT_EQ(open_on_pair(1, 5), 0) << com_open_error();
    com_bios_mode(0);  // ignored while the port is open
    EXPECT_EQ(com_putc('a'), 0x6000);
    EXPECT_EQ(com_avail(), 0);
    write_bytes(far, {'1', '2', '3'});
    EXPECT_EQ(com_wait(2000), 1);
    EXPECT_EQ(com_getc(), '1');
    EXPECT_EQ(com_avail(), 1);
    EXPECT_EQ(read_bytes(far, 1, 2000), Bytes{'a'});
    ::shutdown(far, SHUT_RDWR);
    EXPECT_EQ(com_getc(), '2');
    EXPECT_EQ(com_getc(), '3');
    EXPECT_EQ(com_getc(), -1);
    EXPECT_TRUE(com_line_ended());
    EXPECT_EQ(com_putc('b'), 0x8000) << "the line is gone";
}

double cpu_ms() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

TEST_F(SerialTest, EndOfLineIsNoticedAndWaitsStillBlock) {
    ASSERT_EQ(open_on_pair(1, 8), 0) << com_open_error();
    write_bytes(far, {'z'});
    ::close(pairs_.back()->b);
    pairs_.back()->b = -1;
    EXPECT_EQ(com_wait(2000), 1);
    EXPECT_EQ(com_getc(), 'z');
    // The wait that brought 'z' saw the end behind it; from then on every
    // wait blocks for its whole time.
    EXPECT_TRUE(com_line_ended());
    const double wall0 = now_ms();
    const double cpu0 = cpu_ms();
    EXPECT_EQ(com_wait(300), 0);
    EXPECT_EQ(com_wait(300), 0);
    EXPECT_GE(now_ms() - wall0, 550);
    EXPECT_LT(cpu_ms() - cpu0, 100) << "a closed line must not make the wait spin";
    EXPECT_EQ(com_putc('q'), -1);
}

TEST_F(SerialTest, WaitReturnsOnInputAndOnTimeout) {
    ASSERT_EQ(open_on_pair(1, 8), 0) << com_open_error();
    double t0 = now_ms();
    EXPECT_EQ(com_wait(150), 0);
    EXPECT_GE(now_ms() - t0, 140);
    std::thread writer([&] { write_bytes(far, {'k'}); });
    t0 = now_ms();
    EXPECT_EQ(com_wait(10000), 1);
    EXPECT_LT(now_ms() - t0, 5000);
    writer.join();
}

TEST_F(SerialTest, SigintWakesAWaitAndSetsTheBreakFlag) {
    ASSERT_EQ(open_on_pair(1, 8), 0) << com_open_error();
    install_break_handlers();
    while (kbd_cancel()) {
    }
    const pthread_t waiter = ::pthread_self();
    std::atomic<bool> done{false};
    // Keeps signalling until the wait has returned, so a signal that lands
    // before the wait begins cannot make the test hang.
    std::thread sender([&] {
        while (!done) {
            ::pthread_kill(waiter, SIGINT);
            ::poll(nullptr, 0, 20);
        }
    });
    const double t0 = now_ms();
    com_wait(20000);
    const double waited = now_ms() - t0;
    done = true;
    sender.join();
    EXPECT_LT(waited, 10000);
    EXPECT_NE(kbd_cancel(), 0);
    restore_break_handlers();
}

}  // namespace
}  // namespace korvan::test
