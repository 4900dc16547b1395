// Walking the drives and volumes, re-reading the target folder after a
// transfer, the window's title and keys, and how errors of either side are
// reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "panes/panes_fixture.h"
#include "platform/ui/headless.h"
#include "resources/helpers.h"
#include "resources/strings.h"

namespace korvan::test {
namespace {

using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

TEST_F(PanesTest, NextDriveAndNextDiskGoRoundTheDrivesAndTheVolumes) {
    const std::string second = dir_.file("pcd"), volume2 = dir_.file("mac2");
    std::filesystem::create_directories(second);
    std::filesystem::create_directories(volume2);
    writeFile(pc + "/ON.C", "x");
    writeFile(second + "/ON.D", "x");
    writeFile(mac + "/first", "x");
    writeFile(volume2 + "/second", "x");
    ::setenv("KXDRIVES", ("C=" + pc + ";D=" + second).c_str(), 1);
    startPeer({"--volume", "Other=" + volume2});
    ASSERT_TRUE(open_panes(0));
    panes = panes_window();
    ASSERT_EQ(pathNames(left_context()), Names{"C:"});
    ASSERT_EQ(pathNames(right_context()), Names{"Mac"});

    post_command(panes, kPanesLeftNext);
    EXPECT_EQ(pathNames(left_context()), Names{"D:"});
    EXPECT_EQ(lines(kPanesLeftList), (Lines{get_string(851), get_string(852), " ON.D"}));
    EXPECT_EQ(itemText(kPanesLeftPath), "D:");
    post_command(panes, kPanesLeftNext);
    EXPECT_EQ(pathNames(left_context()), Names{"C:"});
    EXPECT_EQ(lines(kPanesLeftList), (Lines{get_string(851), get_string(852), " ON.C"}));

    post_command(panes, kPanesRightNext);
    EXPECT_EQ(pathNames(right_context()), Names{"Other"});
    EXPECT_EQ(lines(kPanesRightList), (Lines{get_string(861), get_string(862), " second"}));
    EXPECT_EQ(itemText(kPanesRightPath), "Other:");
    // The free space under the target pane is the new volume's.
    EXPECT_EQ(itemText(kPanesRightStatus), trimmed(free_space_text(right_context().path.first()->size)));
    post_command(panes, kPanesRightNext);
    EXPECT_EQ(pathNames(right_context()), Names{"Mac"});
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
}

// A click on a button leaves the keyboard on a list, so that the arrows and
// Enter work at once: the pane the button belongs to, or the source pane.
TEST_F(PanesTest, ButtonsHandTheKeyboardBackToAList) {
    panes = openPanes();
    ASSERT_NE(panes, 0);
    theSettings.direction = 1;
    post_command(panes, kPanesSettingsChanged);
    const struct {
        int button;
        int list;
    } cases[] = {
        {kPanesLeftNext, kPanesLeftList},   {kPanesRightNext, kPanesRightList}, {kPanesLeftOpen, kPanesLeftList},
        {kPanesRightOpen, kPanesRightList}, {kPanesRebuild, kPanesLeftList},    {kPanesFormats, kPanesLeftList},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(set_focus(panes, kPanesClose));
        post_command(panes, c.button);
        EXPECT_EQ(get_focus(panes), c.list) << "button " << c.button;
    }
}

// After a transfer the status window asks for the target folder to be read
// again; only the target pane's refresh option makes it so.
struct RereadCase {
    const char* what;
    int16_t direction;
    int16_t refreshLeft, refreshRight;
    bool leftReread, rightReread;
};

void PrintTo(const RereadCase& c, std::ostream* os) { *os << c.what; }

class RereadAfterTransfer : public PanesTest, public ::testing::WithParamInterface<RereadCase> {};

TEST_P(RereadAfterTransfer, ReadsTheTargetFolderWhenItsOptionIsOn) {
    const RereadCase& c = GetParam();
    openPanes();
    theSettings.direction = c.direction;
    theSettings.refresh_left = c.refreshLeft;
    theSettings.refresh_right = c.refreshRight;
    post_command(panes, kPanesSettingsChanged);
    writeFile(pc + "/NEW.TXT", "x");
    writeFile(mac + "/new.txt", "x");
    post_command(panes, kPanesRefreshTarget);
    const Lines left = lines(kPanesLeftList), right = lines(kPanesRightList);
    EXPECT_EQ(std::find(left.begin(), left.end(), " NEW.TXT") != left.end(), c.leftReread);
    EXPECT_EQ(std::find(right.begin(), right.end(), " new.txt") != right.end(), c.rightReread);
}

INSTANTIATE_TEST_SUITE_P(Options, RereadAfterTransfer,
                         ::testing::Values(RereadCase{"SentWithRefresh", 1, 1, 1, false, true},
                                           RereadCase{"SentWithoutRefresh", 1, 1, 0, false, false},
                                           RereadCase{"ReceivedWithRefresh", 0, 1, 1, true, false},
                                           RereadCase{"ReceivedWithoutRefresh", 0, 0, 1, false, false}),
                         [](const ::testing::TestParamInfo<RereadCase>& p) { return std::string(p.param.what); });

// The title names the direction and what the right pane shows.
bool titleShows(int direction) {
    const std::string title = format_resource(get_string(800), {get_string(750 + direction)});
    return headless::find_row(title) >= 0;
}

TEST_F(PanesTest, TitleFollowsTheDirectionAndTheRightPane) {
    openPanes();
    flush_events();
    EXPECT_TRUE(titleShows(2));
    theSettings.direction = kRightToLeft;
    post_command(panes, kPanesSettingsChanged);
    flush_events();
    EXPECT_TRUE(titleShows(1));
    post_command(panes, kPanesRightOnPc);
    flush_events();
    EXPECT_TRUE(titleShows(3));
    theSettings.direction = kLeftToRight;
    post_command(panes, kPanesSettingsChanged);
    flush_events();
    EXPECT_TRUE(titleShows(4));
    post_command(panes, kPanesRightOnPeer);
    flush_events();
    EXPECT_TRUE(titleShows(2));
}

TEST_F(PanesTest, F1OpensTheHelpAndOtherKeysBeep) {
    openPanes();
    headless::feed_key(K_F1);
    flush_events();
    EXPECT_EQ(headless::help_shown().size(), 1u);
    EXPECT_EQ(headless::beeps(), 0);
    headless::feed_key('q');
    headless::feed_key(key_f(9));
    // The trace options want Shift as well.
    headless::feed_key(20, false, true);
    flush_events();
    EXPECT_EQ(headless::beeps(), 3);
    EXPECT_NE(panes_window(), 0);
    // With Shift the trace options open: a modal dialog that, with no key
    // left for it, the headless toolkit cancels.
    const int cancels = headless::dry_cancels();
    headless::feed_key(20, true, true);
    flush_events();
    EXPECT_EQ(headless::dry_cancels(), cancels + 1);
    EXPECT_EQ(headless::beeps(), 3);
}

// A folder that went away on either side since it was listed.
TEST_F(PanesTest, ErrorsOfThePeerAreShownAndLogged) {
    std::filesystem::create_directories(mac + "/Gone");
    openPanes();
    std::filesystem::remove(mac + "/Gone");
    toggle(kPanesRightList, "[ Gone ]");
    post_command(panes, kPanesRightOpen);
    ASSERT_EQ(headless::errors().size(), 1u);
    const std::string shown = headless::errors().front();
    const std::string lead = get_string(806).substr(0, get_string(806).find('%'));
    EXPECT_EQ(shown.rfind(lead, 0), 0u) << shown;
    EXPECT_EQ(inLog(shown), 1u);
    EXPECT_GE(headless::beeps(), 1);
    // The session goes on.
    EXPECT_NE(panes_window(), 0);
    post_command(panes, kPanesRightNext);
    EXPECT_EQ(pathNames(right_context()), Names{"Mac"});
    EXPECT_EQ(headless::errors().size(), 1u);
}

TEST_F(PanesTest, ErrorsOfThePcAreShownAndLoggedAndThePaneStaysWhereItWas) {
    std::filesystem::create_directories(pc + "/GONE");
    writeFile(pc + "/A.TXT", "x");
    openPanes();
    std::filesystem::remove(pc + "/GONE");
    toggle(kPanesLeftList, "[ GONE ]");
    post_command(panes, kPanesLeftOpen);
    ASSERT_EQ(headless::errors().size(), 1u);
    const std::string shown = headless::errors().front();
    const std::string lead = get_string(805).substr(0, get_string(805).find('%'));
    EXPECT_EQ(shown.rfind(lead, 0), 0u) << shown;
    EXPECT_EQ(inLog(shown), 1u);
    EXPECT_EQ(headless::beeps(), 1);
    EXPECT_EQ(pathNames(left_context()), Names{"C:"});
    EXPECT_EQ(lines(kPanesLeftList), (Lines{get_string(851), get_string(852), " A.TXT"}));
}

}  // namespace
}  // namespace korvan::test
