// Host mode left running for anyone to call: no caller, however it behaves
// or leaves, ends the service for the next; wrong passwords are answered
// ever later and logged only by their count; bad calls add a bounded amount
// to the log and the trace.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "diag/trace.h"
#include "fs/hostfs.h"
#include "host/host_fixture.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "resources/strings.h"

namespace korvan::test {
namespace {

constexpr uint8_t kCtrlX = 0x18;
// The host's hold-offs before a wrong password's answer: 1, 2, 4, 8 and 8 s
// in ticks of 1/18.2 s.
const std::vector<uint32_t> kHoldOffTicks = {18, 36, 73, 146, 146};
// What one unidentified call may add: the trace's bound for it, the line
// ends it does not count and the notes around it; a few log lines.
constexpr size_t kTraceBytesACall = 8192 + 1024;
constexpr size_t kLogBytesACall = 400;
constexpr int kQuickEnqMs = 50;

class HostResilience : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // As the program does: a caller that closes its end must not end us.
        previousPipe = ::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override {
        ::signal(SIGPIPE, previousPipe);
        trace_reset_run();
        HostTest::TearDown();
    }
    // A caller served as usual: identification, parameters, a listing, quit.
    static void served(Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        std::optional<std::vector<Frame>> contents = m.listing('3');
        ASSERT_TRUE(contents);
        ASSERT_EQ(contents->size(), 1u);
        std::optional<std::vector<WireEntry>> entries = decodeBlock((*contents)[0].data);
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), 1u);
        EXPECT_EQ((*entries)[0].name, "NOTE.TXT");
        ASSERT_TRUE(m.quit());
        EXPECT_TRUE(m.closedByHost());
    }
    size_t sizeOf(const std::string& name) const {
        struct stat sb {};
        return ::stat(work.file(name).c_str(), &sb) == 0 ? static_cast<size_t>(sb.st_size) : 0;
    }

    sighandler_t previousPipe = SIG_DFL;
};

// A data block of "D" bytes more than the host takes, with a check byte that
// cannot pass for the STX of the next.
Bytes oversizedBlock(uint8_t seq) {
    for (size_t n = 5000;; ++n) {
        Bytes frame = encodeFrame(seq, 'D', Bytes(n, 'A'));
        if (frame.back() != STX) return frame;
    }
}

TEST_F(HostResilience, NoCallerEndsTheServiceForTheNext) {
    writeFile("NOTE.TXT", "hello");
    struct Case {
        const char* what;
        std::function<void(Master&)> call;
    };
    const std::vector<Case> cases = {
        {"connects and hangs up without a word",
         [](Master& m) {
             ASSERT_TRUE(m.connect());
             m.hangUp();
         }},
        {"hangs up before identifying",
         [](Master& m) {
             ASSERT_TRUE(m.call());
             m.hangUp();
         }},
        {"leaves an \"E\" unanswered",
         [](Master& m) {
             ASSERT_TRUE(m.call());
             ASSERT_TRUE(m.send('3'));  // before identifying: refused with "E" 113
             // The host tries its "E" ten times, then gives up this caller.
             EXPECT_TRUE(m.silentUntilClosed(60000));
         }},
        {"sends a data block larger than the host takes",
         [](Master& m) {
             ASSERT_TRUE(m.call());
             ASSERT_TRUE(m.identify(kPassword));
             ASSERT_TRUE(m.send('7', encodeFileEntry("NEW.TXT")));
             std::optional<Frame> yes = m.recv();
             ASSERT_TRUE(yes && yes->type == 'Y');
             // One block, sent again as often as a master tries it and then some.
             const Bytes block = oversizedBlock('2');
             for (int i = 0; i < 12; ++i) m.wire().send(block);
             EXPECT_TRUE(m.silentUntilClosed(60000));
         }},
        {"hangs up while a command is awaited",
         [](Master& m) {
             ASSERT_TRUE(m.call());
             ASSERT_TRUE(m.identify(kPassword));
             ASSERT_TRUE(m.parameters());
             m.hangUp();
         }},
        {"hangs up while a file comes",
         [](Master& m) {
             ASSERT_TRUE(m.call());
             ASSERT_TRUE(m.identify(kPassword));
             ASSERT_TRUE(m.parameters());
             ASSERT_TRUE(m.send('6', encodeFileEntry("NOTE.TXT")));
             m.hangUp();
         }},
        {"answers a block with a fatal \"E\"",
         [](Master& m) {
             ASSERT_TRUE(m.call());
             ASSERT_TRUE(m.identify(kPassword));
             ASSERT_TRUE(m.parameters());
             ASSERT_TRUE(m.send('6', encodeFileEntry("NOTE.TXT")));
             std::optional<Frame> data = m.recv();
             ASSERT_TRUE(data && data->type == 'D');
             Bytes fatal{0, 122, 'F'};
             const Bytes text = bytesOf(get_string(3122));
             fatal.insert(fatal.end(), text.begin(), text.end());
             ASSERT_TRUE(m.send('E', fatal));
             EXPECT_TRUE(m.closedByHost());
         }},
    };
    int served_after = 0;
    runHost([&](Master& m) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.call(m);
            served(m);
            if (!::testing::Test::HasFatalFailure()) ++served_after;
        }
    });
    EXPECT_EQ(served_after, static_cast<int>(cases.size()));
    // Host mode ended only by the cancel key typed after the last caller.
    EXPECT_EQ(theError.errorNo, kErrCancelled);
    // Each session that a caller broke off is in the log with its error.
    const std::string text = log();
    for (int number : {120, 106, 122}) {
        const std::string entry =
            format_resource(get_string(1320), {static_cast<long>(number), std::string_view(get_string(3000 + number))});
        EXPECT_NE(text.find(entry), std::string::npos) << entry << "\n" << text;
    }
}

TEST_F(HostResilience, WrongPasswordsAreAnsweredEverLaterUntilARightOne) {
    // Ticks of 30 ms: the room above each hold-off and below the shortest
    // one is then more than half a second, which no stall of a busy machine
    // fills.
    ::setenv("KXTICKMS", "30", 1);
    clock_reset();
    std::vector<uint32_t> wrong;
    uint32_t right = 0, afterRight = 0;
    auto guess = [](Master& m, const std::string& password, uint32_t& ticks) {
        ASSERT_TRUE(m.call());
        // The clock starts before the block goes out: the host cannot answer
        // earlier than its hold-off after that, however late this thread
        // comes back from reading the ACK on a busy machine.
        const uint32_t sent = clock_ticks();
        ASSERT_TRUE(m.send('1', password));
        std::optional<Frame> answer = m.recv();
        ticks = clock_ticks() - sent;
        ASSERT_TRUE(answer);
        if (password == kPassword) {
            EXPECT_EQ(answer->type, 'Y');
            return;
        }
        std::optional<ErrorBlock> e = errorOf(answer);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->number, 113);
        EXPECT_TRUE(m.closedByHost());
    };
    uint32_t guessingTicks = 0;
    runHost([&](Master& m) {
        const uint32_t start = clock_ticks();
        for (size_t i = 0; i < kHoldOffTicks.size(); ++i) {
            uint32_t ticks = 0;
            guess(m, "GUESS" + std::to_string(i), ticks);
            wrong.push_back(ticks);
        }
        guess(m, kPassword, right);
        guessingTicks = clock_ticks() - start;
        ASSERT_TRUE(m.parameters());  // and served
        ASSERT_TRUE(m.quit());
        EXPECT_TRUE(m.closedByHost());
        guess(m, "AGAIN", afterRight);
    });
    ASSERT_EQ(wrong.size(), kHoldOffTicks.size());
    for (size_t i = 0; i < wrong.size(); ++i) {
        SCOPED_TRACE("wrong password " + std::to_string(i + 1));
        // The master starts its clock before its block, the host its
        // hold-off just after the ACK: a tick either way.
        EXPECT_GE(wrong[i] + 1, kHoldOffTicks[i]);
        EXPECT_LT(wrong[i], kHoldOffTicks[i] + 60);
    }
    EXPECT_LT(right, kHoldOffTicks[0]) << "the right password is not held off";
    EXPECT_GE(afterRight + 1, kHoldOffTicks[0]) << "the right one started the count again";
    EXPECT_LT(afterRight, kHoldOffTicks[1]);

    // The refused callers are counted in the log, not told line by line:
    // the first at once, the others once a minute of ticks has passed and
    // with the right caller, all five before the right caller's entry.
    const std::string text = log();
    const std::string before = text.substr(0, text.find(get_string(1206)));
    const std::string prefix = format_resource(get_string(1321), {0L});
    const std::string label = prefix.substr(0, prefix.size() - 1);  // the text before the count
    long counted = 0;
    size_t entries = 0;
    for (size_t at = before.find(label); at != std::string::npos; at = before.find(label, at + 1)) {
        counted += std::strtol(before.c_str() + at + label.size(), nullptr, 10);
        ++entries;
    }
    EXPECT_EQ(counted, 5) << text;
    EXPECT_LE(entries, 2 + guessingTicks / 1092) << text;
    size_t identifying = 0;
    for (size_t at = text.find(get_string(1206)); at != std::string::npos; at = text.find(get_string(1206), at + 1))
        ++identifying;
    EXPECT_EQ(identifying, 1u) << "only the right caller's identification is logged";
    EXPECT_EQ(text.find(get_string(3113)), std::string::npos);
}

TEST_F(HostResilience, TheStopEndsHostModeDuringAHoldOff) {
    // Longer ticks, so that the first hold-off (18 ticks) is long against
    // the time the stop takes, and half of it more than a stall of a busy
    // machine.
    ::setenv("KXTICKMS", "60", 1);
    clock_reset();
    uint32_t stopTicks = 0;
    bool closedWithoutAnswer = false;
    std::thread master([&] {
        Master m(port);
        if (!m.call() || !m.send('1', "WRONG")) return;
        const uint32_t typed = clock_ticks();
        keys.type(kCtrlX);
        closedWithoutAnswer = m.closedByHost();
        stopTicks = clock_ticks() - typed;
        if (!closedWithoutAnswer) keys.type(kCtrlX);  // so that a failure does not hang the test
    });
    hostRun(context, [] { return 0; });
    master.join();
    EXPECT_TRUE(closedWithoutAnswer) << "host mode ended at once, without its answer";
    EXPECT_LT(stopTicks, kHoldOffTicks[0] / 2);
    EXPECT_EQ(theError.errorNo, kErrCancelled);
    EXPECT_FALSE(com_is_open());
}

TEST_F(HostResilience, BadCallsAddABoundedAmountToTheLogAndTheTrace) {
    trace_set_commit_level(2);
    trace_open();
    ASSERT_EQ(trace_is_on(), 1);
    // The kinds of bad call, in turn.
    const std::vector<std::function<void(Master&)>> kinds = {
        [](Master& m) {  // a wrong password
            ASSERT_TRUE(m.send('1', "WRONG"));
            EXPECT_TRUE(errorOf(m.recv()));
            EXPECT_TRUE(m.closedByHost());
        },
        [](Master& m) {  // a command before identifying
            ASSERT_TRUE(m.send('9'));
            EXPECT_TRUE(errorOf(m.recv()));
            EXPECT_TRUE(m.closedByHost());
        },
        [](Master& m) {  // a flood of bad frames and session restarts, then a hang-up
            for (int i = 0; i < 150; ++i) {
                m.wire().send(encodeFrameRaw('0', 101, '3', Bytes(100, 'x'), 0x00));
                EXPECT_EQ(m.wire().recvByte(kAckWaitMs), NAK) << "frame " << i;
                // The ENQ that restarts the session is taken as such; the
                // restarted host answers the next.
                if (i % 30 == 0) {
                    EXPECT_TRUE(m.enq(kQuickEnqMs));
                }
            }
            m.hangUp();
        },
        [](Master& m) { m.hangUp(); },  // a hang-up at once
    };
    constexpr int kCalls = 48;
    std::vector<size_t> traceAt, logAt;
    runHost([&](Master& m) {
        for (int i = 0; i < kCalls; ++i) {
            ASSERT_TRUE(m.call());
            // The host now waits for the first block: what the last call
            // left is written.
            traceAt.push_back(sizeOf("Trace"));
            logAt.push_back(sizeOf("KORVAN.LOG"));
            kinds[static_cast<size_t>(i) % kinds.size()](m);
        }
        ASSERT_TRUE(m.call());
        traceAt.push_back(sizeOf("Trace"));
        logAt.push_back(sizeOf("KORVAN.LOG"));
    });
    ASSERT_EQ(traceAt.size(), static_cast<size_t>(kCalls + 1));
    std::vector<size_t> traceGrowth, logGrowth;
    for (size_t i = 0; i + 1 < traceAt.size(); ++i) {
        traceGrowth.push_back(traceAt[i + 1] - traceAt[i]);
        logGrowth.push_back(logAt[i + 1] - logAt[i]);
    }
    for (size_t i = 0; i < traceGrowth.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i) + " of kind " + std::to_string(i % kinds.size()));
        EXPECT_LE(traceGrowth[i], kTraceBytesACall);
        EXPECT_LE(logGrowth[i], kLogBytesACall);
    }
    // The flood reached the bound (it would have taken far more), and the
    // same kind of call adds no more at the end of the run than at its start.
    EXPECT_GE(traceGrowth[2], 8000u);
    EXPECT_NE(read_file(work.file("Trace")).find("Trace bound reached"), std::string::npos);
    for (size_t kind = 0; kind < kinds.size(); ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        const size_t last = kCalls - kinds.size() + kind;
        EXPECT_LE(traceGrowth[last], traceGrowth[kind] + 256);
    }
    EXPECT_LE(logAt.back() - logAt.front(), kCalls * 120u) << log();
}

// A pseudo-terminal made here, as an emulator makes its serial port.
UniqueFd make_pty(std::string& path) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return UniqueFd();
    path = ::ptsname(master.get());
    return master;
}

// ENQ until the host's ACK comes (bytes echoed before the host made the
// line raw are passed over); false when it never does.
bool sync_with_host(int far) {
    for (int i = 0; i < 200; ++i) {
        const uint8_t enq = ENQ;
        if (::write(far, &enq, 1) != 1) return false;
        pollfd p{far, POLLIN, 0};
        while (::poll(&p, 1, 50) > 0) {
            uint8_t b = 0;
            if (::read(far, &b, 1) != 1) break;
            if (b == ACK) return true;
        }
    }
    return false;
}

TEST_F(HostResilience, ADeviceThatIsPulledOutIsWaitedForAndServesAgain) {
    // The port names a stable link, as /dev/serial/by-id does; behind it a
    // pseudo-terminal stands for the adapter. Closing its master side hangs
    // the line up as pulling the adapter out does.
    std::string first;
    UniqueFd far = make_pty(first);
    ASSERT_TRUE(far);
    TempDir locks, byId;
    const std::string link = byId.file("usb-adapter");
    ASSERT_EQ(::symlink(first.c_str(), link.c_str()), 0);
    ::setenv("KXLOCKDIR", locks.path().c_str(), 1);
    ::setenv("KXCOM1", link.c_str(), 1);
    const std::string waiting = format_resource(get_string(1326), {1L});
    bool synced = false, servedAgain = false, waited = false;
    std::thread master([&] {
        synced = sync_with_host(far.get());
        ::unlink(link.c_str());  // the node goes with the adapter
        far.reset();
        // Host mode says it waits for the device; then it is plugged in again.
        for (int i = 0; i < 500 && !waited; ++i) {
            ::poll(nullptr, 0, 20);
            waited = log().find(waiting) != std::string::npos;
        }
        std::string second;
        UniqueFd again = make_pty(second);
        if (again && ::symlink(second.c_str(), link.c_str()) == 0) servedAgain = sync_with_host(again.get());
        keys.type(kCtrlX);
    });
    hostRun(context, [] { return 0; });
    master.join();
    ASSERT_TRUE(synced);
    EXPECT_TRUE(waited) << log();
    EXPECT_TRUE(servedAgain) << "the next caller is served on the device plugged in again\n" << log();
    // The session ended with the line, told as the device's removal (the
    // log may fold the long line).
    const std::string text = log();
    const size_t ended = text.find(format_resource(get_string(1320), {120L, "the serial port COM1 ("}));
    ASSERT_NE(ended, std::string::npos) << text;
    EXPECT_NE(text.find("was removed", ended), std::string::npos) << text;
    EXPECT_EQ(theError.errorNo, kErrCancelled);
    EXPECT_FALSE(com_is_open());
}

TEST_F(HostResilience, ALineThatEndsAtEveryOpenIsOpenedAgainOnlyAfterAHoldOff) {
    // A program on the line that ends at once: each open of the port ends
    // before any ENQ could come.
    ::setenv("KXCOM1", "exec:true", 1);
    trace_set_commit_level(2);
    trace_open();
    constexpr uint32_t kRunTicks = 600;
    std::thread stopper([&] {
        const uint32_t start = clock_ticks();
        while (clock_ticks() - start < kRunTicks) ::poll(nullptr, 0, 10);
        keys.type(kCtrlX);
    });
    hostRun(context, [] { return 0; });
    stopper.join();
    trace_close();
    EXPECT_EQ(theError.errorNo, kErrCancelled);
    // Opened at 0, at once again, then after 18, 36, 73 and 146 ticks: well
    // under a dozen times in 600 ticks (each open shows "Waiting").
    const std::string trace = read_file(work.file("Trace"));
    const std::string waiting = "Status:" + get_string(1201);
    size_t opens = 0;
    for (size_t at = trace.find(waiting); at != std::string::npos; at = trace.find(waiting, at + 1)) ++opens;
    EXPECT_GE(opens, 3u);
    EXPECT_LE(opens, 12u);
    // Logged once, not at every open.
    const std::string ended = format_resource(get_string(1320), {120L, std::string_view(get_string(3120))});
    const std::string text = log();
    EXPECT_NE(text.find(ended), std::string::npos) << text;
    EXPECT_EQ(text.find(ended, text.find(ended) + 1), std::string::npos) << text;
}

}  // namespace
}  // namespace korvan::test
