// The format catalogue through its lookups: rows and the null row, classes
// and translation pairs, what a pane lists under a format on either side,
// the codes and extensions transfers give, the offer lists and the display
// names in the resource file.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/ui/resources.h"
#include "xfer/formats.h"

namespace korvan {
namespace {

FourCC code(std::string_view text) {
    FourCC c = kNoCode;
    std::copy_n(text.begin(), std::min<size_t>(text.size(), 4), c.begin());
    return c;
}

FsEntry entry(std::string_view name, std::string_view type = "", std::string_view creator = "",
              uint16_t kind = kFileEntry) {
    FsEntry e;
    e.kind = kind;
    e.name = name;
    e.type = code(type);
    e.creator = code(creator);
    return e;
}

// Every id of the table, in row order.
std::vector<FormatId> allIds() {
    std::vector<FormatId> ids;
    for (size_t r = 0; r < kFormatRows; ++r) ids.push_back(format_id_at(r));
    return ids;
}

TEST(FormatTable, RowsAndIdsMapBothWays) {
    for (size_t r = 0; r < kFormatRows; ++r) {
        const FormatId id = format_id_at(r);
        EXPECT_NE(id, 0) << r;
        EXPECT_EQ(format_row(id), r) << id;
        ASSERT_TRUE(format_extension(id).has_value()) << id;
        ASSERT_TRUE(format_short_name(id).has_value()) << id;
        EXPECT_LE(format_extension(id)->size(), 3U) << id;
        EXPECT_LE(format_short_name(id)->size(), 10U) << id;
        EXPECT_LE(format_pc_kind(id), kPcMacBinary) << id;
    }
    EXPECT_EQ(format_row(51), 0U);
    EXPECT_EQ(format_row(130), 86U);
}

TEST(FormatTable, UnknownIdsGetTheNullRow) {
    for (FormatId id : {FormatId{0}, FormatId{4}, FormatId{999}, FormatId{65535}}) {
        EXPECT_EQ(format_row(id), kNullFormatRow) << id;
        EXPECT_EQ(format_class(id), 0) << id;
        EXPECT_EQ(format_pc_kind(id), 0) << id;
        EXPECT_EQ(format_flags(id), 0) << id;
        EXPECT_EQ(format_extension(id), std::nullopt) << id;
        EXPECT_EQ(format_short_name(id), std::nullopt) << id;
    }
    EXPECT_EQ(format_id_at(kNullFormatRow), 0);
    EXPECT_EQ(format_id_at(kNullFormatRow + 1), 0);
}

// A class is a format's own id but for nine formats, which share the pairs
// of another format's class (the pairs themselves are tested below).
TEST(FormatTable, ClassesOtherThanTheId) {
    const std::set<FormatId> sharing = {14, 11, 2, 3, 5, 93, 37, 83, 94};
    for (FormatId id : allIds()) {
        EXPECT_EQ(format_class(id) == id, sharing.count(id) == 0) << id;
        EXPECT_NE(format_row(format_class(id)), kNullFormatRow) << id;
    }
}

TEST(Translation, OutcomesOfClassPairs) {
    struct Case {
        uint16_t source, target;
        Translation expected;
    };
    const Case cases[] = {
        // Class 1 lists itself; plain text does not; unknown formats are class 0.
        {1, 1, Translation::Listed},
        {41, 41, Translation::SameClass},
        {0, 0, Translation::SameClass},
        {0, 41, Translation::Unavailable},
        // Pairs have a direction: 62 translates only into 63, pictures into
        // PICT, PICT only into 81, 87 and 104.
        {62, 71, Translation::Unavailable},
        {62, 63, Translation::Listed},
        {63, 62, Translation::Unavailable},
        {80, 82, Translation::Listed},
        {82, 80, Translation::Unavailable},
        // The two MIF versions do not meet.
        {102, 103, Translation::Unavailable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_translation(c.source, c.target), c.expected) << c.source << " -> " << c.target;
    }
}

TEST(Translation, PlainCopyAndAvailabilityByFormat) {
    struct Case {
        FormatId source, target;
        bool plain, available;
    };
    const Case cases[] = {
        {14, 11, false, true},    // both class 1, which lists itself
        {41, 93, true, true},     // both class 41, not listed
        {62, 71, false, false},   // not listed, classes differ
        {5, 7, true, true},       // 5 is of class 7
        {83, 84, true, true},     // both class 84
        {94, 22, true, true},     // both class 22
        {37, 33, true, true},     // both class 33
        {29, 27, false, true},    // Word (PC) to MacWrite
        {27, 29, false, true},    // and back
        {0, 0, true, true},       // unknown ids are class 0
        {999, 500, true, true},   // two unknown ids
        {999, 41, false, false},  // an unknown id and a known one
        {51, 53, false, false},   // binary and MacBinary are different classes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_plain_copy(c.source, c.target), c.plain) << c.source << " -> " << c.target;
        EXPECT_EQ(translation_available(c.source, c.target), c.available) << c.source << " -> " << c.target;
    }
}

TEST(OfferLists, SidesAndTheCompleteList) {
    for (OfferList list : {OfferList::Pc, OfferList::Macintosh, OfferList::MacintoshS7, OfferList::Complete}) {
        for (FormatId id : offer_list(list)) EXPECT_NE(format_row(id), kNullFormatRow) << id;
    }
    for (FormatId id : allIds()) {
        const bool pc = format_offered(OfferList::Pc, id);
        const bool mac = format_offered(OfferList::Macintosh, id);
        EXPECT_EQ(format_offered(OfferList::MacintoshS7, id), mac || id == 130) << id;
        EXPECT_EQ(format_offered(OfferList::Complete, id), pc || mac) << id;
    }
    // Formats in no list still have their rows (a settings file may name them).
    for (FormatId id : {FormatId{2}, FormatId{62}, FormatId{130}}) {
        EXPECT_FALSE(format_offered(OfferList::Complete, id)) << id;
    }
    EXPECT_FALSE(format_offered(OfferList::Pc, 0));
}

TEST(SameCode, ComparesFourBytesExactly) {
    struct Case {
        const char* code;
        std::optional<std::string_view> text;
        bool expected;
    };
    const Case cases[] = {
        {"TEXT", std::nullopt, true},  // any
        {"TEXT", "TEXT", true},        // exact
        {"TEXT", "TEXTS", true},       // only four characters count
        {"TEXT", "text", false},      {"TEXT", "TEX", false}, {"XLS ", "XLS ", true},
        {"XLS", "XLS ", false},       {"XLS ", "XLS", false}, {"", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_code(code(c.code), c.text), c.expected) << c.code;
}

TEST(DosVisibility, FoldersAreListedUnderEveryFormat) {
    std::vector<FormatId> ids = allIds();
    ids.push_back(0);
    for (FormatId id : ids) {
        EXPECT_TRUE(dos_file_visible(entry("LETTERS", "", "", kDirEntry), id, false)) << id;
        EXPECT_TRUE(dos_file_visible(entry("X.EXE", "", "", kDirEntry), id, false)) << id;
        EXPECT_TRUE(dos_file_visible(entry("LETTERS", "", "", kDirEntry), id, true)) << id;
    }
}

TEST(DosVisibility, Files) {
    struct Case {
        const char* name;
        FormatId format;
        bool showAll, expected;
    };
    const Case cases[] = {
        {"REPORT.RFT", 25, false, true},  // inclusion list "RFT" "RF"
        {"report.rft", 25, false, true},  // extensions compare without case
        {"REPORT.RF", 25, false, true},
        {"REPORT.RFX", 25, false, false},
        {"REPORT", 25, false, false},  // no "." : empty extension
        {"REPORT", 41, false, true},   // ... listed under an exclusion list
        {"REPORT.", 41, false, true},
        {"PROG.EXE", 41, false, false},  // the common list hides programs
        {"prog.exe", 41, false, false},
        {"PROG.EXE", 41, true, true},  // unless all files are shown
        {"TEMP.$$$", 41, false, false},
        {"LETTER.TXT", 41, false, true},
        {"DATA.SK", 5, false, true},  // a two-letter entry of a list
        {"DATA.S", 5, false, false},
        {"FILE.DOCX", 29, false, false},         // four extension characters count
        {"A B.DOC", 29, false, false},           // a space ends the name before the "."
        {"ABCDEFGHIJK.DOC", 29, false, true},    // "." within the first 12 characters
        {"ABCDEFGHIJKL.DOC", 29, false, false},  // "." beyond them
        {"LETTER.DOC", 91, false, false},        // inclusion flag, no list: folders only
        {"[ BACK ]", 91, false, true},           // lines for folders and drives
        {"<A:>", 91, false, true},
        {"PROG.EXE", 51, false, true},   // no list, exclusion: everything
        {"PROG.EXE", 999, false, true},  // an unknown format lists every file
        {"LETTER.DOC", 999, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_file_visible(entry(c.name), c.format, c.showAll), c.expected)
            << c.name << " under " << c.format << (c.showAll ? " (all)" : "");
    }
}

TEST(MacVisibility, FoldersAreListedUnderEveryFormat) {
    std::vector<FormatId> ids = allIds();
    ids.push_back(0);
    for (FormatId id : ids) {
        EXPECT_TRUE(mac_file_visible(entry("Letters", "APPL", "KQRA", kDirEntry), id, false)) << id;
        EXPECT_TRUE(mac_file_visible(entry("Letters", "", "", kDirEntry), id, true)) << id;
    }
}

TEST(MacVisibility, Files) {
    struct Case {
        const char *name, *type, *creator;
        FormatId format;
        bool showAll, expected;
    };
    const Case cases[] = {
        // One pair names the type alone; with more pairs the creator counts.
        {"Memo", "WORD", "MACA", 27, false, true},
        {"Memo", "WORD", "ABCD", 27, false, true},
        {"Memo", "TEXT", "MACA", 27, false, false},
        {"Memo", "WDBN", "MSWD", 31, false, true},
        {"Memo", "WDBN", "WORD", 31, false, true},
        {"Memo", "WDBN", "ABCD", 31, false, false},
        // Codes compare exactly: trailing space and case included.
        {"Sheet", "XLS ", "XCEL", 16, false, true},
        {"Sheet", "XLS", "XCEL", 16, false, false},
        {"Sheet", "xls ", "XCEL", 16, false, false},
        {"Sheet", "XLS ", "ABCD", 16, false, false},
        // A single pair with any creator.
        {"Pic", "PICT", "ABCD", 82, false, true},
        // The common list as an exclusion list: any creator, or the pair's.
        {"Pic", "PICT", "ABCD", 41, false, false},
        {"Chart", "MCBN", "CHRT", 41, false, false},
        {"Chart", "MCBN", "ABCD", 41, false, true},
        {"Notes", "TEXT", "ttxt", 41, false, true},
        // Hidden types and creators, unless all files are shown.
        {"App", "APPL", "ABCD", 41, false, false},
        {"App", "APPL", "ABCD", 41, true, true},
        {"App", "APPL", "ABCD", 999, false, false},
        {"Desk", "visa", "ABCD", 41, false, false},
        {"Desk", "VISA", "ABCD", 41, false, false},
        {"Desk", "Visa", "ABCD", 41, false, true},
        {"Own", "TEXT", "KQrn", 41, false, false},
        {"Own", "TEXT", "KQRN", 41, false, true},
        {"Own", "TEXT", "KQRP", 41, true, true},
        // Format 62 lists one file by name.
        {"acctfile.dbf", "TEXT", "ABCD", 62, false, true},
        {"ACCTFILE.DBF", "", "", 62, false, true},
        {"ACCTFILE.DB", "TEXT", "ABCD", 62, false, false},
        {"Notes", "TEXT", "ttxt", 62, false, false},
        {"ACCTFILE.DBF", "APPL", "ABCD", 62, false, false},
        {"Notes", "TEXT", "ttxt", 62, true, true},
        // Inclusion flag without a list: folders only.
        {"Doc", "SunW", "????", 95, false, false},
        // No list, exclusion; and an unknown format.
        {"Doc", "WORD", "MACA", 51, false, true},
        {"Doc", "WORD", "MACA", 999, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mac_file_visible(entry(c.name, c.type, c.creator), c.format, c.showAll), c.expected)
            << c.name << " " << c.type << "/" << c.creator << " under " << c.format << (c.showAll ? " (all)" : "");
    }
}

TEST(MacCodes, ByFormatThenByDosExtension) {
    struct Case {
        FormatId target;
        const char* dosName;
        const char *type, *creator;
        FormatId result;
    };
    const Case cases[] = {
        {107, "REPORT.XLC", "XLC3", "XCEL", 0},  // 107 has codes by extension only
        {107, "REPORT.XLM", "XLM3", "XCEL", 0},
        {107, "REPORT.XLS", "", "", 0},
        {30, "LETTER.STY", "STY ", "????", 30},
        {30, "letter.sty", "STY ", "????", 30},  // the extension compares without case
        {31, "LETTER.STY", "STY ", "????", 31},
        {30, "LETTER.DOC", "WDBN", "MSWD", 30},
        {29, "LETTER.STY", "", "", 0},  // no codes row for the PC side's Word
        {35, "BOOK.PUB", "PUBF", "ALD2", 35},
        {35, "BOOK.PM4", "ALB4", "ALD4", 35},
        {35, "BOOK", "ALB3", "ALD3", 35},
        {16, "A.XLC.XLM", "XLM ", "XCEL", 16},  // the last "." counts
        {16, "XLC", "XLS ", "XCEL", 16},        // no "."
        {16, "SHEET.XLC.", "XLS ", "XCEL", 16},
        {5, "DATA.SYL", "TEXT", "PLAN", 5},
        {82, "PICTURE.PCT", "PICT", "????", 82},  // "????" is an ordinary code
        {999, "REPORT.XLC", "", "", 0},
    };
    for (const Case& c : cases) {
        FourCC type = kNoCode, creator = kNoCode;
        EXPECT_EQ(mac_codes_for(c.target, c.dosName, type, creator), c.result) << c.dosName << " in " << c.target;
        EXPECT_EQ(type, code(c.type)) << c.dosName << " in " << c.target;
        EXPECT_EQ(creator, code(c.creator)) << c.dosName << " in " << c.target;
    }
}

TEST(DosExtensionForCodes, FromTheSourceFilesCodes) {
    struct Case {
        const char *type, *creator;
        std::optional<std::string_view> expected;
    };
    const Case cases[] = {
        {"ALB3", "ALD3", "PM3"},        {"ALB4", "ALD4", "PM4"},        {"PUBF", "ALD2", "PUB"},
        {"STY ", "????", "STY"},        {"XLC ", "XCEL", "XLC"},        {"XLC3", "XCEL", "XLC"},
        {"XLM3", "XCEL", "XLM"},         // the version 3 codes
        {"ALB3", "ALD4", std::nullopt},  // type and creator must both match
        {"STY", "????", std::nullopt},  {"TEXT", "XCEL", std::nullopt}, {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_extension_for_codes(code(c.type), code(c.creator)), c.expected) << c.type << "/" << c.creator;
    }
}

class LongNames : public ::testing::Test {
protected:
    void TearDown() override { resources_load(); }
};

TEST_F(LongNames, RowsMapToTheirResources) {
    ASSERT_EQ(resources_load_text("string 2000 Before\n"
                                  "string 2001 First row of the table\n"
                                  "string 2087 Last row\n"
                                  "string 2088 Beyond\n"),
              "");
    EXPECT_EQ(format_long_name(51, 256), "First row of the table");
    EXPECT_EQ(format_long_name(130, 256), "Last row");
    EXPECT_EQ(format_long_name(51, 9), "First row");
    EXPECT_EQ(format_long_name(51, 0), "");
    EXPECT_EQ(format_long_name(0, 256), "");
    EXPECT_EQ(format_long_name(999, 256), "");
    EXPECT_EQ(format_long_name(25, 256), "");  // row 1 has no resource here
}

// The shipped names: one a row, each fitting the status window's 32
// characters, none the same as another in the sorted format lists.
TEST_F(LongNames, ShippedNames) {
    ASSERT_EQ(resources_load(), "");
    std::set<std::string> seen;
    for (size_t r = 0; r < kFormatRows; ++r) {
        const std::string name = format_long_name(format_id_at(r), 256);
        EXPECT_FALSE(name.empty()) << "row " << r;
        EXPECT_LE(name.size(), 32U) << name;
        EXPECT_TRUE(seen.insert(ascii_upper(name)).second) << name;
    }
}

}  // namespace
}  // namespace korvan
