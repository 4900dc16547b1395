// Character tables of the two machines, substitutes, and host-name conversion.
#include <gtest/gtest.h>

#include <set>

#include "codepages.h"

using namespace korvan::peer;

// Text can go to a machine's bytes and back without loss only if no two bytes share a character.
// Windows1252 is left out because it has bytes without a character, such as 0x81 below.
TEST(CodePages, UpperHalvesAreOneToOne) {
    for (CodePage page : {CodePage::Pc437, CodePage::MacRoman}) {
        std::set<char32_t> seen;
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char32_t c = decode_byte(page, static_cast<uint8_t>(b));
            // An upper byte that decoded to an ASCII character would collide with the lower half,
            // which the set does not cover.
            EXPECT_GE(c, 0x80u) << std::hex << b;
            EXPECT_TRUE(seen.insert(c).second) << "byte " << std::hex << b << " repeats a character";
            auto back = encode_char(page, c);
            // The check has to stop the test here, as the next line reads the optional.
            ASSERT_TRUE(back) << std::hex << b;
            EXPECT_EQ(*back, b);
        }
    }
}

TEST(CodePages, AsciiAndControlsPassUnchanged) {
    for (CodePage page : {CodePage::Pc437, CodePage::MacRoman, CodePage::Windows1252})
        for (int b : {0x00, 0x09, 0x0A, 0x0D, 0x1A, 0x41, 0x7E, 0x7F}) {
            EXPECT_EQ(decode_byte(page, static_cast<uint8_t>(b)), char32_t(b));
            // The optional is compared with a plain number, so a missing result fails just as a
            // wrong byte does.
            EXPECT_EQ(encode_char(page, char32_t(b)), b);
        }
}

TEST(CodePages, SameCharacterOnBothMachines) {
    struct Case {
        char32_t c;
        uint8_t pc, mac;
    };
    // The same byte differs between the machines: 0x8E is Ä on the PC but é on the Macintosh, so
    // text passed on without conversion would change its letters.
    const Case cases[] = {
        {U'é', 0x82, 0x8E}, {U'Ä', 0x8E, 0x80}, {U'ü', 0x81, 0x9F}, {U'ß', 0xE1, 0xA7}, {U'ñ', 0xA4, 0x96},
        {U'£', 0x9C, 0xA3}, {U'°', 0xF8, 0xA1}, {U'÷', 0xF6, 0xD6}, {U'π', 0xE3, 0xB9}, {0x00A0, 0xFF, 0xCA},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(decode_byte(CodePage::Pc437, k.pc), k.c);
        EXPECT_EQ(decode_byte(CodePage::MacRoman, k.mac), k.c);
    }
}

TEST(CodePages, Windows1252) {
    // The bytes 0x80 to 0x9F are where this page departs from Latin-1, whose characters there are
    // controls. From 0xA0 on the byte equals the code point, as 0xE9 shows.
    EXPECT_EQ(decode_byte(CodePage::Windows1252, 0x80), U'€');
    EXPECT_EQ(decode_byte(CodePage::Windows1252, 0x84), U'„');
    EXPECT_EQ(decode_byte(CodePage::Windows1252, 0x85), U'…');
    EXPECT_EQ(decode_byte(CodePage::Windows1252, 0x81), kNoCharacter);
    EXPECT_EQ(decode_byte(CodePage::Windows1252, 0xE9), U'é');
}

TEST(CodePages, Substitutes) {
    struct Case {
        CodePage page;
        char32_t c;
        std::string expect;
    };
    // A character the page has gives its own byte, as the euro does in Mac Roman. Otherwise a
    // similar character or a spelling stands in, and a question mark is the last resort. One
    // character can become several bytes, as the ellipsis becomes three dots, so callers cannot
    // assume that the length stays the same.
    const Case cases[] = {
        {CodePage::Pc437, U'™', "TM"},      {CodePage::Pc437, U'œ', "oe"},
        {CodePage::Pc437, U'“', "\""},      {CodePage::Pc437, U'…', "..."},
        {CodePage::Pc437, U'•', "\xF9"},  // the bullet operator the PC has
        {CodePage::Pc437, U'Ø', "O"},       {CodePage::Pc437, U'€', "EUR"},
        {CodePage::MacRoman, U'€', "\xDB"}, {CodePage::MacRoman, U'═', "="},
        {CodePage::MacRoman, U'│', "|"},    {CodePage::MacRoman, U'╬', "+"},
        {CodePage::MacRoman, U'▒', "#"},    {CodePage::MacRoman, U'½', "1/2"},
        {CodePage::MacRoman, U'Σ', "\xB7"},  // n-ary summation
        {CodePage::MacRoman, U'ε', "e"},    {CodePage::MacRoman, 0x4E00, "?"},
        {CodePage::Pc437, 0x1F600, "?"},
    };
    for (const Case& k : cases) {
        // The function appends to what is there, so each row needs a fresh string.
        std::string out;
        append_encoded(k.page, k.c, out);
        EXPECT_EQ(out, k.expect) << "U+" << std::hex << uint32_t(k.c);
    }
}

TEST(Utf8, StrictDecoding) {
    struct Case {
        std::string in;
        std::optional<std::u32string> out;
    };
    // The refused sequences would decode if only the bit patterns were checked: C0 AF gives 0x2F,
    // a slash; ED A0 80 gives 0xD800; F4 90 80 80 gives 0x110000. In the last row a good first
    // letter does not earn a partial result.
    const Case cases[] = {
        {"abc", U"abc"},
        {"Zo\xC3\xAB", U"Zoë"},
        {"\xE2\x82\xAC", U"€"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC3", std::nullopt},              // cut short
        {"\xC0\xAF", std::nullopt},          // overlong
        {"\xED\xA0\x80", std::nullopt},      // surrogate
        {"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
        {"\x80", std::nullopt},
        {"a\xE2\x82", std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(utf8_decode(k.in), k.out) << k.in;
    // The sample needs encodings of one, two, three and four bytes, so each length is written
    // once.
    EXPECT_EQ(utf8_encode(U"Zoë€\U0001F600"), "Zo\xC3\xAB\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(HostNames, ToMacintoshAndBack) {
    struct Case {
        std::string host;
        std::optional<std::string> mac;
    };
    // Names are held to a stricter rule than text: no substitute is accepted, since the name must
    // lead back to the same host file. That is why the euro is refused here although
    // append_encoded has a byte for it.
    const Case cases[] = {
        {"Read Me", "Read Me"},         {"Caf\xC3\xA9", "Caf\x8E"}, {"\xE2\x84\xA2", "\xAA"},  // trade mark sign
        {"\xE2\x82\xAC", std::nullopt},  // the euro would come back as the currency sign
        {"\xE4\xB8\x80", std::nullopt},  // no Mac Roman form
        {"bad\xFF", std::nullopt},       // not UTF-8
    };
    for (const Case& k : cases) {
        EXPECT_EQ(host_to_mac_name(k.host), k.mac) << k.host;
        if (k.mac) {
            EXPECT_EQ(mac_to_host_name(*k.mac), k.host);
        }
    }
}
