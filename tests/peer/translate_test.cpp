// Translation: the choice of method, plain text between the machines, RTF,
// SYLK and DIF tables, damaged inputs, refusals and progress.
#include <gtest/gtest.h>

#include <regex>

#include "translate.h"

using namespace korvan::peer;
namespace fid = korvan::peer::format_id;

namespace {

// Checks the translator through its public calls: a request of two formats, two sides and a kind
// goes to method_for or translate, and the bytes or the error reason that come back are compared
// with a table of cases. RTF reading is also tested one level lower, where the result is still
// Unicode text and not yet recoded for a machine. The spreadsheet samples are shared constants,
// and one of them serves the progress test as well. Damaged input is split throughout into what
// must be refused and what must still give a partial result.
TranslateRequest request(uint16_t from, uint16_t to, Side source, Side target, uint16_t kind = 0) {
    return TranslateRequest{from, to, kind, source, target};
}

// Calls the reader directly with an empty progress function, so the cases can be compared as
// Unicode and a paragraph end is a plain "\n" whatever the target machine.
std::u32string rtf_text(std::string_view rtf) {
    ProgressFn none;
    ProgressTicker ticker(none, rtf.size(), kProgressStepBytes);
    return read_rtf(rtf, ticker);
}

// Returns the reason of the expected error. If nothing is thrown, the failure is recorded here,
// and the Unsupported returned then also differs from the Malformed or TooLarge that the callers
// expect.
TranslateError::Reason failure(const TranslateRequest& r, std::string_view input) {
    try {
        translate(r, input);
    } catch (const TranslateError& e) {
        return e.reason();
    }
    ADD_FAILURE() << "no error for " << input;
    return TranslateError::Reason::Unsupported;
}

}  // namespace

TEST(TranslateMethod, ByPairOfFormats) {
    struct Case {
        TranslateRequest r;
        std::optional<Method> method;
    };
    // The sides count as well as the formats: text to text is recoded from Mac to Pc but copied
    // from Pc to Pc. A pair without a method gives nullopt and does not throw.
    const Case cases[] = {
        {request(fid::kText, fid::kText, Side::Mac, Side::Pc, kPcKindText), Method::RecodeText},
        {request(fid::kText, fid::kPrint, Side::Pc, Side::Mac, kPcKindText), Method::RecodeText},
        {request(fid::kSylkPc, fid::kSylk, Side::Pc, Side::Mac, kPcKindText), Method::RecodeText},
        {request(fid::kText, fid::kText, Side::Pc, Side::Pc, kPcKindText), Method::Copy},
        {request(51, 51, Side::Mac, Side::Pc), Method::Copy},
        {request(83, 84, Side::Pc, Side::Mac), Method::Copy},  // one class, two ids
        {request(fid::kText, fid::kRtf, Side::Pc, Side::Mac), Method::TextToRtf},
        {request(fid::kRtf, fid::kPrint, Side::Mac, Side::Pc), Method::RtfToText},
        {request(fid::kSylk, fid::kCsv, Side::Mac, Side::Pc), Method::SylkToTable},
        {request(fid::kSylkPc, fid::kTabText, Side::Pc, Side::Pc), Method::SylkToTable},
        {request(fid::kDif, fid::kTabValues, Side::Mac, Side::Pc), Method::DifToTable},
        {request(fid::kText, fid::kCsv, Side::Mac, Side::Pc), std::nullopt},
        {request(27, fid::kRtf, Side::Mac, Side::Pc), std::nullopt},
        {request(14, 11, Side::Mac, Side::Pc), std::nullopt},  // class 1 into itself is a translation
        {request(0, fid::kText, Side::Mac, Side::Pc), std::nullopt},
        {request(fid::kCsv, fid::kSylk, Side::Pc, Side::Mac), std::nullopt},
    };
    for (const Case& k : cases)
        EXPECT_EQ(method_for(k.r), k.method) << k.r.source_format << " -> " << k.r.target_format;
}

TEST(Translate, RefusalNamesBothFormats) {
    bool called = false;
    // The assignment also yields true, which would let the work go on. The flag must still be
    // false at the end: a refusal comes before the first progress report.
    ProgressFn progress = [&](const Progress&) { return called = true; };
    try {
        translate(request(fid::kText, fid::kCsv, Side::Mac, Side::Pc), "a", progress);
        FAIL() << "translated";
    } catch (const TranslateError& e) {
        EXPECT_EQ(e.reason(), TranslateError::Reason::Unsupported);
        EXPECT_STREQ(e.what(), "This peer cannot translate Text (41) into CSV (76)");
    }
    EXPECT_FALSE(called);
    // A format with a known name is shown as name and number, an unknown one as "format" and its
    // number.
    EXPECT_EQ(refusal_text(27, 112), "This peer cannot translate format 27 into RTF (112)");
}

TEST(Translate, PlainTextBetweenTheMachines) {
    struct Case {
        Side from, to;
        std::string in, out;
    };
    const Case cases[] = {
        {Side::Mac, Side::Pc, "Caf\x8E\rline 2\r", "Caf\x82\r\nline 2\r\n"},
        {Side::Pc, Side::Mac, "Caf\x82\r\nline 2\r\n", "Caf\x8E\rline 2\r"},
        {Side::Pc, Side::Mac, "a\nb\rc\r\nd\x1A", "a\rb\rc\rd"},  // any line end; the DOS end mark goes
        {Side::Pc, Side::Mac,
         "\x1A"
         "a",
         "\x1A"
         "a"},  // not at the end: an ordinary byte
        {Side::Mac, Side::Pc, "\xAA \xCE \xD2x\xD3 \xC9", "TM OE \"x\" ..."},
        {Side::Pc, Side::Mac, "\xC9\xCD\xBB\r\n\xBA\xB1\xBA", "+=+\r|#|"},
        {Side::Mac, Side::Pc, "", ""},
        {Side::Mac, Side::Pc, "\t\x0C", "\t\x0C"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(translate(request(fid::kText, fid::kText, k.from, k.to, kPcKindText), k.in), k.out) << k.in;
}

TEST(Translate, CopyKeepsEveryByte) {
    std::string bytes;
    // 7 shares no factor with 256, so the first 256 steps already produce every byte value once.
    for (int i = 0; i < 600; ++i) bytes.push_back(static_cast<char>(i * 7));
    // With steps of 64 bytes, 600 bytes make nine full steps and a last one of 24, so the short
    // final step is covered too.
    EXPECT_EQ(translate(request(51, 51, Side::Mac, Side::Pc), bytes, {}, 64), bytes);
    EXPECT_EQ(translate(request(fid::kText, fid::kText, Side::Pc, Side::Pc, kPcKindText), "a\r\nb\x82"), "a\r\nb\x82");
}

namespace {

// Whether a control word runs straight into a line end: a reader that takes
// CR or LF for text would glue the next line's first word to it.
bool word_meets_line_end(const std::string& rtf) {
    // The pairs of backslashes are skipped first, because "\\" is an escaped backslash and the
    // letters after it are text. Only an odd backslash starts a control word; "\par" with a CR
    // right behind it matches, while "\par", a space and a CR does not.
    static const std::regex glued(R"((^|[^\\])(\\\\)*\\[A-Za-z]+-?[0-9]*[\r\n])");
    return std::regex_search(rtf, glued);
}

}  // namespace

TEST(Translate, TextToRtf) {
    // The space after \fs24 ends the control word and is not text, so the document's own text
    // starts right behind the head.
    const std::string mac_head = "{\\rtf1\\mac\\deff0{\\fonttbl{\\f0\\fmodern Courier;}}\r\\f0\\fs24 ";
    const std::string pc_head = "{\\rtf1\\pc\\deff0{\\fonttbl{\\f0\\fmodern Courier;}}\r\n\\f0\\fs24 ";
    struct Case {
        Side from, to;
        std::string text, rtf;
    };
    // Each line end of the source becomes "\par ", with its space, and then the target's own line
    // end, which an RTF reader skips. Text that does not end in a line end gets no \par at its
    // end. Special characters are written as hex escapes in the target's character set, so é is
    // \'8e for the Mac and \'82 for the PC.
    const Case cases[] = {
        {Side::Pc, Side::Mac, "Caf\x82 {x}\\\r\n\tEnd \xC9\r\n",
         mac_head + "Caf\\'8e \\{x\\}\\\\\\par \r\\tab End +\\par \r}\r"},
        {Side::Mac, Side::Pc, "one\rtwo", pc_head + "one\\par \r\ntwo}\r\n"},
        {Side::Pc, Side::Mac, "\r\n\r\n", mac_head + "\\par \r\\par \r}\r"},
        {Side::Mac, Side::Pc, "\x8E", pc_head + "\\'82}\r\n"},
    };
    for (const Case& k : cases) {
        const std::string rtf = translate(request(fid::kText, fid::kRtf, k.from, k.to), k.text);
        EXPECT_EQ(rtf, k.rtf) << k.text;
        EXPECT_FALSE(word_meets_line_end(rtf)) << rtf;
    }
    EXPECT_TRUE(word_meets_line_end("{\\rtf1 a\\par\rb}"));  // the check itself sees the fault
    // Here the backslash is escaped, so "par" is ordinary text and the line end behind it does no
    // harm.
    EXPECT_FALSE(word_meets_line_end("{\\rtf1 a\\\\par\rb}"));
    // And back on the PC: the text again, the box corner as its substitute.
    EXPECT_EQ(translate(request(fid::kRtf, fid::kText, Side::Mac, Side::Pc), cases[0].rtf),
              "Caf\x82 {x}\\\r\n\tEnd +\r\n");
}

TEST(Rtf, ReadsTheText) {
    struct Case {
        std::string rtf;
        std::u32string text;
    };
    // The \bin4 case shows why binary data is counted and not parsed: the four bytes "x}{y" belong
    // to the picture, the next brace closes it, and only "b" is text again. In a table row \cell
    // becomes a tab, except that the last one before \row leaves none.
    const Case cases[] = {
        {"{\\rtf1 Hello\\par World}", U"Hello\nWorld"},
        {"{\\rtf1{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red0;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}Body}",
         U"Body"},
        {"{\\rtf1 A{\\*\\unknown secret{\\b deep}}B}", U"AB"},
        {"{\\rtf1\\mac Caf\\'8e}", U"Café"},
        {"{\\rtf1\\ansi Caf\\'e9}", U"Café"},
        {"{\\rtf1\\pc Caf\\'82}", U"Café"},
        {"{\\rtf1\\ansi\\ansicpg10000 Caf\\'8E}", U"Café"},
        {"{\\rtf1 \\'e9}", U"é"},  // no character set named: ANSI
        {"{\\rtf1\\mac \x8E}", U"é"},
        {"{\\rtf1 \\u8364?x}", U"€x"},
        {"{\\rtf1\\uc2\\u8364??x}", U"€x"},
        {"{\\rtf1\\uc0\\u8364 x}", U"€x"},
        {"{\\rtf1 \\u8364\\'80x}", U"€x"},
        {"{\\rtf1 {\\uc3\\u8364}abc}", U"€abc"},  // a group's end ends the fallback
        {"{\\rtf1 \\u-4064?}", U"\uF020"},
        {"{\\rtf1 \\u-10179?\\u-8704?}", U"\U0001F600"},
        {"{\\rtf1 \\u-8704?}", U"\uFFFD"},
        {"{\\rtf1 a\\tab b\\~c\\-d\\_e\\{\\}\\\\}", U"a\tb\u00A0cd-e{}\\"},
        {"{\\rtf1 one\r\ntwo\\\ntwo}", U"onetwo\ntwo"},
        {"{\\rtf1 a{\\pict\\bin4 x}{y}b}", U"ab"},
        {"{\\rtf1 \\intbl A\\cell B\\cell\\row}", U"A\tB\n"},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt Link}}}", U"Link"},
        {"{\\rtf1 a}junk", U"a"},
        {"{\\rtf1 \\lquote\\rquote\\ldblquote\\rdblquote\\emdash\\endash\\bullet}", U"‘’“”—–•"},
        {"{\\rtf1\\b bold\\b0  text}", U"bold text"},
        {"{\\rtf1\\fs-24 x}", U"x"},
        {"  {\\rtf1 lead}", U"lead"},
    };
    for (const Case& k : cases) EXPECT_EQ(rtf_text(k.rtf), k.text) << k.rtf;
}

// Two outcomes are kept apart: input that does not open as RTF, or that nests 5000 groups deep, is
// refused as Malformed, while a document that starts well and breaks later gives the text read so
// far.
TEST(Rtf, DamagedDocuments) {
    // Not RTF at all, or nested without bound: refused.
    for (const std::string& bad :
         {std::string(""), std::string("Hello"), std::string("{\\rtx1}"), "{\\rtf1" + std::string(5000, '{')})
        EXPECT_EQ(failure(request(fid::kRtf, fid::kText, Side::Mac, Side::Pc), bad), TranslateError::Reason::Malformed)
            << bad.substr(0, 20);
    // Cut short or broken inside: the text up to there.
    struct Case {
        std::string rtf;
        std::u32string text;
    };
    const Case cases[] = {
        {"{\\rtf1 abc", U"abc"},
        {"{\\rtf1 abc\\", U"abc"},
        {"{\\rtf1 a\\'4", U"a4"},
        {"{\\rtf1 a\\'zzb}", U"azzb"},
        {"{\\rtf1 \\u}", U""},
        {"{\\rtf1 \\bin999999 a}", U""},
        {"{\\rtf1 a}}}}b", U"a"},
        {"{\\rtf1 \\u99999999999x}", U"\uFFFD"},
        {"{\\rtf1 \\" + std::string(100, 'z') + " x}", U"x"},
    };
    for (const Case& k : cases) EXPECT_EQ(rtf_text(k.rtf), k.text) << k.rtf;
}

namespace {

// A record without Y or X keeps the last position, so "C;X2" stays in the current row, and the F
// record moves to row 4, column 1 for the C record after it. A doubled semicolon stands for one in
// the text. Of the formula cell only the value 12.5 is used, and the record after E must not
// appear in a table.
const std::string kSylk =
    "ID;PWXL;N;E\r"
    "B;Y4;X2\r"
    "C;Y1;X1;K\"Item\"\r"
    "C;X2;K\"Amount, total\"\r"
    "C;Y2;X1;K\"Caf\x8E\"\r"
    "C;X2;K12.5;ER1C1*2\r"
    "C;Y3;X2;K\"say \"hi\"\"\r"
    "F;P0;FG0G;Y4;X1\r"
    "C;K\"semi;;colon\"\r"
    "E\r"
    "C;Y9;X9;K\"after the end\"\r";

// Each data item is two lines, a type and number and then a string: -1 marks BOT or EOD, 0 is a
// number and 1 is text. TUPLES gives 3 but four rows follow, and the expected tables have all
// four, so the rows come from the BOT marks and not from the header. The unquoted semi;colon is
// accepted as text.
const std::string kDif =
    "TABLE\r\n0,1\r\n\"EXCEL\"\r\nVECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0,3\r\n\"\"\r\nLABEL\r\n1,0\r\n\"x\"\r\n"
    "DATA\r\n0,0\r\n\"\"\r\n"
    "-1,0\r\nBOT\r\n1,0\r\n\"Item\"\r\n1,0\r\n\"Amount, total\"\r\n"
    "-1,0\r\nBOT\r\n1,0\r\n\"Caf\x82\"\r\n0,12.5\r\nV\r\n"
    "-1,0\r\nBOT\r\n0,0\r\nNA\r\n1,0\r\n\"say \"\"hi\"\"\"\r\n"
    "-1,0\r\nBOT\r\n1,0\r\nsemi;colon\r\n0,1\r\nTRUE\r\n"
    "-1,0\r\nEOD\r\n";

// Text cells that a spreadsheet would read as numbers, beside numbers and
// text that only starts like one.
const std::string kSylkNumbers =
    "ID;P\r"
    "C;Y1;X1;K\"007\"\rC;X2;K007\rC;X3;K\"1e5\"\rC;X4;K\"-3\"\rC;X5;K\" 12\"\rC;X6;K\"1,000\"\rC;X7;K\"50%\"\r"
    "C;X8;K\"12abc\"\rC;X9;K\"1.2.3\"\r"
    "C;Y2;X1;K1e5\rC;X2;K-3\rC;X3;K\"e5\"\rC;X4;K\"-\"\rC;X5;K\".5\"\rC;X6;K\"1,2345\"\rC;X7;K\"+1.5E-3\"\r"
    "C;X8;K\"1.\"\r"
    "E\r";

// The number 007 keeps its zeros and stays bare, while the text "007" is quoted. The unquoted text
// -3 loses the spaces around it, unlike the quoted " 12" of the SYLK sample.
const std::string kDifNumbers =
    "TABLE\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n"
    "-1,0\r\nBOT\r\n1,0\r\n\"007\"\r\n0,007\r\nV\r\n1,0\r\n -3 \r\n1,0\r\n\"x1\"\r\n0,1\r\nTRUE\r\n"
    "-1,0\r\nEOD\r\n";

}  // namespace

TEST(Spreadsheet, TablesFromSylkAndDif) {
    struct Case {
        uint16_t from;
        Side side;
        // A reference to one of the sample constants above, which outlive the table.
        const std::string& in;
        uint16_t to;
        std::string out;
    };
    // The three targets differ in quoting. CSV quotes cells with a comma or a quote mark and text
    // that looks like a number; tab values do not quote for a comma, so 1,2345 stays bare there
    // while 1,000 is quoted as a number; tab text quotes nothing. Rows are filled up to the widest
    // one: the second row of the number sample has eight cells against nine and so ends in a
    // separator.
    const Case cases[] = {
        {fid::kSylk, Side::Mac, kSylk, fid::kCsv,
         "Item,\"Amount, total\"\r\nCaf\x82,12.5\r\n,\"say \"\"hi\"\"\"\r\nsemi;colon,\r\n"},
        {fid::kSylk, Side::Mac, kSylk, fid::kTabValues,
         "Item\tAmount, total\r\nCaf\x82\t12.5\r\n\t\"say \"\"hi\"\"\"\r\nsemi;colon\t\r\n"},
        {fid::kSylk, Side::Mac, kSylk, fid::kTabText,
         "Item\tAmount, total\r\nCaf\x82\t12.5\r\n\tsay \"hi\"\r\nsemi;colon\t\r\n"},
        {fid::kDif, Side::Pc, kDif, fid::kCsv,
         "Item,\"Amount, total\"\r\nCaf\x82,12.5\r\n#N/A,\"say \"\"hi\"\"\"\r\nsemi;colon,TRUE\r\n"},
        {fid::kDif, Side::Pc, kDif, fid::kTabText,
         "Item\tAmount, total\r\nCaf\x82\t12.5\r\n#N/A\tsay \"hi\"\r\nsemi;colon\tTRUE\r\n"},
        // Text that looks like a number is quoted where quotes can keep it
        // text; numbers are not.
        {fid::kSylk, Side::Mac, kSylkNumbers, fid::kCsv,
         "\"007\",007,\"1e5\",\"-3\",\" 12\",\"1,000\",\"50%\",12abc,1.2.3\r\n"
         "1e5,-3,e5,-,\".5\",\"1,2345\",\"+1.5E-3\",\"1.\",\r\n"},
        {fid::kSylk, Side::Mac, kSylkNumbers, fid::kTabValues,
         "\"007\"\t007\t\"1e5\"\t\"-3\"\t\" 12\"\t\"1,000\"\t\"50%\"\t12abc\t1.2.3\r\n"
         "1e5\t-3\te5\t-\t\".5\"\t1,2345\t\"+1.5E-3\"\t\"1.\"\t\r\n"},
        {fid::kSylk, Side::Mac, kSylkNumbers, fid::kTabText,
         "007\t007\t1e5\t-3\t 12\t1,000\t50%\t12abc\t1.2.3\r\n"
         "1e5\t-3\te5\t-\t.5\t1,2345\t+1.5E-3\t1.\t\r\n"},
        {fid::kDif, Side::Pc, kDifNumbers, fid::kCsv, "\"007\",007,\"-3\",x1,TRUE\r\n"},
    };
    // The target side is the PC in all these cases, so the 0x8E of the Mac sample must come out as
    // 0x82, and every row must end in CR LF.
    for (const Case& k : cases)
        EXPECT_EQ(translate(request(k.from, k.to, k.side, Side::Pc), k.in), k.out) << k.from << " -> " << k.to;
    // The Macintosh gets its own line ends and characters.
    EXPECT_EQ(translate(request(fid::kDif, fid::kCsv, Side::Pc, Side::Mac), kDif).substr(0, 31),
              "Item,\"Amount, total\"\rCaf\x8E,12.5\r");
}

// The first record must be ID, and a position must be a number from 1 up to its limit: column
// 16385 is Malformed, while 16384 is a valid column and fails only because a table of 1048576 by
// 16384 cells is TooLarge. In the tolerated case the unclosed quote ends with its line, and the
// record with an empty K leaves the cell "open" as it was.
TEST(Spreadsheet, DamagedSylk) {
    for (const char* bad :
         {"", "C;X1;K1", "ID\nC;X0;K1", "ID\nC;Xabc;K1", "ID\nC;Y99999999999;K1", "ID\nC;X16385;K1", "ID\nF;Y-3"})
        EXPECT_EQ(failure(request(fid::kSylk, fid::kCsv, Side::Mac, Side::Pc), bad), TranslateError::Reason::Malformed)
            << bad;
    // Best effort where the meaning is plain.
    EXPECT_EQ(translate(request(fid::kSylk, fid::kCsv, Side::Mac, Side::Pc), "ID\rC;X2;Y1;K\"open\rC;;;K;Q"),
              ",open\r\n");
    // A file without cells gives no output at all, not even an empty row.
    EXPECT_EQ(translate(request(fid::kSylk, fid::kCsv, Side::Mac, Side::Pc), "ID;P\r"), "");
    // A far corner asks for more than the bound allows.
    EXPECT_EQ(failure(request(fid::kSylk, fid::kCsv, Side::Mac, Side::Pc), "ID\nC;Y1048576;X16384;K1"),
              TranslateError::Reason::TooLarge);
}

// The header must begin with TABLE and reach DATA in groups of three lines: a name, a pair of
// numbers and a string. The last three inputs have a good header and fail in the data, on an
// unknown type, an unknown marker and a line that is not a pair. In the tolerated case the value
// before BOT forms a row of its own, and BOT then starts the row with 7.
TEST(Spreadsheet, DamagedDif) {
    for (const char* bad : {"", "VECTORS\n0,1\n\"\"", "TABLE\n0,1\n\"\"", "TABLE\nx\n\"\"\nDATA\n0,0\n\"\"",
                            "TABLE\n0,1", "TABLE\n0,1\n\"\"\nDATA\n0,0\n\"\"\n5,0\nV",
                            "TABLE\n0,1\n\"\"\nDATA\n0,0\n\"\"\n-1,0\nXYZ", "TABLE\n0,1\n\"\"\nDATA\n0,0\n\"\"\nBOT"})
        EXPECT_EQ(failure(request(fid::kDif, fid::kCsv, Side::Mac, Side::Pc), bad), TranslateError::Reason::Malformed)
            << bad;
    // No EOD, or values before the first BOT: taken as they stand.
    EXPECT_EQ(translate(request(fid::kDif, fid::kCsv, Side::Mac, Side::Pc),
                        "TABLE\n0,1\n\"\"\nDATA\n0,0\n\"\"\n1,0\n\"a\"\n-1,0\nBOT\n0,7\nV\n"),
              "a\r\n7\r\n");
}

TEST(TranslateProgress, ReportsStepsAndStops) {
    const std::string input(100, 'x');
    std::vector<Progress> seen;
    ProgressFn record = [&](const Progress& p) {
        seen.push_back(p);
        return true;
    };
    // A step of 10 on 100 bytes. The checks below want a first report at 0, a last one at 100 and
    // no gap above 10 between neighbours.
    translate(request(51, 51, Side::Mac, Side::Pc), input, record, 10);
    // An ASSERT, so that front() and back() are not called on an empty list.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().done_bytes, 0u);
    EXPECT_EQ(seen.back().done_bytes, 100u);
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].done_bytes, seen[i - 1].done_bytes);
        EXPECT_LE(seen[i].done_bytes - seen[i - 1].done_bytes, 10u);
        EXPECT_EQ(seen[i].total_bytes, 100u);
    }

    // Each method stops when asked, and reports nothing after.
    const std::string rtf = "{\\rtf1 " + std::string(200, 'a') + "}";
    const std::string text = std::string(200, 'a');
    struct Case {
        TranslateRequest r;
        const std::string& in;
    };
    // The inputs are many times longer than the step of 10, so each translation has a third report
    // to be stopped at.
    const Case cases[] = {
        {request(51, 51, Side::Mac, Side::Pc), input},
        {request(fid::kText, fid::kText, Side::Mac, Side::Pc, kPcKindText), text},
        {request(fid::kText, fid::kRtf, Side::Mac, Side::Pc), text},
        {request(fid::kRtf, fid::kText, Side::Mac, Side::Pc), rtf},
        {request(fid::kSylk, fid::kCsv, Side::Mac, Side::Pc), kSylk},
    };
    for (const Case& k : cases) {
        int calls = 0;
        // Returns true for the first two calls and false for the third. The counter is new for
        // each case.
        ProgressFn stop_third = [&](const Progress&) { return ++calls < 3; };
        try {
            translate(k.r, k.in, stop_third, 10);
            ADD_FAILURE() << "not stopped: " << k.r.source_format << " -> " << k.r.target_format;
        } catch (const TranslateError& e) {
            EXPECT_EQ(e.reason(), TranslateError::Reason::Stopped);
        }
        // Exactly three: fewer would mean that the work stopped too early, more that it went on
        // reporting after the refusal.
        EXPECT_EQ(calls, 3);
    }
}
