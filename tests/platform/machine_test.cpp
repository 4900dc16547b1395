// The machine services: clock ticks, the keyboard cancel poll, the break and
// critical-error flags, the BIOS port table and the equipment word.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <deque>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform_support.h"

namespace korvan::test {
namespace {

// The services under test keep process-wide state: the tick length and count, one key source, the
// break and critical-error flags, and what the KXTICKMS and KXCOMn variables say. The tests
// therefore clear leftovers before they rely on a flag and undo their settings afterwards. A
// changed KXTICKMS is followed by clock_reset() to take effect, while the port functions are
// called straight after KXCOMn changes. Keyboard tests feed scripted keys through set_key_source()
// and watch what kbd_cancel() and kbd_cancel_in_wait() take.
TEST(ClockTest, TickLengthComesFromKxtickms) {
    struct Case {
        const char* value;
        double tick_ms;
    };
    // A value that is zero, negative, not a number or followed by other text gives the same length
    // as none at all: 1000 / 18.2, about 54.9 ms.
    const Case cases[] = {
        {nullptr, 1000.0 / 18.2},
        {"2", 2.0},
        {"0.5", 0.5},
        {"0", 1000.0 / 18.2},
        {"-3", 1000.0 / 18.2},
        {"fast", 1000.0 / 18.2},
        {"5ms", 1000.0 / 18.2},
    };
    for (const Case& c : cases) {
        if (c.value) ::setenv("KXTICKMS", c.value, 1);
        else ::unsetenv("KXTICKMS");
        clock_reset();
        EXPECT_DOUBLE_EQ(tick_ms(), c.tick_ms) << (c.value ? c.value : "unset");
    }
    ::unsetenv("KXTICKMS");
    clock_reset();
}

// Timed by the wall clock to a few ticks of 1-2 ms: runs alone (the suites
// named ...Timing run serially).
TEST(ClockTiming, TicksAdvanceAtTheTickLength) {
    ::setenv("KXTICKMS", "2", 1);
    clock_reset();
    const uint32_t start = clock_ticks();
    const uint32_t deadline = start + 50;
    // 50 ticks of 2 ms make 100 ms, less whatever part of the current tick has passed, which is
    // why the bounds below sit on both sides of 100.
    const int wait_ms = ms_until_tick(deadline);
    EXPECT_GT(wait_ms, 90);
    EXPECT_LE(wait_ms, 101);
    const double t0 = now_ms();
    ::poll(nullptr, 0, wait_ms);
    EXPECT_GE(clock_ticks(), deadline);
    EXPECT_EQ(ms_until_tick(deadline), 0);
    EXPECT_LE(clock_ticks(), deadline + 25) << "ticks must not run fast";
    EXPECT_GE(now_ms() - t0, 98.0);
    EXPECT_EQ(ms_until_tick(0), 0);
    // A shorter tick from now on keeps the ticks already counted.
    const uint32_t before = clock_ticks();
    ::setenv("KXTICKMS", "1", 1);
    clock_reset();
    // The elapsed time must not be divided anew by the shorter tick: 50 ticks of 2 ms would then
    // turn into 100 and miss the bound below.
    EXPECT_GE(clock_ticks(), before);
    EXPECT_LE(clock_ticks(), before + 5);
    ::unsetenv("KXTICKMS");
    clock_reset();
}

// Hands out queued keys one a call, and nothing once the queue is empty. It has no descriptor to
// poll, so a wait cannot be told that it is readable.
class ScriptedKeys : public KeySource {
public:
    int fd() const override { return -1; }
    std::optional<int> read_key() override {
        if (keys.empty()) return std::nullopt;
        const int k = keys.front();
        keys.pop_front();
        return k;
    }
    std::deque<int> keys;
};

TEST(KeyboardTest, CancelPoll) {
    ScriptedKeys keys;
    set_key_source(&keys);
    // Clears a break left over from an earlier test; the queue is empty, so nothing else can keep
    // this loop going.
    while (kbd_cancel()) {
    }
    struct Case {
        std::deque<int> queued;
        bool brk;
        bool cancels;
        size_t left;
    };
    const Case cases[] = {
        {{}, false, false, 0},
        {{0x18}, false, true, 0},
        {{'a'}, false, false, 0},        // an ordinary key is consumed
        {{'a', 0x18}, false, false, 1},  // one key a call
        {{'a'}, true, true, 1},          // the break flag comes first, the key stays
        {{}, true, true, 0},
        {{331}, false, false, 0},  // F1 is not the cancel key
    };
    for (const Case& c : cases) {
        keys.keys = c.queued;
        if (c.brk) signal_break();
        EXPECT_EQ(kbd_cancel() != 0, c.cancels);
        EXPECT_EQ(keys.keys.size(), c.left);
        // With the queue emptied, a nonzero result from the next call could come from a break flag
        // that was not cleared, and from nothing else.
        keys.keys.clear();
        EXPECT_EQ(kbd_cancel(), 0) << "the break flag is cleared by the call that reports it";
    }
    set_key_source(nullptr);
    EXPECT_EQ(kbd_cancel(), 0);
    signal_break();
    EXPECT_NE(kbd_cancel(), 0);
}

// A source with a descriptor, as the terminal is: it counts how often it is
// looked at.
class WatchedKeys : public ScriptedKeys {
public:
    int fd() const override { return 0; }
    std::optional<int> read_key() override {
        ++looks;
        return ScriptedKeys::read_key();
    }
    int looks = 0;
};

TEST(KeyboardTest, AWaitLooksAtASourceWithADescriptorWhenItsPollSawItReadableOrOnceATick) {
    // A tick far longer than the test: the clock does not move under it.
    ::setenv("KXTICKMS", "100000", 1);
    clock_reset();
    WatchedKeys keys;
    set_key_source(&keys);
    EXPECT_EQ(kbd_cancel_in_wait(), 0);
    EXPECT_EQ(keys.looks, 1) << "a source just set is looked at";
    for (int i = 0; i < 100; ++i) EXPECT_EQ(kbd_cancel_in_wait(), 0);
    EXPECT_EQ(keys.looks, 1) << "nothing readable, the same tick: no look";
    // The key is queued but nobody has reported the descriptor readable, so the first wait misses
    // it and the key stays until kbd_keys_readable() is called.
    keys.keys = {0x18};
    EXPECT_EQ(kbd_cancel_in_wait(), 0);
    kbd_keys_readable();
    EXPECT_EQ(kbd_cancel_in_wait(), 0x18) << "a wait saw the descriptor readable";
    EXPECT_EQ(keys.looks, 2);
    signal_break();
    EXPECT_NE(kbd_cancel_in_wait(), 0) << "the break flag needs no look";
    EXPECT_EQ(keys.looks, 2);

    // The next tick looks again, for keys someone else read off the source.
    ::setenv("KXTICKMS", "1", 1);
    clock_reset();
    keys.keys = {0x18};
    // The last look was in this tick or an earlier one, so once the tick count moves, a new look
    // is due without kbd_keys_readable().
    const uint32_t start = clock_ticks();
    while (clock_ticks() == start) ::poll(nullptr, 0, 1);
    EXPECT_EQ(kbd_cancel_in_wait(), 0x18);

    ScriptedKeys plain;  // no descriptor: looked at every time
    set_key_source(&plain);
    plain.keys = {'a', 'b', 0x18};
    EXPECT_EQ(kbd_cancel_in_wait(), 0);
    EXPECT_EQ(kbd_cancel_in_wait(), 0);
    EXPECT_EQ(kbd_cancel_in_wait(), 0x18);
    keys.keys = {0x18};
    set_key_source(&keys);
    EXPECT_EQ(kbd_cancel_in_wait(), 0x18);
    keys.keys = {0x18};
    EXPECT_EQ(kbd_cancel(), 0x18) << "a poll outside the waits always looks";
    // Both sources are local objects, so they are detached before they go out of scope.
    set_key_source(nullptr);
    ::unsetenv("KXTICKMS");
    clock_reset();
}

TEST(KeyboardTest, BreakHandlersTakeSigintAndPutTheOldOnesBack) {
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    install_break_handlers();
    struct sigaction pipe_action {};
    ::sigaction(SIGPIPE, nullptr, &pipe_action);
    EXPECT_EQ(pipe_action.sa_handler, SIG_IGN) << "a closed line must not end the program";
    struct sigaction mine {};
    ::sigaction(SIGINT, nullptr, &mine);
    EXPECT_FALSE(mine.sa_flags & SA_RESTART) << "a blocked poll() must return on SIGINT";
    while (kbd_cancel()) {
    }
    ::raise(SIGINT);
    // raise() returns after the handler has run, so the flag is already set. break_pending()
    // leaves it set; kbd_cancel() clears it.
    EXPECT_TRUE(break_pending());
    EXPECT_NE(kbd_cancel(), 0);
    EXPECT_FALSE(break_pending());
    restore_break_handlers();
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(KeyboardTest, CriticalErrorFlagIsClearedWhenRead) {
    crit_error_taken();
    EXPECT_EQ(crit_error_taken(), 0);
    crit_error_raise();
    // Two raises and one reading: it is a flag, not a count.
    crit_error_raise();
    EXPECT_EQ(crit_error_taken(), 1);
    EXPECT_EQ(crit_error_taken(), 0);
}

bool device_exists(int port) {
    struct stat st {};
    return ::stat(("/dev/ttyS" + std::to_string(port - 1)).c_str(), &st) == 0;
}

TEST(BiosTest, PortTableAndEquipmentWord) {
    constexpr uint16_t kBase[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    // Each row: which of COM1-COM4 have KXCOMn set.
    constexpr bool kConfigured[][4] = {
        {true, true, true, true},
        {true, false, false, false},
        {false, true, false, true},
        {false, false, false, false},
    };
    for (const auto& row : kConfigured) {
        int expected_ports = 0;
        for (int port = 1; port <= 4; ++port) {
            const std::string name = "KXCOM" + std::to_string(port);
            if (row[port - 1]) ::setenv(name.c_str(), ("tcp:localhost:" + std::to_string(2000 + port)).c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        for (int port = 1; port <= 4; ++port) {
            // The machine running the test may have real ttyS nodes, and a port without its
            // variable counts as present when its node exists.
            const bool has = row[port - 1] || device_exists(port);
            expected_ports += has;
            EXPECT_EQ(bios_com_base(port), has ? kBase[port - 1] : 0) << "COM" << port;
            EXPECT_EQ(com_endpoint_name(port), row[port - 1] ? "tcp:localhost:" + std::to_string(2000 + port)
                                                             : "/dev/ttyS" + std::to_string(port - 1));
        }
        const uint16_t word = equipment_list();
        // Bits 9 to 11 hold the number of serial ports: two ports give 2 << 9, or 0x0400.
        EXPECT_EQ((word >> 9) & 7, expected_ports);
        EXPECT_EQ(word & 0x0001, 0) << "no diskette drive";
        // The mask covers bits 0, 6 to 8 and 12 to 15; bits 1 to 5 are not checked.
        EXPECT_EQ(word & 0xF1C1, 0) << "nothing else claimed";
    }
    EXPECT_EQ(bios_com_base(0), 0);
    EXPECT_EQ(bios_com_base(5), 0);
    EXPECT_EQ(com_endpoint_name(5), "");
    for (int port = 1; port <= 4; ++port) ::unsetenv(("KXCOM" + std::to_string(port)).c_str());
}

}  // namespace
}  // namespace korvan::test
