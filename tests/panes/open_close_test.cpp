// Opening the panes, which opens both file systems and the link, and
// closing them: a failed opening leaves nothing open and the controlling
// window in charge; a closing returns the right pane to the peer, ends the
// link and writes the statistics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "conn/status.h"
#include "link/msg.h"
#include "panes/link_window.h"
#include "panes/panes_fixture.h"
#include "platform/ui/headless.h"
#include "resources/control_record.h"
#include "resources/strings.h"

namespace korvan::test {
namespace {

// The fixed part of a resource text, before its first conversion.
std::string leadOf(int id) {
    const std::string text = get_string(id);
    return text.substr(0, text.find('%'));
}

bool closedContext(const FsContext& fs) { return fs.flags == 0 && fs.path.empty() && fs.contents.empty(); }

enum class Failure { NoPeer, WrongPassword, NoDrive };

struct FailureCase {
    const char* what;
    Failure failure;
    int errorText;  // the error box's text: the PC's side, the link's or the peer's
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class FailedOpening : public PanesTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedOpening, LeavesBothContextsClosedAndTheControllingWindowInCharge) {
    const FailureCase& c = GetParam();
    writeFile(pc + "/A.TXT", "x");
    switch (c.failure) {
    case Failure::NoPeer: startWithoutPeer(); break;
    case Failure::WrongPassword: startPeer({"--password", "other"}); break;
    case Failure::NoDrive:
        ::setenv("KXDRIVES", ("C=" + dir_.file("gone")).c_str(), 1);
        startPeer();
        break;
    }
    const Window controlling = create_window_shown(Rect{24, 16, 112, 424}, "Control");
    ASSERT_NE(controlling, 0);
    EXPECT_FALSE(open_panes(controlling));
    EXPECT_EQ(panes_window(), 0);
    EXPECT_EQ(link_window(), 0);
    EXPECT_TRUE(closedContext(left_context()));
    EXPECT_TRUE(closedContext(right_context()));
    EXPECT_TRUE(closedContext(parked_peer_context()));
    EXPECT_EQ(theLink.link_state, kNoSession);
    EXPECT_FALSE(right_pane_on_pc());
    EXPECT_TRUE(is_window_enabled(controlling));
    EXPECT_EQ(Controlling_Window(), kControllingWindowId);
    ASSERT_FALSE(headless::errors().empty());
    EXPECT_EQ(headless::errors().front().rfind(leadOf(c.errorText), 0), 0u) << headless::errors().front();
    EXPECT_EQ(inLog(get_string(811)), 1u);
    EXPECT_EQ(inLog(get_string(809)), 0u);
    // Nothing is left half open: the next attempt runs in full.
    const size_t errors = headless::errors().size();
    EXPECT_FALSE(open_panes(controlling));
    EXPECT_GT(headless::errors().size(), errors);
    EXPECT_EQ(inLog(get_string(811)), 2u);
}

INSTANTIATE_TEST_SUITE_P(Causes, FailedOpening,
                         ::testing::Values(FailureCase{"NoPeerOnTheLine", Failure::NoPeer, 815},
                                           FailureCase{"WrongPassword", Failure::WrongPassword, 806},
                                           FailureCase{"NoDrive", Failure::NoDrive, 805}),
                         [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.what); });

enum class CloseBy { Button, CloseBoxCode, CloseBoxClick };

struct CloseCase {
    const char* what;
    CloseBy by;
    bool rightOnPc;  // the right pane shows a PC drive when the panes close
    bool localMode = false;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.what; }

class Closing : public PanesTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Closing, EndsTheLinkWritesTheStatisticsAndReturnsTheRightPane) {
    const CloseCase& c = GetParam();
    std::filesystem::create_directories(mac + "/Folder");
    startPeer();
    const Window controlling = create_window_shown(Rect{24, 16, 112, 424}, "Control");
    ASSERT_TRUE(open_panes(controlling, c.localMode));
    panes = panes_window();
    EXPECT_EQ(theLink.link_state, kSessionActive);
    EXPECT_EQ(Controlling_Window(), kFilePanesId);
    EXPECT_EQ(link_window(), 0);
    EXPECT_EQ(inLog(get_string(809)), 1u);
    if (c.rightOnPc) post_command(panes, kPanesRightOnPc);
    ASSERT_EQ(right_pane_on_pc(), c.rightOnPc || c.localMode);
    switch (c.by) {
    case CloseBy::Button: post_command(panes, kPanesClose); break;
    case CloseBy::CloseBoxCode: post_command(panes, DLG_CLOSE); break;
    case CloseBy::CloseBoxClick: {
        const int row = headless::find_row(get_string(851));
        ASSERT_GE(row, 0);
        int top = row;
        while (top > 0 && headless::find_in_row(top, "[\xFE]") < 0) --top;
        const int col = headless::find_in_row(top, "[\xFE]");
        ASSERT_GE(col, 0) << "no close box above the lists";
        headless::feed_click(col + 1, top);
        flush_events();
        break;
    }
    }
    EXPECT_EQ(panes_window(), 0);
    EXPECT_FALSE(window_exists(panes));
    EXPECT_FALSE(right_pane_on_pc());
    EXPECT_EQ(right_context().server, FsServer::Remote);
    EXPECT_TRUE(closedContext(right_context()));
    EXPECT_TRUE(closedContext(left_context()));
    EXPECT_TRUE(closedContext(parked_peer_context()));
    EXPECT_EQ(theLink.link_state, kNoSession);
    EXPECT_TRUE(is_window_enabled(controlling));
    EXPECT_EQ(Controlling_Window(), kControllingWindowId);
    auto peerItem = find_menu_item(1032), pcItem = find_menu_item(1033);
    ASSERT_TRUE(peerItem && pcItem);
    EXPECT_TRUE(peerItem->checked);
    EXPECT_FALSE(pcItem->checked);
    // The closing is logged, then the link's statistics.
    const std::string all = log();
    const size_t closed = all.find(get_string(810));
    ASSERT_NE(closed, std::string::npos) << all;
    EXPECT_EQ(inLog(get_string(810)), 1u);
    EXPECT_NE(all.find(get_string(521), closed), std::string::npos) << all;
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ways, Closing,
                         ::testing::Values(CloseCase{"CloseButton", CloseBy::Button, false},
                                           CloseCase{"CloseBox", CloseBy::CloseBoxCode, false},
                                           CloseCase{"ClickOnTheCloseBox", CloseBy::CloseBoxClick, false},
                                           CloseCase{"CloseButtonWithAPcDriveOnTheRight", CloseBy::Button, true},
                                           CloseCase{"CloseBoxWithAPcDriveOnTheRight", CloseBy::CloseBoxCode, true},
                                           CloseCase{"CloseButtonInLocalMode", CloseBy::Button, false, true}),
                         [](const ::testing::TestParamInfo<CloseCase>& p) { return std::string(p.param.what); });

TEST_F(PanesTest, OpeningAgainWhileOpenBringsTheWindowUpAndOpensNothing) {
    openPanes();
    const size_t opened = inLog(get_string(811));
    EXPECT_FALSE(open_panes(0));
    EXPECT_EQ(panes_window(), panes);
    EXPECT_EQ(inLog(get_string(811)), opened);
    EXPECT_EQ(theLink.link_state, kSessionActive);
    EXPECT_FALSE(left_context().path.empty());
}

// A peer that stops answering: the user gives up from the link window (Esc
// is its Stop), and a stop the user made is not reported back to them.
TEST_F(PanesTest, StopFromTheLinkWindowEndsTheOpeningQuietly) {
    startPeer({"--mute-at", "1"});
    headless::feed_key(K_ESC);
    EXPECT_FALSE(open_panes(0));
    EXPECT_EQ(headless::pending(), 0u);
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
    EXPECT_EQ(panes_window(), 0);
    EXPECT_EQ(link_window(), 0);
    EXPECT_EQ(theLink.link_windows_open, 0);
    EXPECT_TRUE(closedContext(left_context()));
    EXPECT_TRUE(closedContext(right_context()));
    EXPECT_EQ(theLink.link_state, kNoSession);
    EXPECT_EQ(Controlling_Window(), kControllingWindowId);
}

// The peer goes away while the panes are open: the request that finds out
// is reported, the peer's pane keeps nothing stale, and the panes still
// close down to nothing.
TEST_F(PanesTest, APeerThatGoesAwayLeavesThePanesClosable) {
    std::filesystem::create_directories(mac + "/Folder");
    writeFile(mac + "/file.txt", "x");
    openPanes();
    killPeer();
    toggle(kPanesRightList, "[ Folder ]");
    post_command(panes, kPanesRightOpen);
    ASSERT_FALSE(headless::errors().empty());
    // No answer in time is the link's failure, not the other side's.
    EXPECT_EQ(headless::errors().front().rfind(leadOf(815), 0), 0u) << headless::errors().front();
    // The right pane says the link is lost, not that an empty volume has no
    // room; the user was asked (here: no answer) to connect again or close.
    EXPECT_NE(get_item_text(panes, kPanesRightPath).find(get_string(816)), std::string::npos);
    EXPECT_EQ(get_item_text(panes, kPanesRightStatus).find("KB free"), std::string::npos);
    EXPECT_EQ(inLog(leadOf(817)), 1u);
    EXPECT_EQ(headless::dry_cancels(), 1);
    for (const std::string& line : lines(kPanesRightList)) {
        const FsEntry* found = findEntryByName(right_context().contents, read_list_line(line).name);
        if (is_file_line(line) || read_list_line(line).kind == LineKind::Folder) {
            EXPECT_NE(found, nullptr) << "a line without its entry: " << line;
        }
    }
    // Open again on what is left does no harm.
    post_command(panes, kPanesRightOpen);
    toggle(kPanesLeftList, get_string(851));
    post_command(panes, kPanesLeftOpen);
    post_command(panes, kPanesClose);
    EXPECT_EQ(panes_window(), 0);
    EXPECT_TRUE(closedContext(left_context()));
    EXPECT_TRUE(closedContext(right_context()));
    EXPECT_EQ(theLink.link_state, kNoSession);
    EXPECT_EQ(Controlling_Window(), kControllingWindowId);
    EXPECT_EQ(inLog(get_string(810)), 1u);
}

// The link window shown while a cable link opens: its Stop and its close
// box ask the link's waits to give up, on behalf of the controlling window.
TEST_F(PanesTest, LinkWindowAsksTheLinkToStop) {
    theStopRequest.request(kStopRequested, 0);
    link_window_open();
    const Window w = link_window();
    ASSERT_NE(w, 0);
    EXPECT_EQ(theStopRequest.general_Status, kNoStop);
    EXPECT_EQ(theLink.link_windows_open, 1);
    // While it is up the panes do not open: it comes to the top.
    EXPECT_FALSE(open_panes(0));
    EXPECT_EQ(inLog(get_string(811)), 0u);

    post_command(w, DLG_OK);
    EXPECT_EQ(headless::beeps(), 1);
    EXPECT_EQ(theStopRequest.general_Status, kNoStop);
    post_command(w, kLinkWindowStop);
    EXPECT_EQ(theStopRequest.general_Status, kStopRequested);
    EXPECT_EQ(theStopRequest.status_setter, kControllingWindowId);
    EXPECT_EQ(link_window(), w);

    theStopRequest.reset();
    post_command(w, DLG_CLOSE);
    EXPECT_EQ(theStopRequest.general_Status, kWindowClosed);
    EXPECT_EQ(theStopRequest.status_setter, kControllingWindowId);
    EXPECT_EQ(link_window(), 0);
    EXPECT_FALSE(window_exists(w));
    EXPECT_EQ(theLink.link_windows_open, 0);
    // Closing it again changes nothing.
    link_window_close();
    EXPECT_EQ(theLink.link_windows_open, 0);
}

}  // namespace
}  // namespace korvan::test
