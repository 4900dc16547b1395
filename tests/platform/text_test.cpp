// ASCII case, hexadecimal bytes, the comparison of secrets and visible
// control characters: only a-z
// change case, whatever the byte around them; a hexadecimal byte needs both
// its digits; secrets of different lengths never match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace korvan::test {
namespace {

TEST(TextTest, CaseChangesOnlyTheAsciiLetters) {
    EXPECT_EQ(ascii_upper("abcdefghijklmnopqrstuvwxyz"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The neighbours of the letters, Latin-1 letters that have a case of
    // their own, bytes of UTF-8 sequences, and NUL.
    const std::string kept = std::string("AZ`{@[0~\x7F\xE0\xE9\xFE\xFF\xB5\xC3\xA9\x80") + '\0';
    for (char c : kept) EXPECT_EQ(ascii_upper(c), c) << "byte " << static_cast<int>(static_cast<unsigned char>(c));
    EXPECT_EQ(ascii_upper(kept), kept);

    for (char c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(ascii_lower(c), c - 'A' + 'a');
    for (char c : std::string("az@[\xC9\xDE\xC3")) EXPECT_EQ(ascii_lower(c), c);
}

TEST(TextTest, UpperCaseOfATextKeepsItsLengthAndEveryOtherByte) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"readme.txt", "README.TXT"},
        {"caf\xC3\xA9 au lait", "CAF\xC3\xA9 AU LAIT"},  // UTF-8 é stays as it is
        {"\xE9t\xE9", "\xE9T\xE9"},                      // Latin-1 é too
        {std::string("a\0b", 3), std::string("A\0B", 3)},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ascii_upper(c.in), c.out) << c.in;
}

TEST(TextTest, HexByteNeedsTwoDigitsOfEitherCase) {
    struct Case {
        std::string_view text;
        size_t at;
        int byte;
    };
    const Case cases[] = {
        {"41", 0, 0x41},  {"ff", 0, 0xFF}, {"FF", 0, 0xFF}, {"aF", 0, 0xAF}, {"09", 0, 0x09},
        {"x7e", 1, 0x7E}, {"00", 0, 0},    {"0g", 0, -1},   {"g0", 0, -1},   {"@0", 0, -1},
        {"G0", 0, -1},    {"`0", 0, -1},   {"/0", 0, -1},   {":0", 0, -1},   {"4", 0, -1},
        {"41", 1, -1},    {"41", 2, -1},   {"41", 9, -1},   {"", 0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(hex_byte(c.text, c.at), c.byte) << '"' << c.text << "\" at " << c.at;
}

TEST(TextTest, SecretsMatchOnlyWhenEveryByteAndTheLengthAgree) {
    struct Case {
        std::string given, expected;
        bool same;
    };
    const Case cases[] = {
        {"secret", "secret", true},
        {"", "", true},
        {"\xFF\x80", "\xFF\x80", true},
        {"secreT", "secret", false},
        {"Secret", "secret", false},
        {"secre", "secret", false},                     // a right prefix
        {"secrets", "secret", false},                   // right, and more
        {std::string("secret\0", 7), "secret", false},  // a trailing NUL compares equal to nothing
        {std::string("\0", 1), "", false},
        {"", "x", false},
        {"x", "", false},
        {"\x80", std::string("\0", 1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(same_secret(c.given, c.expected), c.same) << '"' << c.given << "\" against \"" << c.expected << '"';
}

TEST(TextTest, ControlCharactersBecomeVisibleEscapesAndNothingElseChanges) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"plain C:\\DOCS\\A.TXT", "plain C:\\DOCS\\A.TXT"},
        {"\x1B[2J", "\\x1B[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"bell\x07 tab\t cr\r lf\n del\x7F", "bell\\x07 tab\\x09 cr\\x0D lf\\x0A del\\x7F"},
        {"csi\x9B"
         "31m",
         "csi\\x9B31m"},  // C1 as a byte
        {"csi\xC2\x9B"
         "31m",
         "csi\\xC2\\x9B31m"},                                                        // C1 in UTF-8
        {"caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC", "caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC"},  // UTF-8 text stays
        {"\xC4\x80", "\xC4\x80"},               // a continuation byte in 80-9F is no control
        {"cp437 \x82\xE9", "cp437 \\x82\xE9"},  // a lone byte in 80-9F is one
    };
    for (const Case& c : cases) EXPECT_EQ(visible_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace korvan::test
