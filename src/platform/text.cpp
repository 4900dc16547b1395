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
    for (char& c : u) c = ascii_upper(c);
    return u;
}

int hex_byte(std::string_view s, size_t at) {
    // Testing at first keeps the unsigned subtraction from wrapping when at lies past the end.
    if (at >= s.size() || s.size() - at < 2) return -1;
    const int hi = hexDigit(s[at]);
    const int lo = hexDigit(s[at + 1]);
    // "4F" gives 4 * 16 + 15 = 79; one bad digit spoils the pair.
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

bool same_secret(std::string_view given, std::string_view expected) {
    // Unequal lengths set a bit here, because the loop alone would accept a given that is a mere
    // prefix of expected, or empty.
    unsigned diff = given.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned>(given[i] ^ (i < expected.size() ? expected[i] : 0));
    return diff == 0;
}

}  // namespace korvan
