// The format catalogue as constant tables, checked where the compiler can,
// and the lookups and visibility filters that read them.
#include "xfer/formats.h"

#include <algorithm>
#include <array>

#include "resources/strings.h"
#include "xfer/naming.h"

namespace korvan {

namespace {

// ---------------------------------------------------------------- records

enum class ListSource : uint8_t { None, Own, Common };

// A format's DOS extensions: none, the common list, or up to three of its own.
struct DosList {
    // The source, not the count, decides which list applies. A row on the common list keeps count
    // 0 and empty items, so a reader that looped over items alone would take it for a format
    // without a list; dosListOf goes by this field first.
    ListSource source = ListSource::None;
    std::array<std::string_view, 3> items{};
    size_t count = 0;
};

// A type and creator that a Macintosh list compares with; an absent creator
// matches every creator.
struct MacPair {
    std::string_view type;
    // An absent creator matters only in a list of several pairs, because mac_file_visible does not
    // compare the creator of a single pair at all.
    std::optional<std::string_view> creator;
};
constexpr std::nullopt_t kAny = std::nullopt;

// Works as DosList does: pairs and count are filled only for ListSource::Own, and macListOf
// supplies the shared table for Common.
struct MacList {
    ListSource source = ListSource::None;
    std::array<MacPair, 3> pairs{};
    size_t count = 0;
};

struct MacCodes {
    std::string_view type;
    std::string_view creator;
};

struct FormatRow {
    FormatId id = 0;
    // The class is what find_translation works with, and several formats may share one: ids 1, 2,
    // 3, 11 and 14 all have class 1. It must itself be the id of some row, which rowsWellFormed
    // checks.
    uint16_t klass = 0;
    uint16_t pcKind = 0;
    // Two independent bits, one for the DOS list and one for the Macintosh list. A set bit makes
    // that list the files to show; a clear bit makes it the files to leave out.
    uint16_t flags = 0;
    std::string_view extension;
    std::string_view shortName;
    DosList dos;
    MacList mac;
    // An empty {} in the table means no codes. mac_codes_for then returns 0 and leaves the
    // caller's codes alone, unless the DOS name's extension selects a pair from kCodesByExtension.
    std::optional<MacCodes> sent;  // codes of a file sent to the Macintosh
};

constexpr DosList kNoDos{};
constexpr DosList kCommonDos{ListSource::Common};
constexpr MacList kNoMac{};
constexpr MacList kCommonMac{ListSource::Common};

// dos("RFT", "RF") gives an own list with count 2 and an empty third item. The views point at
// string literals, which last for the whole run, so rows can be copied and handed out freely.
template <typename... T>
constexpr DosList dos(T... extensions) {
    static_assert(sizeof...(T) <= 3);
    return {ListSource::Own, {std::string_view(extensions)...}, sizeof...(T)};
}
// The pairs are placed with at(), so a fourth pair throws; in a constant expression that stops the
// build instead of writing past the array. The count starts at 0 and grows with each pair stored.
constexpr MacList mac(std::initializer_list<MacPair> pairs) {
    MacList list{ListSource::Own};
    for (const MacPair& p : pairs) list.pairs.at(list.count++) = p;
    return list;
}
constexpr MacCodes codes(std::string_view type, std::string_view creator) { return {type, creator}; }

// ---------------------------------------------------------------- tables

// Row order matters: a row's display name is string resource 2001 + row, and
// a lookup by id takes the first row that has it. Columns: id, class, PC
// kind, flags, extension, short name, DOS list, Macintosh list, codes sent.
// Macintosh lists of more than one pair.
constexpr MacList kExcelMacFiles = mac({{"XLS ", "XCEL"}, {"XLC ", "XCEL"}, {"XLM ", "XCEL"}});
constexpr MacList kExcel3Files = mac({{"XLS3", "XCEL"}, {"XLC3", "XCEL"}, {"XLM3", "XCEL"}});
// Both pairs have the same type, so only the creator tells them from other WDBN files. It is
// compared here because the list has more than one pair.
constexpr MacList kWordFiles = mac({{"WDBN", "MSWD"}, {"WDBN", "WORD"}});
constexpr MacList kWordAndStyleFiles = mac({{"WDBN", "MSWD"}, {"WDBN", "WORD"}, {"STY ", "????"}});
constexpr MacList kPageMakerFiles = mac({{"PUBF", "ALD2"}, {"ALB3", "ALD3"}, {"ALB4", "ALD4"}});
constexpr MacList kWordPerfect1Files = mac({{"WPD0", "SSIW"}, {"WPDC", "SSIW"}});
constexpr MacList kWordPerfect5Files = mac({{"WP50", "SSIW"}, {".WP5", "WPC2"}});
constexpr MacList kWordPerfect42Files = mac({{"WPPC", "SSIW"}, {"WP42", "SSIW"}, {".WP4", "WPC2"}});

// The row number is also the index of the long name: id 41 stands in row 20, so format_long_name
// asks for string 20 of the name table. A row inserted in the middle shifts the names of all rows
// after it unless the string resources move too. The number of rows must equal kFormatRows, or the
// build stops.
constexpr FormatRow kFormats[] = {
    /*  0 */ {51, 51, 0, 0, "BIN", "Bin", kNoDos, kNoMac, {}},
    /*  1 */ {25, 25, 0, 2, "RFT", "RFT", dos("RFT", "RF"), kCommonMac, {}},
    /*  2 */ {9, 9, 1, 0, "DIF", "Dif", kCommonDos, kCommonMac, {}},
    /*  3 */ {13, 13, 0, 1, "EXL", "Excel", kCommonDos, mac({{"TEXT", "XCEL"}}), codes("TEXT", "XCEL")},
    /*  4 */ {14, 1, 0, 1, "XLS", "Excel2", kCommonDos, mac({{"TEXT", "XCEL"}}), codes("TEXT", "XCEL")},
    /*  5 */ {16, 16, 0, 1, "XLS", "ExcelMac", kCommonDos, kExcelMacFiles, codes("XLS ", "XCEL")},
    /*  6 */ {17, 17, 0, 2, "XLS", "excelPC20", dos("XLS", "XLC", "XLM"), kNoMac, {}},
    /*  7 */ {11, 1, 0, 0, "WKS", "WKS", kCommonDos, kCommonMac, {}},
    /*  8 */ {1, 1, 0, 2, "WKS", "WKS", dos("WKS", "WK1"), kCommonMac, {}},
    /*  9 */ {2, 1, 0, 2, "WK1", "WK1", dos("WK1"), kCommonMac, {}},
    /* 10 */ {53, 53, 2, 0, "MAC", "MacBin", kNoDos, kNoMac, {}},
    /* 11 */ {27, 27, 0, 1, "MWT", "MacWt", kCommonDos, mac({{"WORD", "MACA"}}), codes("WORD", "MACA")},
    /* 12 */ {31, 31, 0, 1, "MW3", "Word3", kCommonDos, kWordFiles, codes("WDBN", "MSWD")},
    /* 13 */ {30, 30, 0, 1, "DOC", "WordPc", dos("DOC", "STY"), kWordAndStyleFiles, codes("WDBN", "MSWD")},
    /* 14 */ {29, 29, 0, 2, "DOC", "WordPc", dos("DOC", "STY"), kCommonMac, {}},
    /* 15 */ {23, 23, 0, 2, "DOC", "MMate", dos("DOC"), kCommonMac, {}},
    /* 16 */ {7, 7, 1, 1, "SYL", "SYLK", kCommonDos, mac({{"TEXT", "PLAN"}}), codes("TEXT", "PLAN")},
    /* 17 */ {5, 7, 1, 2, "SYL", "SYLK", dos("SYL", "SLK", "SK"), kCommonMac, codes("TEXT", "PLAN")},
    /* 18 */ {61, 61, 0, 1, "NBI", "NBI", kCommonDos, mac({{"NBI ", "????"}}), {}},
    /* 19 */ {3, 1, 0, 2, "WRK", "WRK", dos("WRK", "WR1"), kCommonMac, {}},
    /* 20 */ {41, 41, 1, 0, "TXT", "Text", kCommonDos, kCommonMac, {}},
    /* 21 */ {21, 21, 0, 0, "WS", "Ws", kCommonDos, kCommonMac, {}},
    /* 22 */ {62, 62, 0, 2, "DBF", "EYFAS", dos("DBF"), kCommonMac, {}},
    /* 23 */ {63, 63, 1, 0, "TAB", "EY/TB", kCommonDos, kCommonMac, {}},
    /* 24 */ {71, 71, 0, 2, "DBF", "dBase", dos("DBF"), kCommonMac, {}},
    /* 25 */ {74, 74, 1, 0, "TAB", "Tab Txt", kCommonDos, kCommonMac, {}},
    /* 26 */ {75, 75, 1, 0, "TSV", "Tab Val", kCommonDos, kCommonMac, {}},
    /* 27 */ {76, 76, 1, 0, "CSV", "CSV", kCommonDos, kCommonMac, {}},
    /* 28 */ {33, 33, 0, 2, "WPS", "WPS", dos("WPS"), kCommonMac, codes("WPS ", "????")},
    /* 29 */ {36, 36, 0, 2, "PUB", "PageMaker", dos("PUB", "PM3", "PM4"), kPageMakerFiles, {}},
    /* 30 */ {35, 35, 0, 1, "PM3", "PageMaker", dos("PUB", "PM3", "PM4"), kPageMakerFiles, codes("ALB3", "ALD3")},
    /* 31 */ {91, 91, 0, 2, "FIX", "Fixed", kNoDos, kNoMac, {}},
    /* 32 */ {92, 92, 0, 2, "VAR", "Variable", kNoDos, kNoMac, {}},
    /* 33 */ {93, 41, 1, 0, "PRT", "Print", kNoDos, kNoMac, {}},
    /* 34 */ {26, 26, 0, 1, "W50", "WP5.0", kCommonDos, kWordPerfect5Files, codes("WP50", "SSIW")},
    /* 35 */ {34, 34, 0, 2, "DOC", "WPC", dos("DOC"), kCommonMac, {}},
    /* 36 */ {37, 33, 0, 2, "WPS", "OIS", dos("WPS"), kCommonMac, codes("WOIS", "????")},
    /* 37 */ {38, 38, 0, 2, "WP", "OfficeWtr", dos("WP"), kCommonMac, {}},
    /* 38 */ {55, 55, 0, 2, "RVX", "Capture", dos("RVX", "ANY"), kCommonMac, {}},
    /* 39 */ {39, 39, 0, 1, "XY", "XYWrt", kCommonDos, kCommonMac, {}},
    /* 40 */ {40, 40, 0, 2, "WPL", "WPL", dos("WPL"), kCommonMac, {}},
    /* 41 */ {15, 15, 1, 1, "SLK", "Excel", kCommonDos, kCommonMac, {}},
    /* 42 */ {28, 28, 0, 1, "WPF", "WPfct1", kCommonDos, kWordPerfect1Files, codes("WPD0", "SSIW")},
    /* 43 */ {32, 32, 0, 1, "W42", "WP4.2", kCommonDos, kWordPerfect42Files, codes("WPPC", "SSIW")},
    /* 44 */ {8, 8, 0, 1, "WKS", "Works", dos("WKS", "WK1"), mac({{"AWSS", "PSI2"}}), codes("AWSS", "PSI2")},
    /* 45 */ {20, 20, 0, 1, "WPS", "Works", dos("WPS"), mac({{"AWWP", "PSI2"}}), codes("AWWP", "PSI2")},
    /* 46 */ {22, 22, 0, 1, "WN", "WtNow", kCommonDos, mac({{"nX^d", "nX^n"}}), codes("nX^d", "nX^n")},
    /* 47 */ {80, 80, 0, 2, "PIC", "Lotus", dos("PIC"), kCommonMac, {}},
    /* 48 */ {81, 81, 0, 2, "PCX", "Paint", dos("PCX", "PCC"), kCommonMac, {}},
    /* 49 */ {82, 82, 0, 1, "PCT", "PICT", kCommonDos, mac({{"PICT", kAny}}), codes("PICT", "????")},
    /* 50 */ {83, 84, 0, 2, "TIF", "Tiff", dos("TIF"), kCommonMac, {}},
    /* 51 */ {84, 84, 0, 1, "TIF", "Tiff", kCommonDos, mac({{"TIFF", kAny}}), codes("TIFF", "????")},
    /* 52 */ {94, 22, 0, 0, "WN", "WtNow", kCommonDos, mac({{"nX^d", "nX^n"}}), codes("nX^d", "nX^n")},
    /* 53 */ {95, 95, 0, 1, "SWT", "SunWt", kNoDos, kNoMac, codes("SunW", "????")},
    /* 54 */ {96, 96, 1, 0, "EPS", "EPS", kNoDos, kNoMac, {}},
    /* 55 */ {97, 97, 1, 0, "PS", "PostSc", kNoDos, kNoMac, {}},
    /* 56 */ {56, 56, 0, 1, "MW2", "MwII", kNoDos, mac({{"MW2D", "MWII"}}), codes("MW2D", "MWII")},
    /* 57 */ {54, 54, 0, 2, "WPS", "Works", dos("WPS"), kCommonMac, {}},
    /* 58 */ {85, 85, 0, 2, "CGM", "Harvard", dos("CGM"), kCommonMac, {}},
    /* 59 */ {86, 86, 0, 2, "CGM", "CGM", dos("CGM"), kCommonMac, {}},
    /* 60 */ {87, 87, 0, 2, "WPG", "WPG", dos("WPG"), kCommonMac, {}},
    /* 61 */ {88, 88, 0, 2, "IMG", "IMG", dos("IMG"), kCommonMac, {}},
    /* 62 */ {89, 89, 0, 2, "GEM", "GEM", dos("GEM"), kCommonMac, {}},
    /* 63 */ {90, 90, 0, 2, "DXF", "DXF", dos("DXF"), kCommonMac, {}},
    /* 64 */ {42, 42, 0, 1, "W51", "WP5.1", kCommonDos, kWordPerfect5Files, codes("WP50", "SSIW")},
    /* 65 */ {57, 57, 0, 1, "MW4", "Word4", kCommonDos, kWordFiles, codes("WDBN", "MSWD")},
    /* 66 */ {43, 43, 0, 0, "WPP", "WP+", kCommonDos, kCommonMac, codes("WP+ ", "????")},
    /* 67 */ {45, 45, 0, 0, "WIS", "WIIS", kNoDos, kNoMac, codes("WIIS", "????")},
    /* 68 */ {98, 98, 0, 1, "WPF", "WPfct2", kCommonDos, mac({{"WPD1", "WPC2"}}), codes("WPD1", "WPC2")},
    /* 69 */ {101, 101, 0, 2, "DOC", "WinWord", dos("DOC"), kCommonMac, {}},
    /* 70 */ {24, 24, 0, 2, "DOX", "MMate4", dos("DOC", "DOX"), kCommonMac, {}},
    /* 71 */ {102, 102, 0, 1, "MIF", "MIF2.0", kCommonDos, mac({{"TEXT", "Fram"}}), codes("TEXT", "Fram")},
    /* 72 */ {104, 104, 0, 2, "BMP", "BMP", dos("BMP"), kCommonMac, {}},
    /* 73 */ {103, 103, 0, 1, "MIF", "MIF3.0", kCommonDos, mac({{"TEXT", "Fram"}}), codes("TEXT", "Fram")},
    /* 74 */ {105, 105, 0, 0, "PWT", "ProWt", kCommonDos, kCommonMac, {}},
    /* 75 */ {112, 112, 0, 0, "RTF", "RTF", kCommonDos, kCommonMac, {}},
    /* 76 */ {110, 110, 0, 2, "SAM", "Ami", dos("SAM"), kCommonMac, {}},
    /* 77 */ {107, 107, 0, 1, "XLS", "Excel3", dos("XLS", "XLC", "XLM"), kExcel3Files, {}},
    /* 78 */ {108, 108, 0, 2, "XLS", "ExcelPC3", dos("XLS", "XLC", "XLM"), kNoMac, {}},
    /* 79 */ {114, 114, 0, 1, "WDB", "Works", kCommonDos, mac({{"AWDB", "PSI2"}}), codes("AWDB", "PSI2")},
    /* 80 */ {115, 115, 0, 2, "WDB", "WorksPC", kCommonDos, kCommonMac, {}},
    /* 81 */ {120, 120, 0, 0, "AWG", "AWorks GS", kCommonDos, kCommonMac, {}},
    /* 82 */ {121, 121, 0, 0, "AW2", "AWorks WP2", kCommonDos, kCommonMac, {}},
    /* 83 */ {122, 122, 0, 0, "AW3", "AWorks WP3", kCommonDos, kCommonMac, {}},
    /* 84 */ {123, 123, 0, 0, "AWD", "AWorks DB", kCommonDos, kCommonMac, {}},
    /* 85 */ {125, 125, 0, 0, "AWS", "AWorks SS", kCommonDos, kCommonMac, {}},
    /* 86 */ {130, 130, 0, 0, "PUB", "Publ", kCommonDos, kCommonMac, {}},
};

// Stands in for an unknown id, so that callers of rowOf need no check of their own. Its class,
// kind and flags are 0, its lists are empty and it has no codes to send. With no list and a clear
// include bit, the DOS filter shows every file for such an id.
constexpr FormatRow kNullRow{};

// Used by rows marked kCommonDos. Where the include bit is clear it serves as a list to leave out:
// format 41 shows NOTES.TXT, since TXT is absent here, but not BUDGET.XLS. Entries must be upper
// case and one to three characters long, and their number is fixed by an assertion below.
constexpr std::string_view kCommonDosList[] = {
    "BAK", "BMP", "CGM", "COM", "DBF", "DBT", "DOX", "DXF", "EXE", "GEM", "ICO", "IMG", "LNK", "LIB",
    "MAP", "OBJ", "OVR", "OVL", "PIC", "PCC", "PCX", "PUB", "PM3", "PM4", "RFT", "RTF", "SYL", "SLK",
    "SYS", "STY", "TIF", "WKS", "WK1", "WPG", "WPL", "WPS", "WRK", "WR1", "XLS", "XLC", "XLM", "$$$",
};

// Here type and creator must both match, since the list has more than one pair. TEXT appears with
// three creators, so a TEXT file of another creator does not match. PICT and TIFF match by type
// alone through kAny.
constexpr MacPair kCommonMacList[] = {
    {"CLIP", "MACS"}, {"1STD", "M1ST"}, {"BCOD", "DONN"}, {"BTXT", "DONN"}, {"CALC", "SOFD"}, {"KQRT", "TEMP"},
    {"FACT", "NARU"}, {"GLOS", "WORD"}, {"ISAM", "FILE"}, {"JDBS", "JAZZ"}, {"JFRM", "JAZZ"}, {"JGRF", "JAZZ"},
    {"JWKS", "JAZZ"}, {"JWPD", "JAZZ"}, {"MCBN", "CHRT"}, {"MCBN", "XCEL"}, {"XLPG", "XCEL"}, {"MFIL", "MEGA"},
    {"MSBC", "MSBB"}, {"MSBD", "MSBB"}, {"MSBD", "MSBA"}, {"MSBP", "MSBA"}, {"PICB", "TELO"}, {"PFSF", "JANE"},
    {"PNTG", "MPNT"}, {"TEXT", "FRBY"}, {"TEXT", "Fram"}, {"TEXT", "TANK"}, {"WDBN", "WORD"}, {"WDBN", "MSWD"},
    {"WORD", "MACA"}, {"ALB3", "ALD3"}, {"ALB4", "ALD4"}, {"MW2D", "MWII"}, {"WPD0", "SSIW"}, {"WPDC", "SSIW"},
    {"WPPC", "SSIW"}, {"WP42", "SSIW"}, {"WP50", "SSIW"}, {".WP5", "WPC2"}, {"WPD1", "WPC2"}, {"AWSS", "PSI2"},
    {"AWWP", "PSI2"}, {"nX^d", "nX^n"}, {"PICT", kAny},   {"TIFF", kAny},
};

// Files of these types or creators are listed only with the show-all-files
// option: applications, system files and the peer's own files.
constexpr std::string_view kHiddenTypes[] = {"APPL", "FNDR", "VISA", "visa", "KQRT", "ZSYS"};
// Either a hidden type or a hidden creator is enough to hide a file, and this is tested before the
// format's own list, so a listed file can still be hidden. Codes are compared exactly, case
// included: "KQrn" does not cover "KQRN".
constexpr std::string_view kHiddenCreators[] = {"KQRA", "KQRB", "KQRC", "KQRE", "KQRF", "KQRG",
                                                "KQRH", "KQRJ", "KQRL", "KQrn", "KQRP"};

// The one format whose Macintosh side lists a single file by name.
constexpr FormatId kAccountsFormat = 62;
constexpr std::string_view kAccountsFile = "ACCTFILE.DBF";

// Codes that replace a format's own for a file sent to the Macintosh, by the
// extension of the DOS name.
struct CodesByExtension {
    FormatId target;
    std::string_view extension;
    MacCodes codes;
};
// Read by mac_codes_for after the row's own codes, so an entry here wins. Sending REPORT.PUB as
// format 35 first gives ALB3/ALD3 from the row, then PUBF/ALD2 from this table.
constexpr CodesByExtension kCodesByExtension[] = {
    {16, "XLC", {"XLC ", "XCEL"}}, {16, "XLM", {"XLM ", "XCEL"}},  {30, "STY", {"STY ", "????"}},
    {31, "STY", {"STY ", "????"}}, {35, "PUB", {"PUBF", "ALD2"}},  {35, "PM3", {"ALB3", "ALD3"}},
    {35, "PM4", {"ALB4", "ALD4"}}, {107, "XLC", {"XLC3", "XCEL"}}, {107, "XLM", {"XLM3", "XCEL"}},
};

// The DOS extension a file coming from the Macintosh gets, by its codes.
struct ExtensionByCodes {
    MacCodes codes;
    std::string_view extension;
};
// Both codes must match. A pair missing here, such as "XLS " with "XCEL", gives no extension, and
// the caller has to choose one another way. No pair occurs twice, so the order of entries has no
// effect.
constexpr ExtensionByCodes kExtensionByCodes[] = {
    {{"ALB4", "ALD4"}, "PM4"}, {{"ALB3", "ALD3"}, "PM3"}, {{"PUBF", "ALD2"}, "PUB"}, {{"XLC ", "XCEL"}, "XLC"},
    {{"XLM ", "XCEL"}, "XLM"}, {{"XLC3", "XCEL"}, "XLC"}, {{"XLM3", "XCEL"}, "XLM"}, {{"STY ", "????"}, "STY"},
};

// Translation pairs: for each source class, the classes it translates into.
constexpr size_t kMostTargets = 27;
// A fixed array with a count, since the sets are compile-time constants. The size of 27 is exactly
// what the row for class 112 needs; a longer set requires a larger kMostTargets.
struct ClassSet {
    std::array<uint16_t, kMostTargets> ids{};
    size_t count = 0;
    // Only the first count entries are searched. The unused slots hold 0, which is also the class
    // of an unknown format, so a search of the whole array would report class 0 as a target.
    constexpr bool has(uint16_t c) const {
        return std::find(ids.begin(), ids.begin() + count, c) != ids.begin() + count;
    }
};
template <typename... T>
constexpr ClassSet to(T... classes) {
    // Too many classes stop the build here with a clear assertion, before the array initializer is
    // reached.
    static_assert(sizeof...(T) <= kMostTargets);
    // The casts are required: the arguments arrive as int parameters, and brace initialization
    // refuses to narrow them to uint16_t.
    return {{static_cast<uint16_t>(classes)...}, sizeof...(T)};
}
// Word processors of the Macintosh side translate into those of the PC side
// and back; the two MIF interchange formats reach nearly all of them.
constexpr ClassSet kToPcDocuments =
    to(21, 23, 24, 25, 26, 29, 32, 38, 39, 40, 41, 42, 54, 101, 102, 103, 105, 110, 112);
constexpr ClassSet kToMacDocuments = to(20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130);
// Classes 102 and 103 share this set, and neither is in it. Translating 102 into 103 is therefore
// unavailable, while 102 into 102 counts as the same class.
constexpr ClassSet kFromInterchange =
    to(20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 38, 39, 40, 41, 42, 54, 56, 57, 98, 101, 105, 110, 112, 130);

struct ClassPairs {
    uint16_t source;
    ClassSet targets;
};
// The numbers are classes, not format ids, and each row goes one way: class 71 translates into 74,
// yet 74 has no row as a source. A class belongs in its own set only when files within it need
// translating. Class 1 lists itself, so format 1 to format 2 is a translation; class 7 does not,
// so format 5 to format 7 is a plain copy.
constexpr ClassPairs kPairs[] = {
    {1, to(1, 7, 8, 9, 13, 16, 17, 74, 75, 76, 107, 108)},
    {7, to(1, 9, 16, 17, 74, 75, 76, 107, 108)},
    {8, to(1, 7, 17, 108)},
    {9, to(1, 7, 13, 74, 75, 76)},
    {13, to(1, 9, 74, 75, 76)},
    {16, to(1, 7, 17)},
    {17, to(1, 7, 8, 16)},
    {20, kToPcDocuments},
    {21, kToMacDocuments},
    {22, kToPcDocuments},
    {23, kToMacDocuments},
    {24, to(20, 22, 27, 28, 29, 31, 42, 56, 57, 98, 101, 102, 103, 110, 112, 130)},
    {25, kToMacDocuments},
    {26, kToMacDocuments},
    {27, kToPcDocuments},
    {28, kToPcDocuments},
    {29, to(20, 22, 24, 27, 28, 30, 31, 42, 56, 57, 98, 101, 102, 103, 110, 112, 130)},
    {30, to(29)},
    {31, kToPcDocuments},
    {32, kToMacDocuments},
    {35, to(36)},
    {36, to(35)},
    {38, kToMacDocuments},
    {39, kToMacDocuments},
    {40, kToMacDocuments},
    {41, kToMacDocuments},
    {42, to(20, 22, 24, 27, 28, 29, 31, 56, 57, 98, 101, 102, 103, 110, 112, 130)},
    {54, kToMacDocuments},
    {55, kToMacDocuments},
    {56, kToPcDocuments},
    {57, kToPcDocuments},
    {62, to(63)},
    {71, to(1, 7, 9, 13, 74, 75, 76, 114, 115)},
    {80, to(82)},
    {81, to(82)},
    {82, to(81, 87, 104)},
    {85, to(82)},
    {86, to(82)},
    {87, to(82)},
    {88, to(82)},
    {89, to(82)},
    {90, to(82)},
    {98, kToPcDocuments},
    {101, to(20, 22, 24, 27, 28, 29, 31, 42, 56, 57, 98, 102, 103, 110, 112, 130)},
    {102, kFromInterchange},
    {103, kFromInterchange},
    {104, to(82)},
    {105, kToMacDocuments},
    {107, to(1, 7, 108)},
    {108, to(1, 7, 8, 107)},
    {110, to(20, 22, 24, 27, 28, 29, 31, 42, 56, 57, 98, 101, 102, 103, 112, 130)},
    {112, to(20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 38, 39, 40, 41, 42, 54, 56, 57, 98, 101, 102, 103, 105,
             110, 130)},
    {114, to(71, 115)},
    {115, to(71, 114)},
};

// offer_list hands these arrays out as they stand, so the order here is the order callers receive.
constexpr FormatId kPcList[] = {1,  3,  5,  9,  17, 21, 23,  24,  25,  26,  29,  32,  36,  38,  39,
                                41, 42, 51, 53, 54, 55, 71,  74,  75,  76,  80,  81,  83,  85,  86,
                                87, 88, 89, 90, 96, 97, 101, 102, 103, 104, 105, 108, 110, 112, 115};
constexpr FormatId kMacList[] = {7,  8,  9,  11, 13, 14, 16, 20, 22, 26, 27, 28, 30, 31,  32,  35,  41,  42,
                                 51, 53, 56, 57, 71, 74, 75, 76, 82, 84, 96, 97, 98, 102, 103, 107, 112, 114};
// A peer that reported "S7" also takes format 130.
constexpr FormatId kS7Extra = 130;
// Built at compile time from kMacList, so a change there carries over by itself. The array is one
// element longer and the extra id goes last; as 130 is above the highest id of kMacList, 114, the
// ascending order is kept.
constexpr auto kMacS7List = [] {
    std::array<FormatId, std::size(kMacList) + 1> list{};
    std::copy(std::begin(kMacList), std::end(kMacList), list.begin());
    list.back() = kS7Extra;
    return list;
}();
// The union of kPcList and kMacList: 45 and 36 ids with 16 in common make 65. An id added to
// either side must be added here too, or completeIsBothSides fails. The extra id of the S7 list is
// not part of it.
constexpr FormatId kCompleteList[] = {1,  3,  5,  7,   8,   9,   11,  13,  14,  16,  17,  20,  21,  22, 23, 24, 25,
                                      26, 27, 28, 29,  30,  31,  32,  35,  36,  38,  39,  41,  42,  51, 53, 54, 55,
                                      56, 57, 71, 74,  75,  76,  80,  81,  82,  83,  84,  85,  86,  87, 88, 89, 90,
                                      96, 97, 98, 101, 102, 103, 104, 105, 107, 108, 110, 112, 114, 115};

// ---------------------------------------------------------------- compile-time checks

template <typename List, typename T>
constexpr bool contains(const List& list, const T& value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

constexpr bool inTable(FormatId id) {
    return std::any_of(std::begin(kFormats), std::end(kFormats), [id](const FormatRow& r) { return r.id == id; });
}
// A class is not just any id: format 2 exists, but its class is 1 and no row has class 2, so this
// returns false for 2.
constexpr bool isSomeClass(uint16_t c) {
    return std::any_of(std::begin(kFormats), std::end(kFormats), [c](const FormatRow& r) { return r.klass == c; });
}

// Zero is refused because it means "no format" elsewhere: format_id_at returns it for a row out of
// range, and format_long_name gives an empty name for it.
constexpr bool idsUnique() {
    for (size_t i = 0; i < std::size(kFormats); ++i) {
        if (kFormats[i].id == 0) return false;
        for (size_t j = i + 1; j < std::size(kFormats); ++j) {
            if (kFormats[i].id == kFormats[j].id) return false;
        }
    }
    return true;
}

// Exactly four characters, with trailing spaces counted, as in "XLS ". A shorter text could never
// match in same_code.
constexpr bool isCode(std::string_view c) { return c.size() == 4; }
constexpr bool isCode(const std::optional<std::string_view>& c) { return !c || c->size() == 4; }
// Digits and signs such as "$$$" pass; only the letters a to z are refused.
constexpr bool isUpperExtension(std::string_view e) {
    return !e.empty() && e.size() <= 3 && std::none_of(e.begin(), e.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

constexpr bool rowsWellFormed() {
    for (const FormatRow& r : kFormats) {
        if (r.extension.empty() || r.extension.size() > 3) return false;
        if (r.shortName.empty() || r.shortName.size() > 10) return false;
        if (r.pcKind > kPcMacBinary || (r.flags & ~(kMacListIncludes | kDosListIncludes)) != 0) return false;
        // Every class is itself the id of a format.
        if (!inTable(r.klass)) return false;
        // Covers own lists only, since the count is 0 for the other sources. The common lists are
        // checked once, in sideTablesWellFormed.
        for (size_t i = 0; i < r.dos.count; ++i) {
            if (!isUpperExtension(r.dos.items.at(i))) return false;
        }
        for (size_t i = 0; i < r.mac.count; ++i) {
            if (!isCode(r.mac.pairs.at(i).type) || !isCode(r.mac.pairs.at(i).creator)) return false;
        }
        if (r.sent && (!isCode(r.sent->type) || !isCode(r.sent->creator))) return false;
    }
    return true;
}

constexpr bool sideTablesWellFormed() {
    if (!std::all_of(std::begin(kCommonDosList), std::end(kCommonDosList), isUpperExtension)) return false;
    for (const MacPair& p : kCommonMacList) {
        if (!isCode(p.type) || !isCode(p.creator)) return false;
    }
    // The codes are checked in plain loops because isCode is overloaded, and an overloaded name
    // cannot be passed to std::all_of as it stands.
    for (std::string_view c : kHiddenTypes) {
        if (!isCode(c)) return false;
    }
    for (std::string_view c : kHiddenCreators) {
        if (!isCode(c)) return false;
    }
    for (const CodesByExtension& c : kCodesByExtension) {
        if (!inTable(c.target) || !isUpperExtension(c.extension)) return false;
        if (!isCode(c.codes.type) || !isCode(c.codes.creator)) return false;
    }
    for (const ExtensionByCodes& c : kExtensionByCodes) {
        if (!isUpperExtension(c.extension) || !isCode(c.codes.type) || !isCode(c.codes.creator)) return false;
    }
    return true;
}

constexpr bool pairsWellFormed() {
    for (size_t i = 0; i < std::size(kPairs); ++i) {
        if (!isSomeClass(kPairs[i].source)) return false;
        for (size_t j = i + 1; j < std::size(kPairs); ++j) {
            if (kPairs[i].source == kPairs[j].source) return false;  // a later row would never be read
        }
        // Catches a format id written where its class belongs: 83 as a target would fail, because
        // format 83 has class 84.
        for (size_t t = 0; t < kPairs[i].targets.count; ++t) {
            if (!isSomeClass(kPairs[i].targets.ids.at(t))) return false;
        }
    }
    return true;
}

template <typename List>
constexpr bool offerListWellFormed(const List& list) {
    // Each id is compared with those after it, which is enough to find every duplicate.
    for (auto it = std::begin(list); it != std::end(list); ++it) {
        if (!inTable(*it) || std::find(it + 1, std::end(list), *it) != std::end(list)) return false;
    }
    return true;
}

// The complete list offers exactly what either side offers.
constexpr bool completeIsBothSides() {
    // Both directions are needed: this loop finds ids that neither side offers, the next two find
    // ids missing from the complete list.
    for (FormatId id : kCompleteList) {
        if (!contains(kPcList, id) && !contains(kMacList, id)) return false;
    }
    for (FormatId id : kPcList) {
        if (!contains(kCompleteList, id)) return false;
    }
    for (FormatId id : kMacList) {
        if (!contains(kCompleteList, id)) return false;
    }
    return true;
}

// format_row and format_id_at index the table up to kFormatRows, so this equality keeps them
// inside the array.
static_assert(std::size(kFormats) == kFormatRows);
static_assert(idsUnique(), "format ids are nonzero and unique");
static_assert(rowsWellFormed());
static_assert(sideTablesWellFormed());
static_assert(pairsWellFormed(), "every class a pair names is the class of some format");
// These counts are a guard against entries lost or added by accident. Whoever changes a list on
// purpose changes the number with it.
static_assert(std::size(kCommonDosList) == 42 && std::size(kCommonMacList) == 46);
static_assert(std::size(kPcList) == 45 && std::size(kMacList) == 36 && std::size(kMacS7List) == 37 &&
              std::size(kCompleteList) == 65);
static_assert(offerListWellFormed(kPcList) && offerListWellFormed(kMacList) && offerListWellFormed(kMacS7List) &&
                  offerListWellFormed(kCompleteList),
              "every offered id is in the table, once");
static_assert(completeIsBothSides());

// ---------------------------------------------------------------- lookups

const FormatRow& rowOf(FormatId id) {
    // The single place where an unknown id becomes the null row. The reference returned is to a
    // constant table, so it stays valid.
    size_t row = format_row(id);
    return row < kFormatRows ? kFormats[row] : kNullRow;
}

// For an own list the span points into the row passed in, so that row must outlive the span. The
// rows from rowOf do.
std::span<const std::string_view> dosListOf(const FormatRow& r) {
    switch (r.dos.source) {
    case ListSource::None: return {};
    case ListSource::Common: return kCommonDosList;
    case ListSource::Own: return {r.dos.items.data(), r.dos.count};
    }
    return {};
}

std::span<const MacPair> macListOf(const FormatRow& r) {
    switch (r.mac.source) {
    case ListSource::None: return {};
    case ListSource::Common: return kCommonMacList;
    case ListSource::Own: return {r.mac.pairs.data(), r.mac.count};
    }
    return {};
}

FourCC toCode(std::string_view text) {
    // Starts from kNoCode, so a text shorter than the code leaves the remaining places as kNoCode
    // has them, and a longer one is cut.
    FourCC code = kNoCode;
    std::copy_n(text.begin(), std::min(text.size(), code.size()), code.begin());
    return code;
}

bool codeListed(const FourCC& code, std::span<const std::string_view> list) {
    return std::any_of(list.begin(), list.end(), [&code](std::string_view c) { return same_code(code, c); });
}

// The DOS visibility filter's extension: up to 4 characters after the first
// "." of the first 12, a space ending either part.
std::string_view listedExtension(std::string_view name) {
    // REPORT.TXT gives "TXT". LONGFILENAME.TXT gives nothing, because its dot is the 13th
    // character, and "MY FILE.TXT" gives nothing, because the space ends the first part. A second
    // dot does not stop the scan, so ARCHIVE.TAR.GZ gives "TAR." and not "TAR". Up to four
    // characters are kept, one more than a list entry can have.
    constexpr size_t kScan = 12, kMostChars = 4;
    size_t i = 0;
    while (i < name.size() && i < kScan && name[i] != ' ' && name[i] != '.') ++i;
    if (i >= name.size() || i >= kScan || name[i] != '.') return {};
    size_t start = ++i;
    while (i < name.size() && i - start < kMostChars && name[i] != ' ') ++i;
    return name.substr(start, i - start);
}

}  // namespace

// A linear search that returns kNullFormatRow for an unknown id. Callers must test for that value
// before they index the table, or go through rowOf, which does.
size_t format_row(FormatId id) {
    for (size_t r = 0; r < kFormatRows; ++r) {
        if (kFormats[r].id == id) return r;
    }
    return kNullFormatRow;
}

FormatId format_id_at(size_t row) { return row < kFormatRows ? kFormats[row].id : 0; }

// An unknown id gives 0 here and in the next two accessors, whereas the extension and the short
// name come back as nullopt.
uint16_t format_class(FormatId id) { return rowOf(id).klass; }
uint16_t format_pc_kind(FormatId id) { return rowOf(id).pcKind; }
uint16_t format_flags(FormatId id) { return rowOf(id).flags; }

std::optional<std::string_view> format_extension(FormatId id) {
    size_t row = format_row(id);
    if (row == kNullFormatRow) return std::nullopt;
    return kFormats[row].extension;
}

std::optional<std::string_view> format_short_name(FormatId id) {
    size_t row = format_row(id);
    if (row == kNullFormatRow) return std::nullopt;
    return kFormats[row].shortName;
}

std::string format_long_name(FormatId id, size_t limit) {
    size_t row = format_row(id);
    if (id == 0 || row == kNullFormatRow) return {};
    // A string resource holds at most 255 characters.
    constexpr size_t kMostResourceChars = 255;
    // The limit counts characters and the room is one place more: 30 becomes 31, and 1000 becomes
    // 256. The minimum is taken before the addition, so the largest size_t cannot wrap to 0.
    const size_t room = std::min(limit, kMostResourceChars) + 1;
    // The index is the row, not the format id. A name that cannot be read gives an empty string,
    // the same as an unknown id.
    return get_indexed_string(kFormatNameBase, static_cast<int>(row), room).value_or(std::string());
}

// The listed pairs are searched before the classes are compared, and that order matters: class 1
// into class 1 is Listed. Were equality tested first, it would be reported as SameClass and
// is_plain_copy would treat it as a copy.
Translation find_translation(uint16_t sourceClass, uint16_t targetClass) {
    for (const ClassPairs& p : kPairs) {
        if (p.source == sourceClass && p.targets.has(targetClass)) return Translation::Listed;
    }
    return sourceClass == targetClass ? Translation::SameClass : Translation::Unavailable;
}

bool is_plain_copy(FormatId source, FormatId target) {
    return find_translation(format_class(source), format_class(target)) == Translation::SameClass;
}

bool translation_available(FormatId source, FormatId target) {
    return find_translation(format_class(source), format_class(target)) != Translation::Unavailable;
}

// The row's codes are set first and the extension may then replace them. The return value speaks
// only of the row: it is the target id when the format has codes of its own, otherwise 0, even if
// the extension supplied a pair. With neither, type and creator keep what the caller put in them.
FormatId mac_codes_for(FormatId target, std::string_view dosName, FourCC& type, FourCC& creator) {
    const FormatRow& row = rowOf(target);
    FormatId result = 0;
    if (row.sent) {
        type = toCode(row.sent->type);
        creator = toCode(row.sent->creator);
        result = target;
    }
    // The last dot counts here, unlike in listedExtension, which stops at the first. A name
    // without a dot keeps the codes of the format.
    size_t dot = dosName.rfind('.');
    if (dot == std::string_view::npos) return result;
    const std::string_view extension = dosName.substr(dot + 1);
    for (const CodesByExtension& c : kCodesByExtension) {
        if (c.target == target && same_dos_name(c.extension, extension)) {
            type = toCode(c.codes.type);
            creator = toCode(c.codes.creator);
        }
    }
    return result;
}

std::optional<std::string_view> dos_extension_for_codes(const FourCC& type, const FourCC& creator) {
    std::optional<std::string_view> extension;
    for (const ExtensionByCodes& c : kExtensionByCodes) {
        if (same_code(type, c.codes.type) && same_code(creator, c.codes.creator)) extension = c.extension;
    }
    return extension;
}

// The tests run from the broadest to the narrowest: folders and the lines that stand for them are
// shown under every format, then showAll overrides the format, and only then is the extension
// compared with its list.
bool dos_file_visible(const FsEntry& entry, FormatId id, bool showAll) {
    if (entry.kind == kDirEntry) return true;
    const std::string_view name = entry.name;
    // Lines such as "[ DIR ]" or "<drive>" stand for folders and drives.
    if (!name.empty() && (name.front() == '<' || name.front() == '[')) return true;
    if (showAll) return true;
    const std::string_view extension = listedExtension(name);
    const FormatRow& row = rowOf(id);
    const std::span<const std::string_view> list = dosListOf(row);
    const bool matched =
        std::any_of(list.begin(), list.end(), [extension](std::string_view e) { return same_dos_name(e, extension); });
    // One match result serves both kinds of list. With the include bit clear, an empty list
    // matches nothing and so shows every file, as for format 51.
    return (row.flags & kDosListIncludes) != 0 ? matched : !matched;
}

bool mac_file_visible(const FsEntry& entry, FormatId id, bool showAll) {
    if (entry.kind == kDirEntry) return true;
    if (showAll) return true;
    // Comes after showAll, so that option still reveals these files, and before the format's list,
    // so no format can bring them back.
    if (codeListed(entry.type, kHiddenTypes) || codeListed(entry.creator, kHiddenCreators)) return false;
    // This format ignores its row's list and flags on the Macintosh side: the file name alone
    // decides.
    if (id == kAccountsFormat) return same_dos_name(entry.name, kAccountsFile);
    const FormatRow& row = rowOf(id);
    const std::span<const MacPair> list = macListOf(row);
    // Format 13 has the single pair TEXT/XCEL, so a TEXT file of any creator matches. Format 31
    // has two WDBN pairs, so a WDBN file matches only with creator MSWD or WORD.
    bool matched = false;
    for (const MacPair& p : list) {
        // A single pair names the type alone: its creator is not compared.
        if (same_code(entry.type, p.type) && (list.size() == 1 || same_code(entry.creator, p.creator))) {
            matched = true;
            break;
        }
    }
    return (row.flags & kMacListIncludes) != 0 ? matched : !matched;
}

bool same_code(const FourCC& code, std::optional<std::string_view> text) {
    // This is how kAny works: an absent text matches every code.
    if (!text) return true;
    // The length test comes first because std::equal reads as many characters from the text as the
    // code has. A text that is too short is a mismatch, and characters beyond the code's length
    // are ignored.
    return text->size() >= code.size() && std::equal(code.begin(), code.end(), text->begin());
}

// The spans refer to constant tables, so callers may keep them. A value outside the enumeration
// gives an empty span, for which format_offered is false.
std::span<const FormatId> offer_list(OfferList list) {
    switch (list) {
    case OfferList::Pc: return kPcList;
    case OfferList::Macintosh: return kMacList;
    case OfferList::MacintoshS7: return kMacS7List;
    case OfferList::Complete: return kCompleteList;
    }
    return {};
}

bool format_offered(OfferList list, FormatId id) { return contains(offer_list(list), id); }

}  // namespace korvan
