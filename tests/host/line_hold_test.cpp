// No caller holds host mode's line: guessers who hang up before their
// answer are slowed all the same, silent or idle callers are dropped after
// their time, callers who connect and leave at once do not keep the next
// one out, a store past the file-size limit is refused as a full disk is,
// nothing a caller sends reaches the log as a control character, and the
// last acknowledgement of a session reaches the caller on a terminal line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "diag/log.h"
#include "diag/trace.h"
#include "fs/hostfs.h"
#include "host/host_fixture.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/endpoint.h"
#include "platform/file_io.h"
#include "platform/keyboard.h"
#include "platform/ui/toolkit.h"
#include "resources/strings.h"
#include "support/korvan_state.h"
#include "support/socket_pair.h"

namespace korvan::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

long msSince(SteadyClock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
}

// The sum of the counts of refused callers in the log.
long refusalsCounted(const std::string& log) {
    const std::string prefix = format_resource(get_string(1321), {0L});
    const std::string label = prefix.substr(0, prefix.size() - 1);
    long counted = 0;
    for (size_t at = log.find(label); at != std::string::npos; at = log.find(label, at + 1))
        counted += std::strtol(log.c_str() + at + label.size(), nullptr, 10);
    return counted;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class HostLineHold : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        previousPipe = ::signal(SIGPIPE, SIG_IGN);
        writeFile("NOTE.TXT", "hello");
    }
    void TearDown() override {
        ::signal(SIGPIPE, previousPipe);
        ::unsetenv("KXHOSTIDENTIFY");
        ::unsetenv("KXHOSTIDLE");
        HostTest::TearDown();
    }
    // A caller served as usual, within the usual wait.
    static void served(Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        std::optional<std::vector<Frame>> contents = m.listing('3');
        ASSERT_TRUE(contents);
        ASSERT_TRUE(m.quit());
        EXPECT_TRUE(m.closedByHost());
    }
    // "7" of `name` with `bytes`: the host's last answer.
    static std::optional<Frame> store(Master& m, const std::string& name, const std::string& bytes) {
        if (!m.send('7', encodeFileEntry(name, static_cast<uint32_t>(bytes.size())))) return std::nullopt;
        std::optional<Frame> first = m.recv();
        if (!first || first->type != 'Y') return first;
        for (size_t at = 0; at < bytes.size(); at += 4096) {
            if (!m.send('D', bytesOf(bytes.substr(at, 4096)))) return std::nullopt;
            std::optional<Frame> answer = m.recv();
            if (!answer || answer->type != 'Y') return answer;
        }
        if (!m.send('*')) return std::nullopt;
        return m.recv();
    }

    sighandler_t previousPipe = SIG_DFL;
};

TEST_F(HostLineHold, AGuesserWhoHangsUpEarlyGetsNoMoreThanTheSlowedRateAndIsCounted) {
    // Ticks of 5 ms: a minute of ticks is 5.5 s, the 8 s hold-off 0.73 s.
    ::setenv("KXTICKMS", "5", 1);
    clock_reset();
    constexpr uint32_t kMinuteTicks = 1092;
    constexpr uint32_t kAnswerPatienceTicks = 2;  // 0.1 s
    int guesses = 0;
    runHost([&](Master& m) {
        const uint32_t start = clock_ticks();
        while (clock_ticks() - start < kMinuteTicks) {
            // Connect, and ENQ at once and often: the host answers the
            // first ENQ it reads once it takes the call.
            if (!m.connect()) return;
            bool synced = false;
            while (!synced && clock_ticks() - start < kMinuteTicks) {
                try {
                    m.wire().send(ENQ);
                } catch (const std::runtime_error&) {
                    break;
                }
                synced = m.wire().recvByte(20) == ACK;
            }
            if (synced) {
                m.wire().send(encodeFrame('0', '1', bytesOf(std::to_string(100000 + guesses))));
                if (m.wire().recvByte(kAckWaitMs) == ACK) ++guesses;
                // No "Y" soon: hang up and call again.
                m.wire().recvFrame(static_cast<int>(kAnswerPatienceTicks * 5));
            }
            m.hangUp();
        }
    });
    // After 0, 1, 3, 7 and 15 s, then every 8 s: ten guesses in a minute.
    EXPECT_GE(guesses, 4);
    EXPECT_LE(guesses, 10);
    EXPECT_EQ(refusalsCounted(log()), guesses) << log();
}

TEST_F(HostLineHold, CallersThatHoldTheLineAreDroppedAfterTheirTimeAndTheNextIsServed) {
    // Three seconds to identify: a caller whose first ENQ the host passes
    // over (it takes only what comes once it waits) sends its next after one.
    ::setenv("KXHOSTIDENTIFY", "3", 1);
    ::setenv("KXHOSTIDLE", "1", 1);
    struct Case {
        const char* what;
        std::function<bool(Master&)> call;  // false when the call could not be made
        std::function<bool(Master&)> hold;  // true when the host closed the line
    };
    auto silent = [](Master& m) { return m.closedByHost(15000); };
    const std::vector<Case> cases = {
        {"connects and stays silent", [](Master& m) { return m.connect(); }, silent},
        {"syncs and stays silent", [](Master& m) { return m.call(); }, silent},
        {"syncs and sends a byte now and then", [](Master& m) { return m.call(); },
         [](Master& m) {
             for (int i = 0; i < 75; ++i) {
                 try {
                     m.wire().send('x');
                 } catch (const std::runtime_error&) {
                     return true;  // closed under the write
                 }
                 if (m.closedByHost(200)) return true;
             }
             return false;
         }},
        {"identifies and idles", [](Master& m) { return m.call() && m.identify(kPassword); }, silent},
        {"starts a store and stops in its middle",
         [](Master& m) {
             if (!m.call() || !m.identify(kPassword) || !m.parameters()) return false;
             if (!m.send('7', encodeFileEntry("HALF.TXT", 9000))) return false;
             std::optional<Frame> yes = m.recv();
             return yes && yes->type == 'Y' && m.send('D', bytesOf(std::string(4096, 'h')));
         },
         [](Master& m) {
             std::optional<Frame> yes = m.recv();  // the block's "Y", then nothing more from the caller
             return yes && yes->type == 'Y' && m.closedByHost(15000);
         }},
    };
    std::vector<long> heldMs;
    runHost([&](Master& m) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const auto start = SteadyClock::now();
            ASSERT_TRUE(c.call(m));
            EXPECT_TRUE(c.hold(m));
            heldMs.push_back(msSince(start));
            m.hangUp();
        }
        served(m);
    });
    ASSERT_EQ(heldMs.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_GE(heldMs[i], i < 3 ? 3000 : 1000) << "dropped only after its time";
        EXPECT_LT(heldMs[i], 15000);
    }
    const std::string text = log();
    EXPECT_EQ(occurrences(text, format_resource(get_string(1323), {3L})), 3u) << text;
    EXPECT_EQ(occurrences(text, format_resource(get_string(1324), {1L})), 2u) << text;
    EXPECT_NE(::access(drivePath("HALF.TXT").c_str(), F_OK), 0) << "the cut store left nothing";
}

TEST_F(HostLineHold, AConnectAndCloseStormDoesNotKeepTheNextCallerOut) {
    // Ticks of real length, so that the hold-off a line of its own gets when
    // it keeps ending would be seconds long.
    ::setenv("KXTICKMS", "55", 1);
    clock_reset();
    constexpr int kStormsFirst = 20;
    std::atomic<bool> stop{false};
    std::atomic<int> storms{0};
    std::thread storm([&] {
        while (!stop) {
            Master s(port);
            if (s.connect(1000)) ++storms;
        }
    });
    long servedMs = 0;
    runHost([&](Master& m) {
        // Let the storm run a while first (the host takes its callers one at
        // a time, so a storm that outruns it waits for the queue).
        while (storms < kStormsFirst) ::poll(nullptr, 0, 10);
        const auto start = SteadyClock::now();
        served(m);
        servedMs = msSince(start);
        stop = true;
    });
    stop = true;
    storm.join();
    EXPECT_GE(storms, kStormsFirst);
    EXPECT_LT(servedMs, kConnectWithinMs) << storms;
}

TEST_F(HostLineHold, AStorePastTheFileSizeLimitIsRefusedAsAFullDiskAndTheNextWorks) {
    // As the program runs: a write past the limit fails instead of ending it.
    install_break_handlers();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    constexpr rlim_t kLimit = 64 * 1024;
    const std::string big = randomBytes(200 * 1024, 7);
    std::optional<ErrorBlock> refused;
    std::optional<Frame> next;
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        rlimit low = saved;
        low.rlim_cur = kLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
        refused = errorOf(store(m, "BIG.BIN", big));
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        m.hangUp();
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        next = store(m, "SMALL.TXT", "small");
        endSession(m);
    });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    restore_break_handlers();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->number, kErrShortWrite);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->type, 'Y');
    EXPECT_NE(::access(drivePath("BIG.BIN").c_str(), F_OK), 0);
    EXPECT_EQ(read_file(drivePath("SMALL.TXT")), "small");
}

TEST_F(HostLineHold, AnErrorTextFromTheLineLeavesNoControlByteInTheLog) {
    // ESC sequences, BEL, DEL, the C1 CSI as a byte and in UTF-8, CR LF.
    const std::string hostile =
        "\x1B]0;owned\x07\x1B[2J\x9B"
        "31m\xC2\x9B"
        "1m\x7F\r\nFAKE LINE";
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        ASSERT_TRUE(m.send('6', encodeFileEntry("NOTE.TXT")));
        std::optional<Frame> data = m.recv();
        ASSERT_TRUE(data && data->type == 'D');
        ASSERT_TRUE(m.send('E', std::string("\x00\x70S", 3) + hostile));
        m.hangUp();
    });
    const std::string text = log();
    ASSERT_NE(text.find("\\x1B[2J"), std::string::npos) << text;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool lineEnd =
            (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') || (c == '\n' && i > 0 && text[i - 1] == '\r');
        EXPECT_TRUE(lineEnd || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F)))
            << "byte " << static_cast<int>(c) << " at " << i;
    }
    EXPECT_EQ(text.find("\r\nFAKE LINE"), std::string::npos) << "no line of the caller's own";
}

TEST_F(HostLineHold, EverySessionOnAPseudoTerminalHasItsLastBlockAcknowledged) {
    UniqueFd far(::posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_TRUE(far);
    ASSERT_EQ(::grantpt(far.get()), 0);
    ASSERT_EQ(::unlockpt(far.get()), 0);
    const std::string device = ::ptsname(far.get());
    TempDir locks;
    ::setenv("KXLOCKDIR", locks.path().c_str(), 1);
    ::setenv("KXCOM1", device.c_str(), 1);
    constexpr int kSessions = 200;
    int acknowledged = 0;
    std::atomic<bool> hostEnded{false};
    std::thread master([&] {
        Wire wire(far.get());
        // ENQ until the host's ACK: nothing answers while the host has the
        // line closed between sessions (the read fails at once then), and an
        // ENQ that comes before the host waits for one is passed over.
        // A busy machine may keep the line closed a while: the master keeps
        // calling for up to 20 s.
        auto sync = [&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < until) {
                wire.send(ENQ);
                const int c = wire.recvByte(300);
                if (c == ACK) return true;
                if (c < 0) ::poll(nullptr, 0, 5);
            }
            return false;
        };
        for (int i = 0; i < kSessions; ++i) {
            // A second ENQ sent while the host's ACK to the first was on its
            // way restarts the session, and the host then passes over the
            // "1": the master calls again, as a real one would.
            bool identified = false;
            for (int attempt = 0; attempt < 10 && !identified; ++attempt) {
                if (!sync()) break;
                wire.send(encodeFrame('0', '1', bytesOf(kPassword)));
                identified = wire.recvByte(2000) == ACK;
            }
            if (!identified) break;
            std::optional<Frame> yes = wire.recvFrame(kFrameWaitMs);
            if (!yes || yes->type != 'Y') break;
            wire.send(ACK);
            // The block under test: its ACK must come, however soon the host
            // closes the line after it.
            wire.send(encodeFrame('1', '8', {}));
            if (wire.recvByte(kAckWaitMs) != ACK) break;
            ++acknowledged;
        }
        // Until host mode has ended, so that a failure cannot hang the test.
        while (!hostEnded) {
            keys.type(0x18);
            ::poll(nullptr, 0, 100);
        }
    });
    hostRun(context, [] { return 0; });
    hostEnded = true;
    master.join();
    EXPECT_EQ(acknowledged, kSessions);
    ::unsetenv("KXLOCKDIR");
}

// The defaults are safe for a line anyone may call.
TEST_F(HostLineHold, WithoutKXDRIVESTheStartFolderIsCAndNothingAboveIt) {
    ::unsetenv("KXDRIVES");
    dos_reset();
    ASSERT_EQ(dos_drive_root(3), "/") << "the master's C: is the whole system";
    std::ofstream(work.file("START.TXT")) << "here";
    std::vector<std::string> names;
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        std::optional<std::vector<Frame>> contents = m.listing('3');
        ASSERT_TRUE(contents);
        for (const Frame& f : *contents) {
            std::optional<std::vector<WireEntry>> entries = decodeBlock(f.data);
            ASSERT_TRUE(entries);
            for (const WireEntry& e : *entries) names.push_back(e.name);
        }
        endSession(m);
    });
    EXPECT_NE(std::find(names.begin(), names.end(), "START.TXT"), names.end());
    for (const char* system : {"ETC", "USR", "PROC", "TMP"})
        EXPECT_EQ(std::find(names.begin(), names.end(), system), names.end()) << system;
    EXPECT_EQ(dos_drive_root(3), "/") << "the master's C: again after host mode";
}

TEST_F(HostLineHold, TheBuiltInPasswordOnANetworkPortServesReadOnlyAndSaysWhy) {
    std::string builtIn = load_string(601).value_or("");
    builtIn.resize(std::min<size_t>(builtIn.size(), 9));
    ASSERT_FALSE(builtIn.empty());
    struct Case {
        const char* address;
        bool readOnly;
    };
    for (const Case c : {Case{"0.0.0.0", true}, Case{"127.0.0.1", false}}) {
        SCOPED_TRACE(c.address);
        resetKorvanOnLine(kLinkHost, builtIn.c_str(), std::string("listen:") + c.address + ":" + std::to_string(port));
        theSettings.via = kViaCable;
        installProgramStopCheck();
        log_reset_run();
        ::unlink(work.file("KORVAN.LOG").c_str());
        std::optional<Frame> answer;
        std::optional<std::string> fetched;
        runHost([&](Master& m) {
            ASSERT_TRUE(m.call());
            ASSERT_TRUE(m.identify(builtIn));
            ASSERT_TRUE(m.parameters());
            ASSERT_TRUE(m.send('7', encodeFileEntry("NEW.TXT", 3)));
            answer = m.recv();
            m.hangUp();
        });
        ASSERT_TRUE(answer);
        const bool told = log().find(get_string(1325)) != std::string::npos;
        EXPECT_EQ(told, c.readOnly) << log();
        if (c.readOnly) {
            std::optional<ErrorBlock> e = errorOf(answer);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->number, kErrCannotOpen);
        } else {
            EXPECT_EQ(answer->type, 'Y');
        }
        endpoint_reset();
    }
}

TEST_F(HostLineHold, WhatAStoreCutByACrashLeftIsRemovedAtTheStart) {
    // A run killed during a store: the process of its partial file is gone.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string crashed = "._.korvan-" + std::to_string(child) + "-0badf00d";
    const std::string running = "._.korvan-" + std::to_string(::getpid()) + "-00c0ffee";  // a running program's
    const std::string other = "._.korvan-notes";                                          // not the pattern
    for (const std::string& name : {crashed, running, other}) writeFile(name, "partial");
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        endSession(m);
    });
    EXPECT_NE(::access(drivePath(crashed).c_str(), F_OK), 0) << "removed";
    EXPECT_EQ(::access(drivePath(running).c_str(), F_OK), 0) << "kept";
    EXPECT_EQ(::access(drivePath(other).c_str(), F_OK), 0) << "kept";
}

TEST_F(HostLineHold, TheTraceTakesAFixedAmountOfAnyNumberOfBadCalls) {
    trace_set_commit_level(2);
    trace_open();
    ASSERT_EQ(trace_is_on(), 1);
    auto traceSize = [&] {
        struct stat sb {};
        return ::stat(work.file("Trace").c_str(), &sb) == 0 ? static_cast<size_t>(sb.st_size) : 0;
    };
    constexpr int kCalls = 40;
    std::vector<size_t> at;
    runHost([&](Master& m) {
        for (int i = 0; i < kCalls; ++i) {
            ASSERT_TRUE(m.call());
            at.push_back(traceSize());
            ASSERT_TRUE(m.send('9'));  // before identifying: refused
            EXPECT_TRUE(errorOf(m.recv()));
            EXPECT_TRUE(m.closedByHost());
        }
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        endSession(m);
    });
    trace_close();
    ASSERT_EQ(at.size(), static_cast<size_t>(kCalls));
    // The first eight are traced; from the tenth on nothing more is added.
    EXPECT_GT(at[8], at[0] + 8 * 200);
    EXPECT_EQ(at.back(), at[10]) << "calls 10 to " << kCalls << " added to the trace";
    const std::string trace = read_file(work.file("Trace"));
    EXPECT_EQ(occurrences(trace, "left out of the trace until one does"), 1u);
    EXPECT_NE(trace.find("bytes were left out of the trace"), std::string::npos) << "summed up when one identified";
    trace_reset_run();
}

}  // namespace
}  // namespace korvan::test
