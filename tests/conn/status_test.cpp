// Stop requests: the status window's buttons and close box, their
// consumption by cancel_check, and the host-mode stop confirmation.
#include <gtest/gtest.h>

#include "conn/settings.h"
#include "conn/status.h"
#include "link/msg.h"
#include "platform/ui/headless.h"
#include "platform/ui/toolkit.h"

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

class Status : public ::testing::Test {
protected:
    void SetUp() override {
        headless::reset();
        ASSERT_EQ(define_dialog(281, kStatusLayout), "");
        ASSERT_EQ(define_dialog(276, kConfirmLayout), "");
        theStopRequest.reset();
        theLink.reset();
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

}  // namespace
}  // namespace korvan
