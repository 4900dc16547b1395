// Host sessions: identification, the access rule, the end of a session and
// the next caller, ENQ in the middle of a session, and what the log records.
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fs/hostfs.h"
#include "host/host_fixture.h"
#include "link/msg.h"
#include "link/serial.h"
#include "resources/strings.h"

namespace korvan::test {
namespace {

constexpr uint8_t kCtrlX = 0x18;

class HostSession : public HostTest {};

TEST_F(HostSession, IdentificationIsExactAndAWrongPasswordEndsTheSession) {
    struct Case {
        std::string given;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {kPassword, true},
        {"secret", false},  // case matters
        {"SECRE", false},   // a prefix is not enough
        {std::string(kPassword) + "X", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("password '" + c.given + "'");
        runHost([&](Master& m) {
            ASSERT_TRUE(m.call());
            ASSERT_TRUE(m.send('1', c.given));
            std::optional<Frame> answer = m.recv();
            ASSERT_TRUE(answer);
            if (c.accepted) {
                EXPECT_EQ(answer->type, 'Y');
                EXPECT_TRUE(answer->data.empty());
                endSession(m);
                return;
            }
            std::optional<ErrorBlock> e = errorOf(answer);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->number, 113);
            EXPECT_EQ(e->severity, 'S');
            EXPECT_EQ(e->text, get_string(3113));
            // The session is over: the host hangs up and waits for the next
            // caller, who is served.
            EXPECT_TRUE(m.closedByHost());
            ASSERT_TRUE(m.call());
            EXPECT_TRUE(m.identify(kPassword));
            endSession(m);
        });
    }
}

TEST_F(HostSession, NoCommandButIdentificationIsServedFirst) {
    // Every command before "1" is refused with 113 and ends the session;
    // "8" needs no answer and just ends it.
    const std::vector<std::pair<char, Bytes>> commands = {
        {'2', {}},
        {'3', {}},
        {'4', {}},
        {'5', bytesOf("0000")},
        {'6', encodeFileEntry("A.TXT")},
        {'7', encodeFileEntry("A.TXT")},
        {'9', {}},
    };
    writeFile("A.TXT", "must not be sent");
    runHost([&](Master& m) {
        for (const auto& [command, data] : commands) {
            SCOPED_TRACE(std::string("command ") + command);
            ASSERT_TRUE(m.call());
            ASSERT_TRUE(m.send(command, data));
            std::optional<ErrorBlock> e = errorOf(m.recv());
            ASSERT_TRUE(e);
            EXPECT_EQ(e->number, 113);
            EXPECT_TRUE(m.closedByHost());
        }
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.quit());
        EXPECT_TRUE(m.closedByHost());
        ASSERT_TRUE(m.call());
        // A refused caller's identification does not carry over: a new
        // session starts unidentified, and the right password opens it.
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        endSession(m);
    });
    EXPECT_EQ(read_file(drivePath("A.TXT")), "must not be sent");
}

TEST_F(HostSession, IdentificationHoldsForTheSessionOnly) {
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        endSession(m);
        EXPECT_TRUE(m.closedByHost());
        // The next caller must identify itself again.
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.send('3'));
        std::optional<ErrorBlock> e = errorOf(m.recv());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->number, 113);
    });
}

TEST_F(HostSession, EnqInTheMiddleOfASessionStartsItAgain) {
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        // The master restarts: the host answers the ENQ on the same line
        // and serves the new session from its first sequence number.
        ASSERT_TRUE(m.enq());
        ASSERT_TRUE(m.identify(kPassword));
        std::optional<std::vector<Frame>> path = m.listing('9');
        ASSERT_TRUE(path);
        ASSERT_EQ(path->size(), 1u);
        EXPECT_EQ((*path)[0].type, 'P');
        EXPECT_EQ((*path)[0].seq, '1');  // "Y" to "1" was "0"
        endSession(m);
    });
}

TEST_F(HostSession, ASessionLimitCountsTheCallsAnsweredAndEndsHostModeAfterTheLast) {
    std::atomic<bool> ended{false};
    std::thread master([&] {
        Master m(port);
        // A connection that leaves before its ENQ is no session.
        ASSERT_TRUE(m.connect());
        m.hangUp();
        // A refused password is one; an ENQ in the middle of the next
        // session starts the same session again, whose end is the second.
        ASSERT_TRUE(m.call());
        EXPECT_FALSE(m.identify("WRONG"));
        EXPECT_TRUE(m.closedByHost());
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.enq());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        EXPECT_TRUE(m.quit());
    });
    // The cancel key only when host mode went on after the second session,
    // so that a fault shows as a wrong end rather than a hang.
    std::thread guard([&] {
        for (int waited = 0; !ended && waited < kFrameWaitMs * 3; waited += 10) ::poll(nullptr, 0, 10);
        if (!ended) keys.type(kCtrlX);
    });
    EXPECT_EQ(hostRun(
                  context, [] { return 0; }, 2),
              HostEnd::SessionsServed);
    ended = true;
    master.join();
    guard.join();
    EXPECT_FALSE(com_is_open());
    EXPECT_LT(connect_loopback(port), 0) << "the port is no longer listened on";
}

TEST_F(HostSession, BadFramesWhileACommandIsAwaitedAreOutlasted) {
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        // More bad frames than one receive has attempts: each is rejected,
        // and the host goes on waiting for a command.
        for (int i = 0; i < 12; ++i) {
            m.wire().send(encodeFrameRaw('1', 1, '9', {}, 0x00));
            EXPECT_EQ(m.wire().recvByte(kAckWaitMs), NAK) << "frame " << i;
        }
        std::optional<std::vector<Frame>> path = m.listing('9');
        ASSERT_TRUE(path);
        EXPECT_EQ(path->size(), 1u);
        endSession(m);
    });
}

TEST_F(HostSession, ParametersAnnounceVersionAndBlockSize) {
    // The link extension is announced last, and only when it is switched on:
    // any master may call, and one that knows only the plain protocol sees
    // exactly its parameters.
    struct Case {
        const char* extension;  // KXLINKEXT, or unset
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, {"M01", "V1280", "B4096"}},
        {"off", {"M01", "V1280", "B4096"}},
        {"On", {"M01", "V1280", "B4096", "XC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension ? c.extension : "unset");
        if (c.extension) ::setenv(kLinkExtensionVariable, c.extension, 1);
        else ::unsetenv(kLinkExtensionVariable);
        runHost([&](Master& m) {
            ASSERT_TRUE(m.call());
            ASSERT_TRUE(m.identify(kPassword));
            ASSERT_TRUE(m.send('2'));
            std::vector<std::string> got;
            for (size_t i = 0; i < c.expected.size(); ++i) {
                std::optional<Frame> f = m.recv();
                ASSERT_TRUE(f);
                got.push_back(std::string(1, static_cast<char>(f->type)).append(f->data.begin(), f->data.end()));
                ASSERT_TRUE(m.send('Y'));
            }
            EXPECT_EQ(got, c.expected);
            std::optional<Frame> end = m.recv();
            ASSERT_TRUE(end);
            EXPECT_EQ(end->type, '*');
            endSession(m);
        });
    }
    ::unsetenv(kLinkExtensionVariable);
}

TEST_F(HostSession, TheLogRecordsTheSessionButNotTheStopHint) {
    writeFile("NOTE.TXT", "hello");
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        ASSERT_TRUE(m.listing('9'));
        ASSERT_TRUE(m.send('6', encodeFileEntry("NOTE.TXT")));
        std::optional<Frame> data = m.recv();
        ASSERT_TRUE(data && data->type == 'D');
        ASSERT_TRUE(m.send('Y'));
        std::optional<Frame> end = m.recv();
        ASSERT_TRUE(end && end->type == '*');
        ASSERT_TRUE(m.send('Y'));
        endSession(m);
    });
    const std::string text = log();
    // In the order they happened.
    const std::vector<std::string> expected = {
        get_string(1201),
        get_string(1206),
        get_string(1205),
        get_string(1202) + " C:",
        format_resource(get_string(1203), {std::string_view("NOTE.TXT")}),
        get_string(1207),
    };
    size_t at = 0;
    for (const std::string& e : expected) {
        size_t found = text.find(e, at);
        EXPECT_NE(found, std::string::npos) << "missing after offset " << at << ": " << e << "\n" << text;
        if (found != std::string::npos) at = found + e.size();
    }
    EXPECT_EQ(text.find(get_string(1208)), std::string::npos);
}

}  // namespace
}  // namespace korvan::test
