// SIGTERM and SIGHUP: the quit flag and its descriptor, and what the event
// loops do with them (the main loop quits, a modal dialog is cancelled, the
// waits' event processing leaves the quit to the loop).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <vector>

#include "platform/keyboard.h"
#include "platform/ui/headless.h"
#include "platform/ui/toolkit.h"

namespace korvan {
namespace {

// Raises SIGTERM and SIGHUP in the test process itself and checks how the toolkit turns them into
// an orderly end. The handlers set a flag and make a descriptor readable, which the helper here
// polls with a zero timeout so that it never blocks. The fixture installs the handlers around each
// test and restores the old actions afterwards. The later tests raise the signal first and then
// enter a loop, which must find it already waiting.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class QuitSignal : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        headless::reset();
        ::sigaction(GetParam(), nullptr, &before_);
        // Comes after the old action has been read; the other way round, before_ would hold the
        // toolkit's own handler.
        install_break_handlers();
        // Uses up cancels left from earlier. While a quit is flagged kbd_cancel keeps answering
        // nonzero, so this loop ends only if the flag is clear, which restoring the handlers takes
        // care of.
        while (kbd_cancel()) {
        }
    }
    void TearDown() override {
        restore_break_handlers();
        headless::reset();
    }
    struct sigaction before_ {};
};

TEST_P(QuitSignal, SetsAFlagThatStaysAndWakesTheWaits) {
    struct sigaction mine {};
    ::sigaction(GetParam(), nullptr, &mine);
    EXPECT_FALSE(mine.sa_flags & SA_RESTART) << "a blocked poll() must return on the signal";
    ASSERT_GE(quit_signal_fd(), 0);
    EXPECT_FALSE(quit_signalled());
    EXPECT_FALSE(readable(quit_signal_fd()));

    ::raise(GetParam());
    // The handler has run by now: raise returns only after it, so no waiting is needed.
    EXPECT_TRUE(quit_signalled());
    EXPECT_TRUE(readable(quit_signal_fd())) << "a wait that begins after the signal still wakes";
    EXPECT_TRUE(break_pending()) << "a write blocked on the line gives up";
    EXPECT_NE(kbd_cancel(), 0);
    EXPECT_NE(kbd_cancel(), 0) << "every wait on the way out gives up, not only the first";

    restore_break_handlers();
    EXPECT_FALSE(quit_signalled());
    // Restoring also empties the descriptor; otherwise the next test's waits would wake for an old
    // signal.
    EXPECT_FALSE(readable(quit_signal_fd()));
    EXPECT_EQ(kbd_cancel(), 0);
    struct sigaction after {};
    ::sigaction(GetParam(), nullptr, &after);
    EXPECT_EQ(after.sa_handler, before_.sa_handler) << "the old action is back";
}

TEST_P(QuitSignal, StaysIgnoredWhenTheProgramStartedDeafToIt) {
    // Undoes SetUp's install, so that the next install finds SIG_IGN as the action in place.
    restore_break_handlers();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(GetParam(), &ignore, nullptr), 0);
    install_break_handlers();
    ::raise(GetParam());
    // The raise passes without effect because the signal is still ignored.
    EXPECT_FALSE(quit_signalled());
    restore_break_handlers();
    struct sigaction after {};
    ::sigaction(GetParam(), nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(GetParam(), &before_, nullptr);
    install_break_handlers();  // as TearDown expects
}

TEST_P(QuitSignal, TheMainLoopQuitsThroughTheApplication) {
    int quits = 0, queries = 0, cleanups = 0;
    set_application({[](int, char**) { return 1; },
                     [&](Window, const Event& e) {
                         if (e.type != E_QUIT) return;
                         ++quits;
                         if (e.query) ++queries;
                         // Declines: the run ends all the same.
                     },
                     [&] { ++cleanups; }});
    ::raise(GetParam());
    // Processes events as a wait does. The signal must survive it, since run_event_loop acts on it
    // below.
    flush_events();
    EXPECT_EQ(quits, 0) << "inside a wait the signal is left to the loop";
    EXPECT_FALSE(app_terminated());

    headless::feed_key('x');  // input still queued does not hold the quit up

    run_event_loop();
    EXPECT_EQ(quits, 1);
    // The quit event arrives with query unset: it announces the end instead of asking, so a
    // handler that does nothing cannot stop it.
    EXPECT_EQ(queries, 0);
    EXPECT_TRUE(app_terminated());
    EXPECT_EQ(cleanups, 1);
}

TEST_P(QuitSignal, AModalDialogIsCancelled) {
    ASSERT_EQ(define_dialog(402, R"(dialog 402 * * 30 6 "Ask"
button 1 2 2 10 "OK" default
)"),
              "");
    std::vector<int> codes;
    headless::feed_key(K_ENTER);  // would choose OK, were anyone there
    ::raise(GetParam());
    // Returns after the modal dialog has ended. The handle is nonzero, as creation succeeded, but
    // the window behind it no longer exists.
    Window w = create_dialog(
        kModal, 402,
        [&](Window, int code, long) {
            codes.push_back(code);
            return 1;  // keeps itself open: the toolkit closes it
        },
        0);
    EXPECT_NE(w, 0);
    EXPECT_FALSE(window_exists(w));
    // Exactly one cancel, although the handler returns 1 each time. The Enter queued before the
    // signal never reaches the OK button.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DLG_CANCEL), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DLG_OK), 0);
    EXPECT_EQ(headless::dry_cancels(), 0) << "cancelled for the signal, not for a script that ran out";
}

// Runs every test above once per signal, with the signal's name as the suffix, so a failure shows
// which one it was.
INSTANTIATE_TEST_SUITE_P(TermAndHup, QuitSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGHUP"; });

}  // namespace
}  // namespace korvan
