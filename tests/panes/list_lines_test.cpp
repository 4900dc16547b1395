// The texts of the panes that follow from their data alone: list lines read
// back into a kind and a name, path lines, and the status lines.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "panes/panes.h"
#include "panes/panes_fixture.h"
#include "platform/ui/headless.h"
#include "platform/ui/layout.h"
#include "resources/helpers.h"
#include "resources/strings.h"

namespace korvan::test {
namespace {

struct LineCase {
    const char* line;
    LineKind kind;
    const char* name;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class ReadLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLine, GivesTheKindAndTheBareName) {
    const LineCase& c = GetParam();
    const ListLine read = read_list_line(c.line);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.name, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, ReadLine,
    ::testing::Values(
        // A file: the name from the second character on.
        LineCase{" REPORT.TXT", LineKind::File, "REPORT.TXT"}, LineCase{" REPORT.TXT   ", LineKind::File, "REPORT.TXT"},
        LineCase{"   Notes", LineKind::File, "Notes"}, LineCase{" Budget 1994", LineKind::File, "Budget 1994"},
        // Only a line that begins with "[" loses a trailing "]".
        LineCase{" Chart]", LineKind::File, "Chart]"},
        // The parent, from the fourth character; the root with either mark.
        LineCase{"..  Up", LineKind::Parent, "Up"}, LineCase{"/  Top ", LineKind::Root, "Top"},
        LineCase{"\\  Top", LineKind::Root, "Top"},
        // "<" marks a folder whose name starts at the seventh character.
        LineCase{"<DIR> Letters", LineKind::Folder, "Letters"}, LineCase{"<DIR> Old]  ", LineKind::Folder, "Old]"},
        // "[" then "." or a root mark, from the fifth character.
        LineCase{"[..] Up one folder", LineKind::Parent, "Up one folder"},
        LineCase{"[/] Top of the volume", LineKind::Root, "Top of the volume"},
        LineCase{"[\\] Top of the drive  ", LineKind::Root, "Top of the drive"},
        // "[" then anything else: a folder, spaces and "]" trimmed.
        LineCase{"[ Letters ]", LineKind::Folder, "Letters"}, LineCase{"[ Letters ]   ", LineKind::Folder, "Letters"},
        LineCase{"[Letters]", LineKind::Folder, "Letters"},
        LineCase{"[ My Documents ]", LineKind::Folder, "My Documents"},
        // Lines that end before the name would start.
        LineCase{"[", LineKind::Folder, ""}, LineCase{".", LineKind::Parent, ""},
        LineCase{"<DIR>", LineKind::Folder, ""}, LineCase{"[ ]", LineKind::Folder, ""}),
    [](const ::testing::TestParamInfo<LineCase>& p) { return "Line" + std::to_string(p.index); });

// The fixed lines at the top of each list come from the resource file and
// must read back as the root and the parent.
TEST(FixedLines, ReadBackAsTheRootAndTheParent) {
    for (const int root : {851, 861, 871}) {
        const std::string line = get_string(root);
        EXPECT_EQ(read_list_line(line).kind, LineKind::Root) << line;
        EXPECT_FALSE(is_file_line(line)) << line;
        const std::string parent = get_string(root + 1);
        EXPECT_EQ(read_list_line(parent).kind, LineKind::Parent) << parent;
        EXPECT_FALSE(is_file_line(parent)) << parent;
    }
}

TEST(FileLine, IsAnyLineThatDoesNotBeginWithAFolderMark) {
    for (const char* line : {" A.TXT", "A.TXT", "]", " [x]", "-"}) EXPECT_TRUE(is_file_line(line)) << line;
    for (const char* line : {".", "..", "/", "\\", "<DIR> X", "[ X ]", "[..]", "[\\]"})
        EXPECT_FALSE(is_file_line(line)) << line;
}

FsList pathOf(const std::vector<std::string>& names) {
    FsList list;
    for (const std::string& n : names) {
        auto e = std::make_unique<FsEntry>();
        e->kind = list.empty() ? kDriveEntry : kDirEntry;
        e->name = n;
        list.append(std::move(e));
    }
    return list;
}

struct PathCase {
    const char* what;
    std::vector<std::string> path;
    bool macintosh;
    std::string shown;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.what; }

class PathLine : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathLine, IsTheJoinedPathOrItsEnds) {
    const PathCase& c = GetParam();
    const std::string line = path_line(pathOf(c.path), c.macintosh);
    EXPECT_EQ(trimmed(line), c.shown);
    // Centred in 30 columns: as many spaces before it as half the rest.
    ASSERT_LE(c.shown.size(), 30u);
    EXPECT_EQ(line, std::string((30 - c.shown.size()) / 2, ' ') + c.shown);
}

const std::string k27(27, 'N'), k26(26, 'N'), k25(25, 'N'), k40(40, 'V');

std::vector<std::string> deepPath() {
    std::vector<std::string> names = {"C:"};
    for (int i = 0; i < 60; ++i) names.push_back("LEVEL" + std::to_string(i));
    return names;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathLine,
    ::testing::Values(
        PathCase{"DriveAlone", {"C:"}, false, "C:"}, PathCase{"Nothing", {}, false, ""},
        PathCase{"Short", {"C:", "DOS", "UTIL"}, false, "C:\\DOS\\UTIL"},
        PathCase{"VolumeTakesAColon", {"Mac HD", "Letters"}, true, "Mac HD:\\Letters"},
        PathCase{"VolumeAlone", {"Mac HD"}, true, "Mac HD:"}, PathCase{"Exactly30", {"C:", k27}, false, "C:\\" + k27},
        PathCase{"Exactly30WithTheColon", {"Mac", k25}, true, "Mac:\\" + k25},
        PathCase{"Longer", {"C:", k27, "X"}, false, "C:\\...\\X"},
        PathCase{"ColonMakesIt31", {"Mac", k26}, true, ("Mac:\\...\\" + k26).substr(0, 30)},
        PathCase{"LongerOnTheMacintosh",
                 {"Macintosh HD", "Projects 1994", "Reports", "Quarterly"},
                 true,
                 "Macintosh HD:\\...\\Quarterly"},
        PathCase{"EndsCutTo30", {"Mac HD", "Projects", k40}, true, ("Mac HD:\\...\\" + k40).substr(0, 30)},
        // Names stop being gathered past 50 characters; the last name shown
        // is still the current folder's.
        PathCase{"DeepPathShowsTheCurrentFolder", deepPath(), false, "C:\\...\\LEVEL59"}),
    [](const ::testing::TestParamInfo<PathCase>& p) { return std::string(p.param.what); });

// The status lines use the panes' own texts; the kilobytes are the point.
std::string summaryText(long count, long kilobytes) { return format_resource(get_string(801), {count, kilobytes}); }
std::string summaryInBytes(long count, long bytes) { return format_resource(get_string(822), {count, bytes}); }

struct SumCase {
    int count;
    uint64_t bytes;
    long kilobytes;  // -1: the sum rounds to 0 KB and is said in bytes
};

TEST(StatusLines, SumTheSelectedFilesToTheNearestKilobyteAndInBytesBelowHalfOfOne) {
    headless::reset();
    const SumCase cases[] = {
        {1, 0, -1},
        {3, 0, -1},
        {1, 511, -1},
        {1, 512, 1},
        {2, 1535, 1},
        {2, 1536, 2},
        {9, 1024 * 1000, 1000},
        // Many files: past what 32 bits hold.
        {700, 5'000'000'000ULL, 4'882'813},
    };
    for (const SumCase& c : cases) {
        const std::string line = selection_summary(c.count, c.bytes);
        const std::string expected =
            c.kilobytes < 0 ? summaryInBytes(c.count, static_cast<long>(c.bytes)) : summaryText(c.count, c.kilobytes);
        EXPECT_EQ(trimmed(line), expected) << c.count << " files of " << c.bytes;
        EXPECT_LE(line.size(), 27u);
    }
    // A wider status line centres the same text in its width.
    EXPECT_EQ(trimmed(selection_summary(2, 1536, 50)), summaryText(2, 2));
    const std::string wide = selection_summary(2, 1536, 50);
    EXPECT_EQ(wide.find_first_not_of(' '), (50 - summaryText(2, 2).size()) / 2) << wide;
    EXPECT_EQ(selection_summary(0, 0), "");
    EXPECT_EQ(selection_summary(0, 4096), "");
}

TEST(StatusLines, FreeSpaceInWholeKilobytesCentredIn27) {
    headless::reset();
    const std::pair<uint64_t, long> cases[] = {{0, 0},
                                               {1023, 0},
                                               {1024, 1},
                                               {2047, 1},
                                               {1024 * 1000, 1000},
                                               {0xFFFFFFFFU, 4'194'303},
                                               // A disk of today: past what 32 bits hold.
                                               {5'000'000'000ULL, 4'882'812}};
    for (const auto& [bytes, kilobytes] : cases) {
        const std::string expected = format_resource(get_string(802), {kilobytes});
        const std::string line = free_space_text(bytes);
        EXPECT_EQ(line, std::string((27 - expected.size()) / 2, ' ') + expected) << bytes;
    }
}

}  // namespace
}  // namespace korvan::test

namespace korvan::test {
namespace {

TEST(SizeColumn, BytesUpTo99999ThenKilobytesThenMegabytes) {
    struct Case {
        uint64_t bytes;
        const char* shown;
    };
    const Case cases[] = {
        {0, "0"},
        {1, "1"},
        {99'999, "99999"},
        {100'000, "98K"},
        // To the nearest kilobyte: 98.5 K is 99 K.
        {100'863, "98K"},
        {100'864, "99K"},
        {1'048'576, "1024K"},
        {102'399'487, "99999K"},
        {102'399'488, "98M"},
        {4'294'967'295ULL, "4096M"},
    };
    for (const Case& c : cases) EXPECT_EQ(size_text(c.bytes), c.shown) << c.bytes;
}

TEST(DateColumn, LocalTimeAsTheLogDatesItsEntries) {
    const char* before = std::getenv("TZ");
    const std::string kept = before ? before : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(date_text(0), "") << "not known: no date";
    EXPECT_EQ(date_text(1'767'225'540), "12/31/25 23:59");
    EXPECT_EQ(date_text(951'782'400), "02/29/00 00:00");
    if (before) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// At 78x22 (the window on 80x25) the panes stand as the resource file has
// them; on a larger window the two panes share the width, the lists take
// the height, and nothing leaves the window or covers another control.
TEST(PanesLayout, IsTheResourceLayoutOn80x25AndSharesTheRoomBeyond) {
    headless::reset();
    std::string error;
    const auto layout = ui::find_dialog_layout(kPanesDialogId, error);
    ASSERT_TRUE(layout) << error;
    const std::vector<ControlPlace> places = panes_layout(78, 22);
    ASSERT_EQ(places.size(), layout->controls.size());
    for (const ui::ControlDef& def : layout->controls) {
        const auto at =
            std::find_if(places.begin(), places.end(), [&](const ControlPlace& p) { return p.id == def.id; });
        ASSERT_NE(at, places.end()) << def.id;
        EXPECT_EQ((std::vector<int>{at->col, at->row, at->width, at->height}),
                  (std::vector<int>{def.col, def.row, def.width, def.height}))
            << "control " << def.id;
    }
    for (const auto& [width, height] : {std::pair{118, 36}, std::pair{119, 50}, std::pair{200, 22}}) {
        const std::vector<ControlPlace> grown = panes_layout(width, height);
        auto of = [&](int id) {
            return *std::find_if(grown.begin(), grown.end(), [&](const ControlPlace& p) { return p.id == id; });
        };
        const ControlPlace left = of(kPanesLeftList), right = of(kPanesRightList);
        EXPECT_EQ(left.width + right.width + 2, width) << width;
        EXPECT_LE(std::abs(left.width - right.width), 1) << width;
        EXPECT_EQ(left.height, height - 8) << height;
        for (const ControlPlace& a : grown) {
            EXPECT_LE(a.col + a.width, width) << a.id;
            EXPECT_LE(a.row + a.height, height) << a.id;
            for (const ControlPlace& b : grown) {
                const bool apart = a.col + a.width <= b.col || b.col + b.width <= a.col || a.row + a.height <= b.row ||
                                   b.row + b.height <= a.row;
                EXPECT_TRUE(apart || a.id == b.id) << a.id << " and " << b.id << " at " << width << "x" << height;
            }
        }
    }
}

}  // namespace
}  // namespace korvan::test
