// What the two lists show: the fixed lines, folders before files, each
// sorted without regard to case, the files a format hides, select all, and
// a transfer of folders alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "panes/panes_fixture.h"
#include "platform/ui/headless.h"
#include "resources/helpers.h"
#include "resources/strings.h"
#include "xfer/transfer_dialogs.h"

namespace korvan::test {
namespace {

using Lines = std::vector<std::string>;

// The summary of `count` files of `kilobytes` as the panes' text gives it.
std::string summaryOf(long count, long kilobytes) { return format_resource(get_string(801), {count, kilobytes}); }
std::string summaryInBytes(long count, long bytes) { return format_resource(get_string(822), {count, bytes}); }

TEST_F(PanesTest, ListsShowFoldersThenFilesEachSortedWithoutRegardToCase) {
    for (const char* folder : {"beta", "Alpha", "Gamma"}) std::filesystem::create_directories(mac + "/" + folder);
    for (const char* file : {"zeta.txt", "Apple.txt", "mango.txt", "Banana.txt"}) writeFile(mac + "/" + file, "x");
    for (const char* folder : {"BETA", "ALPHA"}) std::filesystem::create_directories(pc + "/" + folder);
    for (const char* file : {"ZED.TXT", "ABC.TXT", "MID.TXT"}) writeFile(pc + "/" + file, "x");
    openPanes();
    EXPECT_EQ(lines(kPanesRightList), (Lines{get_string(861), get_string(862), "[ Alpha ]", "[ beta ]", "[ Gamma ]",
                                             " Apple.txt", " Banana.txt", " mango.txt", " zeta.txt"}));
    EXPECT_EQ(lines(kPanesLeftList),
              (Lines{get_string(851), get_string(852), "[ ALPHA ]", "[ BETA ]", " ABC.TXT", " MID.TXT", " ZED.TXT"}));
    EXPECT_TRUE(selected(kPanesLeftList).empty());
    EXPECT_TRUE(selected(kPanesRightList).empty());
    EXPECT_EQ(left_context().contentsCursor, left_context().contents.first());
    EXPECT_EQ(right_context().contentsCursor, right_context().contents.first());
    EXPECT_EQ(itemText(kPanesLeftPath), "C:");
    EXPECT_EQ(itemText(kPanesRightPath), "Mac:");
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
}

// Names equal but for case: a later entry of the listing goes before an
// earlier one.
TEST_F(PanesTest, NamesEqualButForCaseListTheLaterEntryFirst) {
    for (const char* file : {"readme", "README", "ReadMe"}) writeFile(mac + "/" + file, "x");
    writeFile(mac + "/aaa", "x");
    writeFile(mac + "/zzz", "x");
    openPanes();
    Lines expected = {get_string(861), get_string(862), " aaa"};
    std::vector<std::string> listed;
    for (const FsEntry& e : right_context().contents)
        if (e.name != "aaa" && e.name != "zzz") listed.push_back(fileLine(e.name));
    ASSERT_EQ(listed.size(), 3u);
    expected.insert(expected.end(), listed.rbegin(), listed.rend());
    expected.emplace_back(" zzz");
    EXPECT_EQ(lines(kPanesRightList), expected);
}

// Under a format whose list leaves files out, the pane shows them only with
// the show-all-files option; a change of the option rebuilds that list.
TEST_F(PanesTest, FormatsHideFilesUntilAllFilesAreShown) {
    for (const char* file : {"NOTES.TXT", "PROG.EXE", "LIB.OBJ"}) writeFile(pc + "/" + file, "x");
    for (const char* file : {"sheet.txt", "photo.tif", "data.bin"}) writeFile(mac + "/" + file, "x");
    startPeer();
    // Excel on the Macintosh lists its text files only.
    theSettings.right_format = 13;
    panes = open_panes(0) ? panes_window() : 0;
    ASSERT_NE(panes, 0);
    EXPECT_EQ(lines(kPanesLeftList), (Lines{get_string(851), get_string(852), " NOTES.TXT"}));
    EXPECT_EQ(lines(kPanesRightList), (Lines{get_string(861), get_string(862), " sheet.txt"}));

    theSettings.left_all_files = 1;
    post_command(panes, kPanesSettingsChanged);
    EXPECT_EQ(lines(kPanesLeftList), (Lines{get_string(851), get_string(852), " LIB.OBJ", " NOTES.TXT", " PROG.EXE"}));
    EXPECT_EQ(lines(kPanesRightList), (Lines{get_string(861), get_string(862), " sheet.txt"}));

    // A new copy of the settings alone changes nothing on the screen; the
    // lists follow it once they are rebuilt.
    theSettings.right_all_files = 1;
    post_command(panes, kPanesNewSettings);
    EXPECT_EQ(lines(kPanesRightList), (Lines{get_string(861), get_string(862), " sheet.txt"}));
    post_command(panes, kPanesSettingsChanged);
    EXPECT_EQ(lines(kPanesRightList), (Lines{get_string(861), get_string(862), " sheet.txt"}));
    post_command(panes, kPanesRebuildLists);
    EXPECT_EQ(lines(kPanesRightList),
              (Lines{get_string(861), get_string(862), " data.bin", " photo.tif", " sheet.txt"}));

    // Text on the Macintosh leaves out pictures, not other files.
    theSettings.right_all_files = 0;
    theSettings.right_format = 41;
    post_command(panes, kPanesSettingsChanged);
    EXPECT_EQ(lines(kPanesRightList), (Lines{get_string(861), get_string(862), " data.bin", " sheet.txt"}));
}

struct SelectAllCase {
    const char* what;
    int16_t direction;
    int source, target;
};

class SelectAll : public PanesTest, public ::testing::WithParamInterface<SelectAllCase> {};

TEST_P(SelectAll, SelectsExactlyTheFileLinesOfTheSourcePane) {
    const SelectAllCase& c = GetParam();
    std::filesystem::create_directories(pc + "/SUB");
    std::filesystem::create_directories(mac + "/Folder");
    for (const char* file : {"ONE.TXT", "TWO.TXT"}) writeFile(pc + "/" + file, "x");
    for (const char* file : {"one.txt", "two.txt"}) writeFile(mac + "/" + file, "x");
    openPanes();
    theSettings.direction = c.direction;
    post_command(panes, kPanesSettingsChanged);
    // A folder line picked first gives way.
    toggle(c.source, c.source == kPanesLeftList ? "[ SUB ]" : "[ Folder ]");
    post_command(panes, kPanesSelectAll);
    Lines files;
    for (const std::string& l : lines(c.source))
        if (is_file_line(l)) files.push_back(l);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(selected(c.source), files);
    EXPECT_TRUE(selected(c.target).empty());
    // The selection counts as the source's files.
    EXPECT_EQ(itemText(c.source == kPanesLeftList ? kPanesLeftStatus : kPanesRightStatus),
              trimmed(selection_summary(2, 2)));
}

INSTANTIATE_TEST_SUITE_P(Directions, SelectAll,
                         ::testing::Values(SelectAllCase{"LeftToRight", 1, kPanesLeftList, kPanesRightList},
                                           SelectAllCase{"RightToLeft", 0, kPanesRightList, kPanesLeftList}),
                         [](const ::testing::TestParamInfo<SelectAllCase>& p) { return std::string(p.param.what); });

TEST_F(PanesTest, TransferOfFoldersAloneIsRefusedWithoutAStatusWindow) {
    std::filesystem::create_directories(pc + "/SUB");
    writeFile(pc + "/ONE.TXT", "x");
    openPanes();
    toggle(kPanesLeftList, "[ SUB ]");
    ASSERT_EQ(selected(kPanesLeftList), Lines{"[ SUB ]"});
    const int beeps = headless::beeps();
    post_command(panes, kPanesTransfer);
    ASSERT_FALSE(headless::errors().empty());
    EXPECT_EQ(headless::errors().back(), get_string(804));
    EXPECT_EQ(headless::beeps(), beeps + 1);
    EXPECT_EQ(xfer_status_window(), 0);
    EXPECT_TRUE(is_window_enabled(panes));
    // Nothing selected at all is the same.
    toggle(kPanesLeftList, "[ SUB ]");
    post_command(panes, kPanesTransfer);
    EXPECT_EQ(headless::errors().size(), 2u);
    EXPECT_EQ(xfer_status_window(), 0);
}

// A file line carries its size after a tab, and on the PC its date; the
// Macintosh's listing has no date to show.
TEST_F(PanesTest, FileLinesCarryTheirSizeAndThePcsTheirDate) {
    writeFile(pc + "/DATED.TXT", std::string(1234, 'd'));
    const int64_t written = 1'700'000'000;
    const timespec times[2] = {{written, 0}, {written, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (pc + "/DATED.TXT").c_str(), times, 0), 0);
    writeFile(mac + "/Sized", std::string(150'000, 's'));
    openPanes();
    const int pcLine = lineOf(kPanesLeftList, " DATED.TXT");
    EXPECT_EQ(lbox_get_elt(panes, kPanesLeftList, pcLine), " DATED.TXT\t1234  " + date_text(written));
    const int macLine = lineOf(kPanesRightList, " Sized");
    EXPECT_EQ(lbox_get_elt(panes, kPanesRightList, macLine), " Sized\t146K");
}

// The source pane's status line sums its selected files; the target's shows
// its drive's free space; the direction decides which is which.
TEST_F(PanesTest, StatusLinesFollowTheSelectionAndTheDirection) {
    writeFile(pc + "/EMPTY1", "");
    writeFile(pc + "/EMPTY2", "");
    writeFile(pc + "/HALF", std::string(512, 'h'));
    writeFile(pc + "/BIG", std::string(3100, 'b'));
    std::filesystem::create_directories(pc + "/SUB");
    writeFile(mac + "/small", std::string(100, 's'));
    openPanes();
    const std::string peerFree = trimmed(free_space_text(right_context().path.first()->size));
    EXPECT_EQ(itemText(kPanesLeftStatus), "");
    EXPECT_EQ(itemText(kPanesRightStatus), peerFree);

    toggle(kPanesLeftList, " EMPTY1");
    toggle(kPanesLeftList, " EMPTY2");
    EXPECT_EQ(itemText(kPanesLeftStatus), summaryInBytes(2, 0));
    toggle(kPanesLeftList, " HALF");
    EXPECT_EQ(itemText(kPanesLeftStatus), trimmed(summaryOf(3, 1)));
    toggle(kPanesLeftList, " BIG");
    EXPECT_EQ(itemText(kPanesLeftStatus), trimmed(summaryOf(4, 4)));
    EXPECT_EQ(itemText(kPanesRightStatus), peerFree);
    // A folder line counts nothing.
    toggle(kPanesLeftList, "[ SUB ]");
    EXPECT_EQ(itemText(kPanesLeftStatus), "");

    theSettings.direction = 0;
    post_command(panes, kPanesSettingsChanged);
    // The PC drive's own free space, however large: other programs write
    // to the disk meanwhile, so it is compared within a slack.
    const std::string shown = itemText(kPanesLeftStatus);
    const uint64_t disk = std::filesystem::space(pc).available / 1024;
    const uint64_t kilobytes = std::stoull(shown);
    EXPECT_EQ(shown, trimmed(free_space_text(kilobytes * 1024)));
    const uint64_t slack = std::max<uint64_t>(disk / 100, 65536);
    EXPECT_LE(kilobytes, disk + slack) << shown;
    EXPECT_GE(kilobytes + slack, disk) << shown;
    EXPECT_EQ(itemText(kPanesRightStatus), "");
    toggle(kPanesRightList, " small");
    EXPECT_EQ(itemText(kPanesRightStatus), summaryInBytes(1, 100));
}

}  // namespace
}  // namespace korvan::test
