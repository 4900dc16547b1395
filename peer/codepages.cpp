// Code page 437, Mac Roman and Windows-1252 tables, the substitutes for
// characters a target set lacks, and strict UTF-8 for host file names.
#include "codepages.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace korvan::peer {
namespace {

using UpperHalf = std::array<char32_t, 128>;

// Bytes 0x80-0xFF of code page 437.
constexpr UpperHalf kPc437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes 0x80-0xFF of Mac Roman as the companion machine knew it: 0xDB is the
// currency sign (later systems put the euro there, which is also accepted
// when encoding).
constexpr UpperHalf kMacRoman = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Windows-1252: 0x80-0x9F as below (five bytes undefined), 0xA0-0xFF Latin-1.
constexpr UpperHalf kWindows1252 = [] {
    // The five kNoCharacter slots stand for bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D. Decoding such a
    // byte hands back kNoCharacter as it is, and make_reverse leaves them out, so no character is
    // ever encoded to one of them.
    constexpr std::array<char32_t, 32> low = {
        0x20AC,       kNoCharacter, 0x201A, 0x0192, 0x201E, 0x2026,       0x2020, 0x2021,
        0x02C6,       0x2030,       0x0160, 0x2039, 0x0152, kNoCharacter, 0x017D, kNoCharacter,
        kNoCharacter, 0x2018,       0x2019, 0x201C, 0x201D, 0x2022,       0x2013, 0x2014,
        0x02DC,       0x2122,       0x0161, 0x203A, 0x0153, kNoCharacter, 0x017E, 0x0178,
    };
    UpperHalf t{};
    for (size_t i = 0; i < 32; ++i) t[i] = low[i];
    // From byte 0xA0 up the code point equals the byte value: index 0x69 is byte 0xE9 and becomes
    // U+00E9.
    for (size_t i = 32; i < 128; ++i) t[i] = static_cast<char32_t>(0x80 + i);
    return t;
}();

// The returned table holds only the upper half, so callers subtract 0x80 from the byte before
// indexing it.
const UpperHalf& table_of(CodePage page) {
    switch (page) {
    case CodePage::Pc437: return kPc437;
    case CodePage::MacRoman: return kMacRoman;
    case CodePage::Windows1252: return kWindows1252;
    }
    // Reached only for a value outside the three enumerators; reverse_of falls back to code page
    // 437 as well, so both directions stay in step.
    return kPc437;
}

using ReverseMap = std::unordered_map<char32_t, uint8_t>;

// Turns a decoding table round for encoding. emplace keeps the first entry for a key, so if a
// table held a character twice the lower byte would win.
ReverseMap make_reverse(const UpperHalf& table) {
    ReverseMap m;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] != kNoCharacter) m.emplace(table[i], static_cast<uint8_t>(0x80 + i));
    return m;
}

// All three maps are built on the first call and live until the program ends, so the returned
// reference stays valid. Their initialization as function statics is safe when several threads
// arrive at once.
const ReverseMap& reverse_of(CodePage page) {
    static const ReverseMap pc = make_reverse(kPc437);
    static const ReverseMap mac = [] {
        ReverseMap m = make_reverse(kMacRoman);
        // One way only: U+20AC encodes to 0xDB, but 0xDB still decodes to U+00A4. That is why
        // host_to_mac_name checks the way back and turns down a name with a euro sign.
        m.emplace(0x20AC, 0xDB);
        return m;
    }();
    static const ReverseMap win = make_reverse(kWindows1252);
    switch (page) {
    case CodePage::Pc437: return pc;
    case CodePage::MacRoman: return mac;
    case CodePage::Windows1252: return win;
    }
    return pc;
}

// The text views string literals, so it needs no owner and the whole table can be a compile-time
// constant.
struct Substitute {
    char32_t c;
    std::u32string_view with;
};

// Look-alikes and ASCII spellings, tried when the target set lacks a
// character. A substitute may itself be missing from the target; each of its
// characters then becomes "?".
constexpr Substitute kSubstitutes[] = {
    {0x00A4, U"*"},   {0x00A6, U"|"},  {0x00A7, U"S"},      {0x00A8, U"\""},     {0x00A9, U"(C)"}, {0x00AD, U"-"},
    {0x00AE, U"(R)"}, {0x00AF, U"-"},  {0x00B2, U"2"},      {0x00B3, U"3"},      {0x00B4, U"'"},   {0x00B6, U"P"},
    {0x00B8, U","},   {0x00B9, U"1"},  {0x00BC, U"1/4"},    {0x00BD, U"1/2"},    {0x00BE, U"3/4"}, {0x00C0, U"A"},
    {0x00C1, U"A"},   {0x00C2, U"A"},  {0x00C3, U"A"},      {0x00C8, U"E"},      {0x00CA, U"E"},   {0x00CB, U"E"},
    {0x00CC, U"I"},   {0x00CD, U"I"},  {0x00CE, U"I"},      {0x00CF, U"I"},      {0x00D0, U"D"},   {0x00D2, U"O"},
    {0x00D3, U"O"},   {0x00D4, U"O"},  {0x00D5, U"O"},      {0x00D7, U"x"},      {0x00D8, U"O"},   {0x00D9, U"U"},
    {0x00DA, U"U"},   {0x00DB, U"U"},  {0x00DD, U"Y"},      {0x00DE, U"Th"},     {0x00E3, U"a"},   {0x00F0, U"d"},
    {0x00F5, U"o"},   {0x00F8, U"o"},  {0x00FD, U"y"},      {0x00FE, U"th"},     {0x0131, U"i"},   {0x0152, U"OE"},
    {0x0153, U"oe"},  {0x0160, U"S"},  {0x0161, U"s"},      {0x0178, U"Y"},      {0x017D, U"Z"},   {0x017E, U"z"},
    {0x02C6, U"^"},   {0x02C7, U"^"},  {0x02D9, U"."},      {0x02DA, U"\u00B0"}, {0x02DB, U","},   {0x02DC, U"~"},
    {0x02DD, U"\""},  {0x0393, U"G"},  {0x0398, U"O"},      {0x03A3, U"\u2211"}, {0x03A6, U"F"},   {0x03B1, U"a"},
    {0x03B4, U"d"},   {0x03B5, U"e"},  {0x03C3, U"s"},      {0x03C4, U"t"},      {0x03C6, U"f"},   {0x2013, U"-"},
    {0x2014, U"-"},   {0x2018, U"'"},  {0x2019, U"'"},      {0x201A, U","},      {0x201C, U"\""},  {0x201D, U"\""},
    {0x201E, U"\""},  {0x2020, U"+"},  {0x2021, U"+"},      {0x2022, U"\u2219"}, {0x2026, U"..."}, {0x2030, U"%"},
    {0x2039, U"<"},   {0x203A, U">"},  {0x2044, U"/"},      {0x207F, U"n"},      {0x20A7, U"Pts"}, {0x20AC, U"EUR"},
    {0x2122, U"TM"},  {0x2202, U"d"},  {0x2211, U"\u03A3"}, {0x2219, U"\u2022"}, {0x2229, U"n"},   {0x222B, U"\u2320"},
    {0x2260, U"<>"},  {0x2261, U"="},  {0x2310, U"\u00AC"}, {0x2320, U"\u222B"}, {0x2321, U"|"},   {0x25A0, U"#"},
    {0x25CA, U"o"},   {0xFB01, U"fi"}, {0xFB02, U"fl"},
};

// Demands strictly rising keys, so a duplicate breaks the build just as a misplaced entry does.
// New entries must go in code point order, or the binary search in substitute_of could miss them.
constexpr bool substitutes_sorted() {
    for (size_t i = 1; i < std::size(kSubstitutes); ++i)
        if (kSubstitutes[i - 1].c >= kSubstitutes[i].c) return false;
    return true;
}
static_assert(substitutes_sorted(), "the substitute table is searched by halving");

// Box drawing and block characters, which code page 437 is full of and Mac
// Roman has none of, by their shape.
std::u32string_view shape_substitute(char32_t c) {
    // The single shapes must be tested before the ranges below, which include them: U+2550 would
    // otherwise come out as "+" instead of "=".
    if (c == 0x2500 || c == 0x2501) return U"-";
    if (c == 0x2550) return U"=";
    if (c == 0x2502 || c == 0x2503 || c == 0x2551) return U"|";
    if (c >= 0x2500 && c <= 0x257F) return U"+";
    if (c >= 0x2580 && c <= 0x259F) return U"#";
    // An empty view means that no substitute is known; append_encoded then writes a single "?".
    return {};
}

std::u32string_view substitute_of(char32_t c) {
    // lower_bound stops at the first key not less than c, which may be a larger one or the end,
    // hence both checks before the entry is used.
    auto it = std::lower_bound(std::begin(kSubstitutes), std::end(kSubstitutes), c,
                               [](const Substitute& s, char32_t v) { return s.c < v; });
    if (it != std::end(kSubstitutes) && it->c == c) return it->with;
    return shape_substitute(c);
}

}  // namespace

char32_t decode_byte(CodePage page, uint8_t byte) {
    // The lower half is plain ASCII, control codes included, in all three sets, so the tables
    // leave it out.
    if (byte < 0x80) return byte;
    return table_of(page)[byte - 0x80];
}

// Exact encoding with no substitutes; nothing when the set lacks the character. append_encoded is
// the variant that always writes something.
std::optional<uint8_t> encode_char(CodePage page, char32_t c) {
    if (c < 0x80) return static_cast<uint8_t>(c);
    const ReverseMap& m = reverse_of(page);
    auto it = m.find(c);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

// Writes at least one byte, and sometimes several: U+2026 becomes three dots in code page 437, so
// the output can be longer than the input.
void append_encoded(CodePage page, char32_t c, std::string& out) {
    if (auto b = encode_char(page, c)) {
        out.push_back(static_cast<char>(*b));
        return;
    }
    std::u32string_view sub = substitute_of(c);
    if (sub.empty()) {
        out.push_back('?');
        return;
    }
    // Substitutes are followed one step only. The table has pairs that name each other, such as
    // U+2211 and U+03A3, and Windows-1252 has neither, so looking further would go round for ever.
    // In code page 437, U+2211 becomes U+03A3 and so byte 0xE4; in Windows-1252 it becomes "?".
    for (char32_t s : sub) {
        auto b = encode_char(page, s);
        out.push_back(b ? static_cast<char>(*b) : '?');
    }
}

// Gives exactly one character per byte, so positions in the result match positions in the input.
std::u32string decode_bytes(CodePage page, std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (char b : bytes) out.push_back(decode_byte(page, static_cast<uint8_t>(b)));
    return out;
}

// All or nothing: one malformed sequence rejects the whole text, while empty text gives an empty
// string.
std::optional<std::u32string> utf8_decode(std::string_view text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // extra counts the continuation bytes, c starts with the payload bits of the lead byte,
        // and min is the smallest code point that needs this length.
        size_t extra;
        char32_t c, min;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, min = 0x10000;
        } else {
            // A continuation byte without a lead (0x80-0xBF) and leads from 0xF8 up end here.
            return std::nullopt;
        }
        // i + extra is the index of the last byte of the sequence; it must lie inside the text
        // before the loop reads it.
        if (i + extra >= text.size()) return std::nullopt;
        for (size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: for C3 A9, c starts as 3 and becomes (3 << 6)
            // | 0x29 = 0xE9.
            c = (c << 6) | (b & 0x3F);
        }
        // The min test refuses overlong forms: C0 AF would give 0x2F, a second spelling of "/".
        // Surrogates and values past U+10FFFF are not characters in UTF-8 either.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        out.push_back(c);
        i += extra + 1;
    }
    return out;
}

// The inverse of utf8_decode. It does not check its input, so callers must pass valid code points,
// as the Mac Roman table does.
std::string utf8_encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+2122 becomes E2 84 A2.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Nothing when the name is not valid UTF-8 or has a character Mac Roman lacks. An accent stored as
// a separate combining mark, such as U+0301, counts as lacking, since nothing is composed here.
std::optional<std::string> host_to_mac_name(std::string_view host_name) {
    auto chars = utf8_decode(host_name);
    if (!chars) return std::nullopt;
    std::string mac;
    for (char32_t c : *chars) {
        // Only characters that come back unchanged, so that the name maps
        // back to the same host file.
        auto b = encode_char(CodePage::MacRoman, c);
        // Encoding alone is not enough: U+20AC finds byte 0xDB, which decodes to U+00A4, so the
        // comparison refuses it.
        if (!b || decode_byte(CodePage::MacRoman, *b) != c) return std::nullopt;
        mac.push_back(static_cast<char>(*b));
    }
    return mac;
}

// Cannot fail, because each Mac Roman byte has a character. For a name made by host_to_mac_name it
// gives back the same UTF-8 bytes, as strict decoding allows just one spelling of each character.
std::string mac_to_host_name(std::string_view mac_name) {
    return utf8_encode(decode_bytes(CodePage::MacRoman, mac_name));
}

}  // namespace korvan::peer
