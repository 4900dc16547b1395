// Target names of transfers: the character and name rules, DOS and
// Macintosh names formed from the source name and the formats, and the
// numbered candidates of automatic renaming.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "xfer/naming.h"

namespace korvan {
namespace {

// Text shorter than four characters leaves the last places of kNoCode as they were, and longer
// text is cut at four. So "STY" and "STY " give different codes, which the dos_name_for cases rely
// on.
FourCC code(std::string_view text) {
    FourCC c = kNoCode;
    std::copy_n(text.begin(), std::min<size_t>(text.size(), 4), c.begin());
    return c;
}

// A folder holding `names`, compared as DOS compares them; it remembers
// every candidate it was asked about.
struct Folder {
    std::vector<std::string> names;
    std::vector<std::string> asked;
    // The returned function holds a pointer to this Folder, so the Folder must outlive it and stay
    // where it is. Each candidate is copied into `asked`, because the view need not stay valid
    // after the call. With no names the first candidate is already free.
    NameTaken taken() {
        return [this](std::string_view candidate) {
            asked.emplace_back(candidate);
            return std::any_of(names.begin(), names.end(),
                               [candidate](const std::string& n) { return same_dos_name(n, candidate); });
        };
    }
};

TEST(NameCharacters, DosRules) {
    struct Case {
        char c;
        bool typed, automatic;
    };
    // Round and curly brackets are the characters that tell the two rules apart: a user may type
    // them, but a name formed by the program leaves them out. Bytes from 0x80 up are refused by
    // both.
    const Case cases[] = {
        {'A', true, true},      {'Z', true, true},      {'a', true, true},      {'z', true, true},
        {'0', true, true},      {'9', true, true},      {'!', true, true},      {'#', true, true},
        {'$', true, true},      {'%', true, true},      {'&', true, true},      {'-', true, true},
        {'_', true, true},      {'@', true, true},      {'(', true, false},     {')', true, false},
        {'{', true, false},     {'}', true, false},     {' ', false, false},    {'.', false, false},
        {'*', false, false},    {'?', false, false},    {'/', false, false},    {'\\', false, false},
        {':', false, false},    {'+', false, false},    {'=', false, false},    {'[', false, false},
        {']', false, false},    {',', false, false},    {';', false, false},    {'"', false, false},
        {'~', false, false},    {'^', false, false},    {'\0', false, false},   {'\x7f', false, false},
        {'\x80', false, false}, {'\xC1', false, false}, {'\xE9', false, false}, {'\xFF', false, false},
    };
    for (const Case& c : cases) {
        // Going through unsigned char prints a high byte as its plain value, such as 233 for
        // '\xE9', even where char is signed.
        EXPECT_EQ(dos_name_char(c.c), c.typed) << static_cast<int>(static_cast<unsigned char>(c.c));
        EXPECT_EQ(dos_auto_name_char(c.c), c.automatic) << static_cast<int>(static_cast<unsigned char>(c.c));
    }
}

TEST(NameRules, ValidDosNames) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The limits are tried from both sides: eight and three characters pass, nine or four fail.
    // "{A}(B)@!.#$%" fills both parts exactly with typed characters. A period with nothing after
    // it is valid, but one with nothing before it is not.
    const Case cases[] = {
        {"A", true},          {"REPORT.DOC", true}, {"12345678.123", true},
        {"report.doc", true}, {"A.", true},         {"{A}(B)@!.#$%", true},
        {"", false},          {"123456789", false}, {"ABC.1234", false},
        {".DOC", false},      {"A.B.C", false},     {"A B.DOC", false},
        {"A.B C", false},     {"A*.DOC", false},    {"\xC9T\xC9.DOC", false},
    };
    for (const Case& c : cases) EXPECT_EQ(valid_dos_name(c.text), c.valid) << c.text;
}

TEST(NameRules, ValidMacNames) {
    struct Case {
        std::string text;
        bool valid;
    };
    // An empty Macintosh name passes, unlike an empty DOS name, so this check alone does not tell
    // a caller that there is a name.
    const Case cases[] = {
        {"", true},
        {"Budget (Excel)", true},
        {"REPORT.DOC (MacWt)", true},
        {std::string(31, 'x'), true},
        {std::string(32, 'x'), false},
        {"Disk:Folder", false},
        {":", false},
    };
    for (const Case& c : cases) EXPECT_EQ(valid_mac_name(c.text), c.valid) << c.text;
}

TEST(NameRules, DosNamesCompareWithoutCase) {
    EXPECT_TRUE(same_dos_name("REPORT.DOC", "report.doc"));
    EXPECT_TRUE(same_dos_name("Quarterl.yRe", "QUARTERL.YRE"));
    // A name that is only the beginning of the other one is a different name, so the lengths must
    // agree too.
    EXPECT_FALSE(same_dos_name("REPORT.DOC", "REPORT.DO"));
    EXPECT_FALSE(same_dos_name("REPORT1.DOC", "REPORT2.DOC"));
    EXPECT_FALSE(same_dos_name("\xC9T\xC9", "\xE9T\xE9"));  // only A-Z have a case
}

TEST(MacNames, FormedFromTheDosName) {
    struct Case {
        std::string source;
        FormatId from, to;
        std::string expected;
    };
    // " (Word3)" takes 8 characters, which leaves 31 - 8 = 23 for the name; " (PageMaker)" takes
    // 12 and leaves 19. A name of 18 characters therefore stays whole. Equal formats add no
    // suffix, but a colon still becomes a period, since no Macintosh name may hold one.
    const Case cases[] = {
        {"REPORT.DOC", 29, 27, "REPORT.DOC (MacWt)"},
        {"REPORT.DOC", 41, 41, "REPORT.DOC"},  // a plain copy keeps the name
        {"A:B", 41, 41, "A.B"},
        {"A:B", 29, 27, "A.B (MacWt)"},
        // The name is cut so that the suffix fits 31 characters.
        {std::string(30, 'N'), 29, 31, std::string(23, 'N') + " (Word3)"},
        {std::string(30, 'N'), 36, 35, std::string(19, 'N') + " (PageMaker)"},
        {std::string(18, 'N'), 36, 35, std::string(18, 'N') + " (PageMaker)"},
    };
    for (const Case& c : cases) {
        const std::string name = mac_name_for(c.source, c.from, c.to);
        EXPECT_EQ(name, c.expected) << c.source << " " << c.from << " -> " << c.to;
        EXPECT_TRUE(valid_mac_name(name)) << name;
    }
}

TEST(DosNames, StripFormatSuffix) {
    struct Case {
        const char* name;
        FormatId source;
        const char* expected;
    };
    // The suffix counts only at the end of the name, with outer spaces ignored. "  Memo   (MacWt)
    // " loses its outer spaces, then the suffix, then the spaces that stood before it.
    const Case cases[] = {
        {"REPORT.DOC (MacWt)", 27, "REPORT.DOC"},
        {"Memo (Word3)", 27, "Memo (Word3)"},  // not the source format's suffix
        {"Memo (Word3)", 31, "Memo"},
        {"Memo (macwt)", 27, "Memo (macwt)"},  // the suffix compares exactly
        {"  Memo   (MacWt)  ", 27, "Memo"},
        {"  Memo  ", 27, "Memo"},
        {"A (B) (MacWt)", 27, "A (B)"},
        {"Memo(MacWt)x", 27, "Memo(MacWt)x"},
        {"(MacWt)", 27, "(MacWt)"},      // nothing would be left
        {" (MacWt) ", 27, " (MacWt) "},  // ... the name as it came
        {"Memo ()", 999, "Memo"},        // an unknown format's empty short name
    };
    for (const Case& c : cases) EXPECT_EQ(strip_format_suffix(c.name, c.source), c.expected) << c.name;
}

TEST(DosNames, FormedFromTheSourceEntry) {
    struct Case {
        const char* name;
        const char *type, *creator;
        FormatId from, to;
        const char* expected;
    };
    // Refused characters are dropped before the name is split. "Memo (Word3)" becomes "MemoWord3",
    // whose ninth character moves into the extension, and a translation to format 29 then puts DOC
    // there instead. The first period ends the base and later ones vanish, so "A.B.C.D" gives
    // "A.BCD". The results for "***" do not pass valid_dos_name, so a caller must still check the
    // name.
    const Case cases[] = {
        // Back from the Macintosh: the suffix of the source format goes.
        {"REPORT.DOC (MacWt)", "WORD", "MACA", 27, 29, "REPORT.DOC"},
        // Another format's suffix stays, as name characters.
        {"Memo (Word3)", "WORD", "MACA", 27, 27, "MemoWord.3"},
        {"Memo (Word3)", "WORD", "MACA", 27, 29, "MemoWord.DOC"},
        // The extension is filled from the characters after the eighth.
        {"Quarterly Report", "TEXT", "ttxt", 41, 41, "Quarterl.yRe"},
        {"ABCDEFGHIJ", "TEXT", "ttxt", 41, 41, "ABCDEFGH.IJ"},
        {"A.B.C.D", "TEXT", "ttxt", 41, 41, "A.BCD"},
        {"a(b){c}.txt", "TEXT", "ttxt", 41, 41, "abc.txt"},
        {"report.doc", "TEXT", "ttxt", 41, 41, "report.doc"},  // the case stays
        // The source file's codes choose the extension of a translation.
        {"Newsletter", "ALB3", "ALD3", 35, 36, "Newslett.PM3"},
        {"Newsletter.PUB", "ALB4", "ALD4", 35, 36, "Newslett.PM4"},
        {"Styles", "STY ", "????", 30, 29, "Styles.STY"},
        {"Styles.ABC", "STY ", "????", 30, 30, "Styles.ABC"},  // not in a plain copy
        {"Styles", "STY", "????", 30, 29, "Styles.DOC"},
        // Nothing accepted: an empty base.
        {"***", "WORD", "MACA", 27, 29, ".DOC"},
        {"***", "TEXT", "ttxt", 41, 41, ""},
    };
    for (const Case& c : cases) {
        FsEntry source;
        source.kind = kFileEntry;
        source.name = c.name;
        source.type = code(c.type);
        source.creator = code(c.creator);
        EXPECT_EQ(dos_name_for(source, c.from, c.to), c.expected) << c.name << " " << c.from << " -> " << c.to;
    }
}

TEST(AutoRename, DosNamesKeepEightDotThree) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        const char* expected;
    };
    // Numbering starts at 1 even in an empty folder: the source name itself is not tried, so the
    // caller asks about that first. The base is cut to seven characters to make room for one
    // digit, and an extension that is too long is cut to three. In "MY FILE.TXT" the space ends
    // everything, the extension included.
    const Case cases[] = {
        {"REPORT.DOC", {"REPORT.DOC"}, "REPORT1.DOC"},
        {"REPORT.DOC", {"REPORT.DOC", "REPORT1.DOC"}, "REPORT2.DOC"},
        {"REPORT.DOC", {"REPORT.DOC", "report1.doc"}, "REPORT2.DOC"},  // DOS names have no case
        {"LONGNAME.DOC", {"LONGNAME.DOC"}, "LONGNAM1.DOC"},
        {"ABCDEFGH", {}, "ABCDEFG1"},
        {"ABC.DEFG", {}, "ABC1.DEF"},
        {"MY FILE.TXT", {}, "MY1"},  // a space ends the name
        {".DOC", {}, "1.DOC"},
        {"Quarterl.yRe", {}, "Quarter1.yRe"},
    };
    for (const Case& c : cases) {
        Folder folder{c.existing, {}};
        const FreeName free = next_free_dos_name(c.name, folder.taken());
        EXPECT_TRUE(free.found) << c.name;
        EXPECT_EQ(free.name, c.expected) << c.name;
    }
}

TEST(AutoRename, DosNamesFromTheTenthTryLoseAnotherCharacter) {
    Folder folder;
    // All the one-digit names are taken, so the tenth try needs two digits and the base shrinks
    // from seven characters to six.
    for (int k = 1; k <= 9; ++k) folder.names.push_back("LONGNAM" + std::to_string(k) + ".DOC");
    const FreeName free = next_free_dos_name("LONGNAME.DOC", folder.taken());
    EXPECT_TRUE(free.found);
    EXPECT_EQ(free.name, "LONGNA10.DOC");
    // Ten questions for ten numbers: each candidate is asked about once, in rising order, and the
    // search stops at the first free one.
    ASSERT_EQ(folder.asked.size(), 10U);
    EXPECT_EQ(folder.asked.front(), "LONGNAM1.DOC");
    EXPECT_EQ(folder.asked[8], "LONGNAM9.DOC");
    for (const std::string& candidate : folder.asked) EXPECT_TRUE(valid_dos_name(candidate)) << candidate;
}

// After 99 taken names the user is asked, with a free numbered name as the
// proposal where one exists.
TEST(AutoRename, GivesUpAfterNinetyNineTriesProposingAFreeName) {
    Folder dos;
    // Answers "taken" 99 times and "free" at the 100th question, whatever the candidate is.
    const FreeName freeDos = next_free_dos_name("LONGNAME.DOC", [&dos](std::string_view c) {
        dos.asked.emplace_back(c);
        return dos.asked.size() < 100;
    });
    // `found` stays false although number 100 is free, because the automatic tries end at 99. The
    // name is then only a proposal, with the base cut to five characters for three digits.
    EXPECT_FALSE(freeDos.found);
    EXPECT_EQ(freeDos.name, "LONGN100.DOC");
    EXPECT_TRUE(valid_dos_name(freeDos.name));
    ASSERT_EQ(dos.asked.size(), 100U);
    EXPECT_EQ(dos.asked[98], "LONGNA99.DOC");

    // With no free name at all the proposal is the last four-digit number, and it is itself taken.
    // A caller must not treat the name as free when `found` is false.
    const FreeName allTaken = next_free_dos_name("LONGNAME.DOC", [](std::string_view) { return true; });
    EXPECT_FALSE(allTaken.found);
    EXPECT_EQ(allTaken.name, "LONG9999.DOC");

    int macAsked = 0;
    // The 150th question is the first one answered "free", so the proposal carries the number 150.
    const FreeName freeMac =
        next_free_mac_name("Budget (Excel)", [&macAsked](std::string_view) { return ++macAsked < 150; });
    EXPECT_FALSE(freeMac.found);
    EXPECT_EQ(freeMac.name, "Budget150(Excel)");
}

TEST(AutoRename, MacNamesNumberTheStem) {
    struct Case {
        std::string name;
        std::vector<std::string> existing;
        std::string expected;
    };
    const std::string longStem(23, 'N');
    // The number replaces the spaces before the suffix, so 23 + 1 + 7 = 31 characters still fit.
    // With 10 the name would have 32, and the cut at the end takes the closing bracket. A name
    // without a bracket gets its number at the very end.
    const Case cases[] = {
        {"Budget (Excel)", {}, "Budget1(Excel)"},
        {"Budget (Excel)", {"Budget1(Excel)"}, "Budget2(Excel)"},
        {"  Budget  (Excel)", {}, "Budget1(Excel)"},
        {"Budget", {}, "Budget1"},
        {"A (b) (c)", {}, "A (b)1(c)"},  // the last "(" opens the suffix
        {longStem + " (Word3)", {}, longStem + "1(Word3)"},
        // Cut to 31 characters once the number has two digits.
        {longStem + " (Word3)",
         {longStem + "1(Word3)", longStem + "2(Word3)", longStem + "3(Word3)", longStem + "4(Word3)",
          longStem + "5(Word3)", longStem + "6(Word3)", longStem + "7(Word3)", longStem + "8(Word3)",
          longStem + "9(Word3)"},
         longStem + "10(Word3"},
    };
    for (const Case& c : cases) {
        Folder folder{c.existing, {}};
        const FreeName free = next_free_mac_name(c.name, folder.taken());
        EXPECT_TRUE(free.found) << c.name;
        EXPECT_EQ(free.name, c.expected) << c.name;
        EXPECT_TRUE(valid_mac_name(free.name)) << free.name;
    }
}

}  // namespace
}  // namespace korvan
