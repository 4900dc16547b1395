// ASCII upper case of a text, hexadecimal bytes and the comparison of
// secrets.
#include "platform/text.h"

namespace korvan {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string ascii_upper(std::string_view s) {
    std::string u(s);
    // Each call takes the char overload from the header, not this function again.
    for (char& c : u) c = ascii_upper(c);
    return u;
}

int hex_byte(std::string_view s, size_t at) {
    // Subtracting after the first test avoids at + 2, which could wrap round for a huge `at`.
    if (at >= s.size() || s.size() - at < 2) return -1;
    const int hi = hexDigit(s[at]);
    const int lo = hexDigit(s[at + 1]);
    // "4F" gives 4 * 16 + 15 = 79.
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

bool same_secret(std::string_view given, std::string_view expected) {
    // Differing lengths set a bit that the ORs below cannot clear. Without it, "ab" followed by a
    // zero byte would equal "ab", as positions past `expected` compare with 0.
    unsigned diff = given.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned>(given[i] ^ (i < expected.size() ? expected[i] : 0));
    return diff == 0;
}

namespace {

constexpr unsigned char kDel = 0x7F;
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9F;
constexpr unsigned char kUtf8C1Lead = 0xC2;  // U+0080-U+009F are C2 80-C2 9F

bool is_c1(unsigned char c) { return c >= kC1First && c <= kC1Last; }

// The length of the valid UTF-8 sequence at `at`, or 0.
size_t utf8_length(std::string_view s, size_t at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    // Continuation bytes and the leads C0 and C1 give 0. Leads above F4 come out as 3 here and are
    // refused on the next line, which also stops a sequence cut off by the end of the text.
    const size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (n == 0 || lead > 0xF4 || at + n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 0;
    }
    return n;
}

// The high half of the byte comes first: 0x1B gives 1 and 11, so "\x1B".
void append_escape(std::string& out, unsigned char c) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
}

}  // namespace

std::string visible_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == kDel) {
            append_escape(out, c);
            ++i;
            continue;
        }
        if (c < kC1First) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Sequences are taken whole, because a continuation byte may lie in 80-9F: in C3 80 the
        // second byte, met alone, would be escaped as a C1 control.
        if (const size_t n = utf8_length(s, i); n > 0) {
            // C2 9B becomes "\xC2\x9B", while C2 A9 is copied as it is.
            if (c == kUtf8C1Lead && is_c1(static_cast<unsigned char>(s[i + 1]))) {
                append_escape(out, c);
                append_escape(out, static_cast<unsigned char>(s[i + 1]));
            } else {
                out.append(s.substr(i, n));
            }
            i += n;
            continue;
        }
        // The byte starts no valid sequence: 9B is escaped, E9 kept. Only one byte is passed over,
        // so the next is judged afresh.
        if (is_c1(c)) append_escape(out, c);
        else out += static_cast<char>(c);
        ++i;
    }
    return out;
}

}  // namespace korvan
