// Stop requests: the status window's buttons and close box, their
// consumption by cancel_check, the host-mode stop confirmation, and the
// status lines of a busy line reaching the screen at the frame rate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "conn/settings.h"
#include "conn/status.h"
#include "diag/trace.h"
#include "link/msg.h"
#include "platform/format.h"
#include "platform/ui/frames.h"
#include "platform/ui/headless.h"
#include "platform/ui/toolkit.h"
#include "support/fresh_session.h"
#include "support/testenv.h"

namespace korvan {
namespace {

constexpr const char* kStatusLayout = R"(dialog 281 * * 60 9 "Connection"
 text 5 1 1 56 ""
 text 6 1 2 56 ""
 text 7 1 3 56 ""
 button 1 2 5 8 "&OK"
 button 2 12 5 12 "&Cancel"
 button 4 26 5 8 "&No"
)";
constexpr const char* kConfirmLayout = R"(dialog 276 * * 40 6 "Stop host mode?"
 button 1 2 3 8 "&Yes"
 button 4 12 3 8 "&No"
 button 2 22 3 12 "&Cancel"
)";

// True when the screen last written (not composed afresh) shows `text`.
bool presented(const std::string& text) {
    for (int r = 0; r < 25; ++r)
        if (headless::presented_row(r).find(text) != std::string::npos) return true;
    return false;
}

class Status : public ::testing::Test {
protected:
    void SetUp() override {
        test::fresh_session();
        ASSERT_EQ(define_dialog(281, kStatusLayout), "");
        ASSERT_EQ(define_dialog(276, kConfirmLayout), "");
        theSettings.link_role = kLinkMaster;
    }
    void TearDown() override {
        conn_status_close();
        theLink.reset();
    }
};

TEST_F(Status, StopButtonRequestIsTakenOnceAndBeepsOnce) {
    conn_status_open();
    Window w = top_window();
    ASSERT_NE(w, 0);
    int beeps = headless::beeps();
    headless::feed_key(key_alt('c'));
    headless::feed_key(key_alt('n'));
    flush_events();
    EXPECT_EQ(theStopRequest.general_Status, 1);
    EXPECT_EQ(theStopRequest.status_setter, 281);
    EXPECT_EQ(headless::beeps(), beeps + 1);
    EXPECT_EQ(cancel_check(kCallerDial), 1);
    EXPECT_EQ(cancel_check(kCallerDial), 0);

    // The stop request reaches cancel_check through its own event processing.
    headless::feed_key(key_alt('c'));
    EXPECT_EQ(cancel_check(kCallerDial), 1);
    EXPECT_TRUE(window_exists(w));
}

TEST_F(Status, CloseBoxSetsTwoAndForgetsTheWindow) {
    conn_status_open();
    Window w = top_window();
    post_command(w, DLG_CLOSE);
    EXPECT_FALSE(window_exists(w));
    EXPECT_EQ(cancel_check(kCallerDial), 2);
    conn_status_line(1, "dropped safely");  // no window any more
    conn_status_open();
    EXPECT_NE(top_window(), 0);
    EXPECT_EQ(theStopRequest.general_Status, 0);
}

TEST_F(Status, LinesAreCentredInTheirControls) {
    conn_status_open();
    Window w = top_window();
    conn_status_line(2, "  Dialing  ");
    conn_status_line(3, "third");
    conn_status_line(7, "any other line");
    std::string shown = get_item_text(w, 6);
    EXPECT_EQ(shown.find_first_not_of(' '), (53 - 7) / 2);
    EXPECT_EQ(shown.substr(shown.find_first_not_of(' ')), "Dialing");
    EXPECT_NE(get_item_text(w, 7).find("any other line"), std::string::npos);
    EXPECT_EQ(get_item_text(w, 5), "");
}

TEST_F(Status, HostModeStopIsConfirmed) {
    struct Case {
        std::vector<int> keys;
        int result;
    };
    const Case cases[] = {
        {{key_alt('y')}, 0},         // OK withdraws the request
        {{key_alt('n')}, 1},         // NO lets it through
        {{K_ESC, key_alt('n')}, 1},  // CANCEL leaves the question open
    };
    theSettings.link_role = kLinkHost;
    theLink.link_state = 1;
    for (const Case& c : cases) {
        theStopRequest.general_Status = 1;
        theStopRequest.status_setter = 272;
        for (int k : c.keys) headless::feed_key(k);
        int dry = headless::dry_cancels();
        EXPECT_EQ(cancel_check(kCallerHostWait), c.result);
        EXPECT_EQ(headless::dry_cancels(), dry);
        EXPECT_EQ(headless::pending(), 0u);
        EXPECT_EQ(theStopRequest.general_Status, 0);
    }
    // Without an active link no question is asked.
    theLink.link_state = 0;
    theStopRequest.general_Status = 1;
    EXPECT_EQ(cancel_check(kCallerHostWait), 1);
}

// A transfer inside an event handler: a thousand status texts, each followed
// by the stop check of the character waits, on a frame clock that moves
// `step_ms` a text. The screen may be written about once a frame however
// fast the texts come, must not stand still while they come, and shows the
// last three once the handler is back in the event loop; the trace keeps
// every text; a stop typed in the middle is taken by the next check.
TEST_F(Status, ABusyLineWritesTheScreenOnceAFrameAndEndsOnTheLastTexts) {
    struct Case {
        int64_t step_ms;
        long most, least;  // presents while the texts come
    };
    constexpr int kTexts = 1000;
    constexpr int kStopAt = 500;
    const Case cases[] = {
        {0, 1, 0},                                         // all within one frame
        {1, kTexts / 33 + 2, kTexts / 33 - 2},             // a second: about 30 frames
        {10, kTexts * 10 / 33 + 2, kTexts * 10 / 40 - 2},  // frames of 4 texts each
        {50, kTexts, kTexts},                              // slower than frames: every text
    };
    test::TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step_ms);
        SetUp();
        int64_t now = 1000;
        ui::set_frame_clock([&] { return now; });
        trace_reset_run();
        trace_open();
        ASSERT_EQ(trace_is_on(), 1);
        long during = -1;
        int stopped_at = -1;
        Application app;
        app.event = [&](Window, const Event& e) {
            if (e.type != E_CHAR) return;
            conn_status_open();
            now += 100;  // the window's first frame is long past
            const long before = headless::presents();
            for (int i = 0; i < kTexts; ++i) {
                now += c.step_ms;
                if (i == kStopAt) headless::feed_key(key_alt('c'));
                conn_status_line(1 + i % 3, strprintf("block %d", i));
                if (cancel_check(kCallerRxchar) != 0) stopped_at = i;
            }
            during = headless::presents() - before;
        };
        set_application(app);
        headless::feed_key('x');
        run_event_loop();

        EXPECT_LE(during, c.most);
        EXPECT_GE(during, c.least);
        EXPECT_EQ(stopped_at, kStopAt);
        for (int i = kTexts - 3; i < kTexts; ++i) EXPECT_TRUE(presented(strprintf("block %d", i))) << i;
        trace_close();
        const std::string trace = test::read_file(dir.file("Trace"));
        size_t from = 0;
        for (int i = 0; i < kTexts; ++i) {
            from = trace.find(strprintf("Status:block %d\r", i), from);
            ASSERT_NE(from, std::string::npos) << "block " << i;
        }
        TearDown();
    }
    trace_reset_run();
    ASSERT_EQ(chdir(cwd), 0);
}

// The line goes quiet right after a text the frame held back: the next stop
// check after the frame interval shows it, with no other change to carry it;
// a check that finds nothing new owes and writes nothing, so an idle wait
// is not woken at the frame rate.
TEST_F(Status, AHeldBackTextIsShownByTheFirstCheckAfterTheFrame) {
    int64_t now = 5000;
    ui::set_frame_clock([&] { return now; });
    conn_status_open();
    flush_events();
    EXPECT_FALSE(ui::frame_owed());
    const long quiet = headless::presents();
    now += 10;
    EXPECT_EQ(cancel_check(kCallerHostSync), 0);
    EXPECT_EQ(headless::presents(), quiet);
    EXPECT_FALSE(ui::frame_owed());

    now += 1000;
    conn_status_line(2, "first");  // shown at once: the last frame is old
    EXPECT_EQ(headless::presents(), quiet + 1);
    now += 10;
    conn_status_line(2, "held back");
    EXPECT_TRUE(ui::frame_owed());
    EXPECT_EQ(headless::presents(), quiet + 1);
    EXPECT_FALSE(presented("held back"));
    now += ui::kFrameIntervalMs;
    EXPECT_EQ(cancel_check(kCallerHostSync), 0);
    EXPECT_FALSE(ui::frame_owed());
    EXPECT_EQ(headless::presents(), quiet + 2);
    EXPECT_TRUE(presented("held back"));
}

}  // namespace
}  // namespace korvan
