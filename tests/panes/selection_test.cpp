// The selection rules of the two lists and the ways a folder line opens:
// one folder line or any number of file lines in a pane, files only in the
// source pane, single and double clicks, the Open buttons, Enter, and the
// fixed lines at the top of each list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "panes/panes_fixture.h"
#include "platform/ui/headless.h"
#include "resources/strings.h"

namespace korvan::test {
namespace {

using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

class Selection : public PanesTest {
protected:
    void SetUp() override {
        PanesTest::SetUp();
        for (const char* folder : {"ALPHA/DEEP", "BETA"}) std::filesystem::create_directories(pc + "/" + folder);
        for (const char* file : {"A.TXT", "B.TXT", "ALPHA/INNER.TXT"}) writeFile(pc + "/" + file, "x");
        for (const char* folder : {"Letters/Old", "Sheets"}) std::filesystem::create_directories(mac + "/" + folder);
        for (const char* file : {"one.txt", "two.txt", "Letters/Dear.txt"}) writeFile(mac + "/" + file, "x");
    }
};

TEST_F(Selection, AFolderLineReplacesThePanesFilesAndTheFolderBeforeIt) {
    openPanes();
    toggle(kPanesLeftList, " A.TXT");
    toggle(kPanesLeftList, " B.TXT");
    EXPECT_EQ(selected(kPanesLeftList), (Lines{" A.TXT", " B.TXT"}));
    toggle(kPanesLeftList, "[ ALPHA ]");
    EXPECT_EQ(selected(kPanesLeftList), Lines{"[ ALPHA ]"});
    toggle(kPanesLeftList, "[ BETA ]");
    EXPECT_EQ(selected(kPanesLeftList), Lines{"[ BETA ]"});
    // A file line in turn replaces the folder line.
    toggle(kPanesLeftList, " B.TXT");
    EXPECT_EQ(selected(kPanesLeftList), Lines{" B.TXT"});
    // The fixed lines are folder lines as well.
    toggle(kPanesLeftList, get_string(852));
    EXPECT_EQ(selected(kPanesLeftList), Lines{get_string(852)});
    // Nothing opened on the way.
    EXPECT_EQ(pathNames(left_context()), Names{"C:"});
    // The target pane takes a folder line too, and the same rule.
    toggle(kPanesRightList, "[ Letters ]");
    toggle(kPanesRightList, "[ Sheets ]");
    EXPECT_EQ(selected(kPanesRightList), Lines{"[ Sheets ]"});
    EXPECT_EQ(headless::beeps(), 0);
}

TEST_F(Selection, FilesOfTheTargetPaneAreRefusedWithABeepUntilTheDirectionTurns) {
    openPanes();
    toggle(kPanesRightList, " one.txt");
    EXPECT_TRUE(selected(kPanesRightList).empty());
    EXPECT_EQ(headless::beeps(), 1);
    toggle(kPanesLeftList, " A.TXT");
    EXPECT_EQ(selected(kPanesLeftList), Lines{" A.TXT"});
    EXPECT_EQ(headless::beeps(), 1);

    theSettings.direction = kRightToLeft;
    post_command(panes, kPanesSettingsChanged);
    toggle(kPanesRightList, " one.txt");
    toggle(kPanesRightList, " two.txt");
    EXPECT_EQ(selected(kPanesRightList), (Lines{" one.txt", " two.txt"}));
    toggle(kPanesLeftList, " B.TXT");
    EXPECT_TRUE(selected(kPanesLeftList).empty());
    EXPECT_EQ(headless::beeps(), 2);
}

// A click on a folder line, by the open mode and the kind of click.
struct ClickCase {
    const char* what;
    int16_t openMode;
    bool doubleClick;
    bool opens;
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.what; }

class ClickOnAFolder : public Selection, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickOnAFolder, OpensItOnlyWhereTheOpenModeSays) {
    const ClickCase& c = GetParam();
    startPeer();
    theSettings.open_mode = c.openMode;
    ASSERT_TRUE(open_panes(0));
    panes = panes_window();
    click(kPanesLeftList, "[ ALPHA ]", c.doubleClick);
    click(kPanesRightList, "[ Letters ]", c.doubleClick);
    if (c.opens) {
        EXPECT_EQ(pathNames(left_context()), (Names{"C:", "ALPHA"}));
        EXPECT_EQ(pathNames(right_context()), (Names{"Mac", "Letters"}));
        EXPECT_EQ(itemText(kPanesLeftPath), "C:\\ALPHA");
        EXPECT_EQ(itemText(kPanesRightPath), "Mac:\\Letters");
        EXPECT_EQ(lines(kPanesLeftList), (Lines{get_string(851), get_string(852), "[ DEEP ]", " INNER.TXT"}));
        EXPECT_EQ(lines(kPanesRightList), (Lines{get_string(861), get_string(862), "[ Old ]", " Dear.txt"}));
        EXPECT_TRUE(selected(kPanesLeftList).empty());
    } else {
        EXPECT_EQ(pathNames(left_context()), Names{"C:"});
        EXPECT_EQ(pathNames(right_context()), Names{"Mac"});
        EXPECT_EQ(selected(kPanesLeftList), Lines{"[ ALPHA ]"});
        EXPECT_EQ(selected(kPanesRightList), Lines{"[ Letters ]"});
        // The Open buttons open the selected folder lines.
        post_command(panes, kPanesLeftOpen);
        post_command(panes, kPanesRightOpen);
        EXPECT_EQ(pathNames(left_context()), (Names{"C:", "ALPHA"}));
        EXPECT_EQ(pathNames(right_context()), (Names{"Mac", "Letters"}));
    }
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Modes, ClickOnAFolder,
                         ::testing::Values(ClickCase{"SingleClick", kOpenDoubleClick, false, false},
                                           ClickCase{"DoubleClick", kOpenDoubleClick, true, true},
                                           ClickCase{"SingleClickInSingleClickMode", kOpenSingleClick, false, true},
                                           ClickCase{"DoubleClickInSingleClickMode", kOpenSingleClick, true, true}),
                         [](const ::testing::TestParamInfo<ClickCase>& p) { return std::string(p.param.what); });

TEST_F(Selection, ADoubleClickOpensAFolderLineThatWasSelectedAlready) {
    openPanes();
    click(kPanesLeftList, "[ BETA ]");
    ASSERT_EQ(selected(kPanesLeftList), Lines{"[ BETA ]"});
    click(kPanesLeftList, "[ BETA ]", true);
    EXPECT_EQ(pathNames(left_context()), (Names{"C:", "BETA"}));
}

TEST_F(Selection, OpenWithAFileLineSelectedStaysPut) {
    openPanes();
    toggle(kPanesLeftList, " A.TXT");
    post_command(panes, kPanesLeftOpen);
    EXPECT_EQ(pathNames(left_context()), Names{"C:"});
    EXPECT_EQ(selected(kPanesLeftList), Lines{" A.TXT"});
    // And with nothing selected.
    post_command(panes, kPanesRightOpen);
    EXPECT_EQ(pathNames(right_context()), Names{"Mac"});
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
}

TEST_F(Selection, EnterOpensTheFolderLineUnderTheCursor) {
    openPanes();
    ASSERT_EQ(get_focus(panes), kPanesLeftList);
    lbox_set_cursor(panes, kPanesLeftList, lineOf(kPanesLeftList, " A.TXT"));
    headless::feed_key(K_ENTER);
    flush_events();
    EXPECT_EQ(pathNames(left_context()), Names{"C:"});
    lbox_set_cursor(panes, kPanesLeftList, lineOf(kPanesLeftList, "[ ALPHA ]"));
    headless::feed_key(K_ENTER);
    flush_events();
    EXPECT_EQ(pathNames(left_context()), (Names{"C:", "ALPHA"}));
    EXPECT_EQ(itemText(kPanesLeftPath), "C:\\ALPHA");
    // Tab goes to the other pane, where Enter works the same.
    headless::feed_key(K_TAB);
    flush_events();
    ASSERT_EQ(get_focus(panes), kPanesRightList);
    lbox_set_cursor(panes, kPanesRightList, lineOf(kPanesRightList, "[ Sheets ]"));
    headless::feed_key(K_ENTER);
    flush_events();
    EXPECT_EQ(pathNames(right_context()), (Names{"Mac", "Sheets"}));
    EXPECT_EQ(headless::beeps(), 0);
}

// Ins marks the line under the cursor and walks on; Space marks it in place.
TEST_F(Selection, InsAndSpaceMarkLinesUnderTheRulesAsClicksDo) {
    openPanes();
    lbox_set_cursor(panes, kPanesLeftList, lineOf(kPanesLeftList, " A.TXT"));
    headless::feed_key(K_INS);
    headless::feed_key(K_INS);
    flush_events();
    EXPECT_EQ(selected(kPanesLeftList), (Lines{" A.TXT", " B.TXT"}));
    EXPECT_EQ(itemText(kPanesLeftStatus), trimmed(selection_summary(2, 2)));
    lbox_set_cursor(panes, kPanesLeftList, lineOf(kPanesLeftList, "[ BETA ]"));
    headless::feed_key(' ');
    flush_events();
    EXPECT_EQ(selected(kPanesLeftList), Lines{"[ BETA ]"});
    EXPECT_EQ(itemText(kPanesLeftStatus), "");
    // In the target pane a file is refused by key too.
    headless::feed_key(K_TAB);
    lbox_set_cursor(panes, kPanesRightList, lineOf(kPanesRightList, " one.txt"));
    headless::feed_key(' ');
    flush_events();
    EXPECT_TRUE(selected(kPanesRightList).empty());
    EXPECT_EQ(headless::beeps(), 1);
}

// Esc is no command of the panes (it pressed Rebuild once, and every mark
// went); the Select menu's three commands mark, unmark and invert the
// source pane's files, never a folder line, and leave the cursor alone.
TEST_F(Selection, EscKeepsTheMarksAndTheSelectMenuMarksUnmarksAndInverts) {
    writeFile(pc + "/C.TXT", "x");
    openPanes();
    toggle(kPanesLeftList, " A.TXT");
    toggle(kPanesLeftList, " C.TXT");
    const int cursor = lineOf(kPanesLeftList, " B.TXT");
    lbox_set_cursor(panes, kPanesLeftList, cursor);
    headless::feed_key(K_ESC);
    flush_events();
    EXPECT_EQ(selected(kPanesLeftList), (Lines{" A.TXT", " C.TXT"}));
    EXPECT_EQ(lbox_get_cursor(panes, kPanesLeftList), cursor);
    EXPECT_EQ(panes_window(), panes);

    struct Step {
        int command;
        Lines marked;
    };
    const Step steps[] = {
        {kPanesInvertSelection, {" B.TXT"}},
        {kPanesSelectAll, {" A.TXT", " B.TXT", " C.TXT"}},
        {kPanesUnselectAll, {}},
        {kPanesInvertSelection, {" A.TXT", " B.TXT", " C.TXT"}},
    };
    for (const Step& step : steps) {
        post_command(panes, step.command);
        EXPECT_EQ(selected(kPanesLeftList), step.marked) << step.command;
        EXPECT_EQ(lbox_get_cursor(panes, kPanesLeftList), cursor) << step.command;
    }
    // A folder line selected before inverting is no file to mark.
    post_command(panes, kPanesUnselectAll);
    toggle(kPanesLeftList, "[ BETA ]");
    post_command(panes, kPanesInvertSelection);
    EXPECT_EQ(selected(kPanesLeftList), (Lines{" A.TXT", " B.TXT", " C.TXT"}));
}

// The fixed lines: the parent goes up one folder and does nothing at the
// top; the root line goes to the drive's (or volume's) first folder.
TEST_F(Selection, FixedLinesLeadToTheParentAndTheRoot) {
    openPanes();
    const Lines atTop = lines(kPanesLeftList);
    toggle(kPanesLeftList, get_string(852));
    post_command(panes, kPanesLeftOpen);
    EXPECT_EQ(pathNames(left_context()), Names{"C:"});
    EXPECT_EQ(lines(kPanesLeftList), atTop);
    EXPECT_TRUE(selected(kPanesLeftList).empty());

    toggle(kPanesLeftList, "[ ALPHA ]");
    post_command(panes, kPanesLeftOpen);
    toggle(kPanesLeftList, "[ DEEP ]");
    post_command(panes, kPanesLeftOpen);
    ASSERT_EQ(pathNames(left_context()), (Names{"C:", "ALPHA", "DEEP"}));
    toggle(kPanesLeftList, get_string(852));
    post_command(panes, kPanesLeftOpen);
    EXPECT_EQ(pathNames(left_context()), (Names{"C:", "ALPHA"}));
    EXPECT_EQ(lines(kPanesLeftList), (Lines{get_string(851), get_string(852), "[ DEEP ]", " INNER.TXT"}));
    toggle(kPanesLeftList, "[ DEEP ]");
    post_command(panes, kPanesLeftOpen);
    toggle(kPanesLeftList, get_string(851));
    post_command(panes, kPanesLeftOpen);
    EXPECT_EQ(pathNames(left_context()), Names{"C:"});
    EXPECT_EQ(lines(kPanesLeftList), atTop);

    // The same on the peer's volume.
    const Lines volumeTop = lines(kPanesRightList);
    toggle(kPanesRightList, get_string(862));
    post_command(panes, kPanesRightOpen);
    EXPECT_EQ(pathNames(right_context()), Names{"Mac"});
    toggle(kPanesRightList, "[ Letters ]");
    post_command(panes, kPanesRightOpen);
    toggle(kPanesRightList, "[ Old ]");
    post_command(panes, kPanesRightOpen);
    ASSERT_EQ(pathNames(right_context()), (Names{"Mac", "Letters", "Old"}));
    EXPECT_EQ(itemText(kPanesRightPath), "Mac:\\Letters\\Old");
    toggle(kPanesRightList, get_string(861));
    post_command(panes, kPanesRightOpen);
    EXPECT_EQ(pathNames(right_context()), Names{"Mac"});
    EXPECT_EQ(lines(kPanesRightList), volumeTop);
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvan::test
