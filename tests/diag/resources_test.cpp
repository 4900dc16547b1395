// The resource file reader: strings and their escapes, blocks with their
// line numbers, every malformed-file error with its line, the override
// beside the executable, and the texts the shipped file must hold.
#include <fstream>
#include <regex>

#include "diag_fixture.h"
#include "resources/strings.h"

namespace korvan::test {
namespace {

// Parses resource texts and compares the strings, blocks and error messages that come out, then
// checks the table that get_string reads. ResourceFile::parse gives an object of its own, while
// resources_load_from and resources_load_text replace the table shared by the whole process. Tests
// that replace the table therefore end with resources_load(), through a fixture's TearDown or a
// local destructor, so that later tests find the usual texts. parsed() is for texts that must be
// well formed: an error message fails the test that called it.
ResourceFile parsed(std::string_view text) {
    std::string error;
    ResourceFile f = ResourceFile::parse(text, "T.frl", error);
    EXPECT_EQ(error, "");
    return f;
}

TEST(Resources, StringsAndEscapes) {
    ResourceFile f = parsed(
        "# a comment\n"
        "\n"
        "string 1 plain text  \n"
        "string 2 \"  kept spaces \"\n"
        "string 3 tab\\there\\nnext \\\\ \\x41\\x7e\n"
        "   string 4 indented\r\n"
        "string 5 \"say \\\"hi\\\"\"\n"
        "string 6\n"
        "string 65535 top\n"
        "string 7 a \"quote\" inside\n");
    EXPECT_EQ(f.string(1), "plain text");
    EXPECT_EQ(f.string(2), "  kept spaces ");
    EXPECT_EQ(f.string(3), "tab\there\nnext \\ A~");
    EXPECT_EQ(f.string(4), "indented");
    EXPECT_EQ(f.string(5), "say \"hi\"");
    // Defined without a text, so it is empty; the undefined string 8 gives nullopt. Callers can
    // tell the two apart.
    EXPECT_EQ(f.string(6), "");
    EXPECT_EQ(f.string(65535), "top");
    EXPECT_EQ(f.string(7), "a \"quote\" inside");
    EXPECT_EQ(f.string(8), std::nullopt);
}

TEST(Resources, BlocksKeepTheirLinesAndNumbers) {
    // Ids count separately for each kind, so string 286 and dialog 286 stand side by side. The \x
    // in the menu would be an error in a string, for want of two hexadecimal digits, but block
    // lines are kept as written.
    ResourceFile f = parsed(
        "string 286 not a dialog\n"  // 1
        "dialog 286 Trace 40 8\n"    // 2
        "  check 4 \"Trace on\"\n"   // 3
        "# not kept\n"               // 4
        "\n"                         // 5
        "  button 1 OK\n"            // 6
        "end\n"                      // 7
        "menu 9001\n"                // 8
        "  item 268 \\x Quit\n"      // 9: raw, no escapes
        "  end\n"                    // 10
        "dialog 12 x\n"              // 11
        "end\n");                    // 12
    const ResourceBlock* d = f.block("dialog", 286);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->line, 2);
    EXPECT_EQ(d->header, "Trace 40 8");
    // Four lines lie between the dialog and its end. The comment is dropped and the blank line
    // kept, so the index in body does not give the line number; each entry carries its own.
    ASSERT_EQ(d->body.size(), 3u);
    EXPECT_EQ(d->body[0].line, 3);
    EXPECT_EQ(d->body[0].text, "  check 4 \"Trace on\"");
    EXPECT_EQ(d->body[1].line, 5);
    EXPECT_EQ(d->body[1].text, "");
    EXPECT_EQ(d->body[2].line, 6);
    const ResourceBlock* m = f.block("menu", 9001);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->header, "");
    ASSERT_EQ(m->body.size(), 1u);
    EXPECT_EQ(m->body[0].text, "  item 268 \\x Quit");
    EXPECT_EQ(f.block("menu", 286), nullptr);
    EXPECT_EQ(f.string(286), "not a dialog");
    // The order is by id, not by place in the file: dialog 12 is defined last and comes first.
    auto dialogs = f.blocks("dialog");
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0]->id, 12);
    EXPECT_EQ(dialogs[1]->id, 286);
}

TEST(Resources, MalformedFilesNameTheLine) {
    struct Case {
        const char* what;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"no id", "string 1 a\nhello\n", "T.frl line 2: 'hello' needs an id"},
        {"not a keyword", "\n\n!!! 5\n", "T.frl line 3: expected a keyword"},
        {"keyword glued to a sign", "dialog:5\n", "T.frl line 1: expected a keyword"},
        {"bad id", "string 12a x\n", "T.frl line 1: bad id '12a'"},
        {"negative id", "string -1 x\n", "T.frl line 1: bad id '-1'"},
        {"id out of range", "string 1 a\nstring 65536 x\n", "T.frl line 2: id 65536 out of range"},
        {"huge id", "dialog 99999999999999999999\nend\n", "T.frl line 1: id 99999999999999999999 out of range"},
        {"duplicate string", "string 7 a\n# c\nstring 7 b\n", "T.frl line 3: string 7 already defined on line 1"},
        {"duplicate block", "menu 3\nend\nmenu 3\nend\n", "T.frl line 3: menu 3 already defined on line 1"},
        {"missing end", "string 1 a\ndialog 4 x\n  button 1 OK\n", "T.frl line 2: dialog 4 has no 'end'"},
        {"end without block", "string 1 a\nend\n", "T.frl line 2: 'end' without an open block"},
        {"unknown escape", "string 1 a\\qb\n", "T.frl line 1: unknown escape '\\q'"},
        {"short hex escape", "string 1 a\\x4\n", "T.frl line 1: \\x needs two hexadecimal digits"},
        {"bad hex escape", "string 1 \\xg1\n", "T.frl line 1: \\x needs two hexadecimal digits"},
        {"escape at the end", "string 1 abc\\\n", "T.frl line 1: '\\' at the end"},
        {"unterminated quote", "string 1 \"abc\n", "T.frl line 1: a quoted text must end"},
    };
    for (const Case& c : cases) {
        std::string error;
        ResourceFile f = ResourceFile::parse(c.text, "T.frl", error);
        // rfind with position 0 tests for a prefix, so a message may go on after the expected
        // part.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
        // Several cases define string 1 correctly before the bad line, so this shows that the part
        // already read is dropped too.
        EXPECT_EQ(f.string(1), std::nullopt) << c.what << ": a malformed file yields nothing";
    }
}

// The copy built into the program (no override directory).
ResourceFile builtIn() {
    // This also makes the built-in copy the current table, so a caller has to see to the reload
    // afterwards.
    EXPECT_EQ(resources_load_from(""), "");
    return resources();
}

class ResourceOverride : public DiagTest {
protected:
    void TearDown() override {
        // The table outlives the test, so the overriding texts must be replaced before the next
        // test reads it.
        resources_load();
        DiagTest::TearDown();
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is loaded. Binary mode keeps the line ends as given.
    void write(const std::string& text) { std::ofstream(dir_.file("KORVAN.frl"), std::ios::binary) << text; }
};

TEST_F(ResourceOverride, AFileInTheDirectoryReplacesTheBuiltInCopy) {
    write("string 518 Overridden title\n");
    EXPECT_EQ(resources_load_from(dir_.path()), "");
    EXPECT_EQ(get_string(518), "Overridden title");
    EXPECT_EQ(get_string(519), "519 Unknown getString") << "nothing of the built-in copy is mixed in";
}

TEST_F(ResourceOverride, WithoutAFileTheBuiltInCopyIsUsed) {
    std::string expected = builtIn().string(518).value();
    // Loads other texts first and checks that string 518 differs. Otherwise the last comparison
    // would also pass if resources_load_from had left the table as it was.
    ASSERT_EQ(resources_load_text(kTestResources), "");
    ASSERT_NE(get_string(518), expected);
    EXPECT_EQ(resources_load_from(dir_.path()), "");
    EXPECT_EQ(get_string(518), expected);
}

TEST_F(ResourceOverride, AMalformedFileIsReportedAndPassedOver) {
    std::string expected = builtIn().string(518).value();
    write("string 518 fine\nstring 519 bad \\z escape\n");
    std::string error = resources_load_from(dir_.path());
    EXPECT_EQ(error, dir_.file("KORVAN.frl") + " line 2: unknown escape '\\z'");
    // Not "fine": the good line before the bad one is not used either, and the whole built-in copy
    // stands in.
    EXPECT_EQ(get_string(518), expected);
}

// Counts the printf conversions of a format (%% excluded).
int conversions(const std::string& f) {
    static const std::regex conv("%[-+ #0]*[0-9]*(\\.[0-9]+)?l?[diuxXcs]");
    // The %% pairs go first, because in "%%d" the second percent sign and the d would otherwise
    // count as a conversion.
    std::string without = std::regex_replace(f, std::regex("%%"), "");
    return static_cast<int>(
        std::distance(std::sregex_iterator(without.begin(), without.end(), conv), std::sregex_iterator()));
}

TEST(ShippedResources, HoldEveryTextTheDiagnosticsAndErrorsNeed) {
    // No fixture here, so a destructor reloads the table. It also runs when an ASSERT leaves the
    // test early.
    struct Restore {
        ~Restore() { resources_load(); }
    } restore;
    ResourceFile f = builtIn();
    ASSERT_GT(f.string_count(), 0u) << "the resource file is built in";
    std::vector<int> errors;
    for (int n = 101; n <= 127; ++n) errors.push_back(n);
    for (int n : {129, 130, 158}) errors.push_back(n);
    for (int n : errors) {
        std::optional<std::string> text = f.string(3000 + n);
        ASSERT_TRUE(text) << 3000 + n;
        EXPECT_FALSE(text->empty()) << 3000 + n;
        EXPECT_EQ(conversions(*text), 0) << 3000 + n;
        // get_string cuts at 255 characters, so a longer message would lose its end.
        EXPECT_LE(text->size(), 255u) << 3000 + n;
    }
    EXPECT_EQ(f.string(3128), std::nullopt) << "128 is not in the error table";
    struct Format {
        int id;
        int conversions;
    };
    // A text with more conversions than its caller has arguments would show gaps, and one with
    // fewer would drop values, so the counts are fixed here.
    for (Format fm : {Format{3000, 0}, Format{3099, 1}, Format{518, 0}, Format{519, 0}, Format{521, 0}, Format{522, 3},
                      Format{523, 3}, Format{524, 5}}) {
        std::optional<std::string> text = f.string(fm.id);
        ASSERT_TRUE(text) << fm.id;
        EXPECT_EQ(conversions(*text), fm.conversions) << fm.id;
    }
    // A statistics line with three-digit counters fits one log line.
    std::string widest = "         " + format_resource(f.string(524).value(), {999L, 999L, 999L, 999L, 999L});
    EXPECT_LE(widest.size() + 1, 80u) << widest;
}

}  // namespace
}  // namespace korvan::test
