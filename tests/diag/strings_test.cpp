// String resources by number, the message text table, and the formatter
// for formats that come from the resource file.
#include <cstdio>
#include <vector>

#include "diag_fixture.h"
#include "resources/strings.h"

namespace korvan::test {
namespace {

// Checks the lookup of texts by number, the message table and the formatter. The fixture puts a
// small set of strings in place of the program's own, and TearDown loads the usual ones again
// because the table is shared by the process. The tests of message_text and format_resource load
// nothing and compare results for given arguments.
class StringsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string text =
            "string 5 five\nstring 10 ten\nstring 12 \"twelve  \"\nstring 20 " + std::string(300, 'L') + "\n";
        // A failed ASSERT in SetUp keeps the test body from running, so no lookup is compared
        // against the wrong texts.
        ASSERT_EQ(resources_load_text(text), "");
    }
    void TearDown() override { resources_load(); }
};

TEST_F(StringsTest, GetString) {
    EXPECT_EQ(get_string(5), "five");
    EXPECT_EQ(get_string(12), "twelve  ");
    EXPECT_EQ(get_string(777), "777 Unknown getString");
    // String 20 has 300 characters and comes back cut to 255.
    EXPECT_EQ(get_string(20), std::string(255, 'L'));
}

TEST_F(StringsTest, GetIndexedString) {
    EXPECT_EQ(get_indexed_string(0, 5), "five");
    // The two numbers are added: 8 and 2 give string 10. 8 and 3 give 11, which is not defined,
    // and the result is then nullopt rather than the "Unknown" text of get_string.
    EXPECT_EQ(get_indexed_string(8, 2), "ten");
    EXPECT_EQ(get_indexed_string(8, 3), std::nullopt);
    // The third argument is a buffer size that counts a closing NUL, so 3 leaves room for two
    // characters. A size of 0 gives an empty text, not nullopt.
    EXPECT_EQ(get_indexed_string(10, 0, 3), "te");
    EXPECT_EQ(get_indexed_string(10, 0, 0), "");
    EXPECT_EQ(get_indexed_string(20, 0), std::string(255, 'L'));
}

TEST(MessageText, Table) {
    struct Case {
        int kind, code;
        const char* expected;
    };
    // Code 0 of kind 1 has a text of its own. A pair outside the table, including a negative code,
    // is named by its two numbers.
    const Case cases[] = {
        {1, 0, "Unknown xvterrno Error"}, {1, 1, "Out of Memory"},        {1, 2, "Can Not Load Resource"},
        {1, 3, "Invalid Operation"},      {1, 4, "Bad Argument"},         {1, 5, "I/O Error"},
        {1, 6, "Something Not Found"},    {1, 9, "Unknown Message 1, 9"}, {1, -1, "Unknown Message 1, -1"},
        {2, 1, "Unknown Message 2, 1"},   {0, 0, "Unknown Message 0, 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(message_text(c.kind, c.code), c.expected) << c.kind << "," << c.code;
}

// Well-formed integer conversions must come out exactly as printf's.
TEST(FormatResource, IntegerConversionsMatchPrintf) {
    const char* formats[] = {"%d",   "%i", "%5d|", "%-5d|", "%05d", "%+d", "% d",  "%.3d",   "%8.3d",
                             "%.0d", "%u", "%x",   "%X",    "%#x",  "%#X", "%02x", "%-#8x|", "%+05d"};
    // Zero is here for its special cases: "%.0d" prints nothing for it and "%#x" leaves out the
    // 0x.
    const long values[] = {0, 7, -7, 42, 255, 65535, -32768, 123456};
    for (const char* f : formats) {
        for (long v : values) {
            char expected[64];
            // These formats have no l, so printf takes an int. The formatter is given a long and
            // must narrow it: -7 under %x has to give the digits of an int, not those of a longer
            // type.
            std::snprintf(expected, sizeof expected, f, static_cast<int>(v));
            EXPECT_EQ(format_resource(f, {v}), expected) << f << " " << v;
        }
    }
    char expected[64];
    // With the l the whole long counts; 5000000000 does not fit in 32 bits.
    std::snprintf(expected, sizeof expected, "%ld %lx", 5000000000L, -1L);
    EXPECT_EQ(format_resource("%ld %lx", {5000000000L, -1L}), expected);
}

TEST(FormatResource, TextConversionsAndDamagedFormats) {
    using namespace std::string_view_literals;
    struct Case {
        const char* what;
        std::string fmt;
        std::vector<FormatArg> args;
        std::string expected;
    };
    // An argument of the wrong type is converted: the text "17" gives 17, "junk" gives 0, and %c
    // takes the first character of "Bz". Conversions without an argument left print nothing. The
    // unsupported %n is copied and uses up no argument, so the 9 still reaches the %d after it.
    const std::vector<Case> cases = {
        {"text", "Open %s now", {"KORVAN.LOG"sv}, "Open KORVAN.LOG now"},
        {"precision cuts", "[%.3s]", {"abcdef"sv}, "[abc]"},
        {"width pads", "[%6s][%-4s]", {"ab"sv, "c"sv}, "[    ab][c   ]"},
        {"char", "%c%c", {65L, "Bz"sv}, "AB"},
        {"percent", "100%% of %d", {3L}, "100% of 3"},
        {"report line",
         "Sent %d blocks, %d NAKs received, %d retries",
         {12L, 0L, 1L},
         "Sent 12 blocks, 0 NAKs received, 1 retries"},
        {"%s given a number", "[%s]", {42L}, "[42]"},
        {"%d given a text", "[%d][%x]", {"17"sv, "junk"sv}, "[17][0]"},
        {"too many conversions", "%d-%s-%d", {5L}, "5--"},
        {"%n is not honoured", "a%nb%d", {9L}, "a%nb9"},
        {"other conversions shown as written", "%p %f %e", {1L, 2L, 3L}, "%p %f %e"},
        {"a lone % at the end", "50%", {}, "50%"},
        {"unfinished conversion", "x%-08", {1L}, "x%-08"},
        {"star width from the arguments", "[%*d]", {4L, 7L}, "[   7]"},
        {"negative star width means left", "[%*d]", {-3L, 7L}, "[7  ]"},
        {"embedded NUL ends a text", "[%s]", {std::string_view("ab\0cd", 5)}, "[ab]"},
        {"extra arguments are ignored", "%d", {1L, 2L, "x"sv}, "1"},
    };
    for (const Case& c : cases) {
        std::string got;
        // The arguments go in as a braced list, whose length is fixed in the source, so each count
        // has its own call. The default passes three; a case with four would need a branch of its
        // own.
        switch (c.args.size()) {
        case 0: got = format_resource(c.fmt, {}); break;
        case 1: got = format_resource(c.fmt, {c.args[0]}); break;
        case 2: got = format_resource(c.fmt, {c.args[0], c.args[1]}); break;
        default: got = format_resource(c.fmt, {c.args[0], c.args[1], c.args[2]}); break;
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(FormatResource, HugeFieldsAreBounded) {
    using namespace std::string_view_literals;
    // The first width does not fit in 32 bits, and the last one comes from the arguments, so
    // limits on both ways in are tested.
    std::string out = format_resource("%999999999999d|%.99999999s|%*d", {1L, "x"sv, 1000000000L, 2L});
    // At most 1024 characters for each of the three fields, and the two bars. The value must
    // survive the limit, which is why the last character is checked too.
    EXPECT_LE(out.size(), 3u * 1024 + 2);
    EXPECT_NE(out.find("1|x|"), std::string::npos);
    EXPECT_EQ(out.back(), '2');
}

}  // namespace
}  // namespace korvan::test
