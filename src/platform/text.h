// Text helpers that must not depend on the locale: ASCII case, where only
// the 26 letters a-z and A-Z change and every other byte stays as it is,
// hexadecimal digits, and the comparison of secrets.
#pragma once

#include <string>
#include <string_view>

namespace korvan {

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_upper(std::string_view s);
// True when the two differ in ASCII case at most.
constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// The byte 0-255 that the two hexadecimal digits (of either case) at `at`
// stand for; -1 when `s` does not hold two there.
int hex_byte(std::string_view s, size_t at);

// True when both hold the same bytes. It reads the whole of `given` without
// stopping at the first difference, so that the time taken tells nothing
// about how much of a guess was right; texts of different lengths differ.
bool same_secret(std::string_view given, std::string_view expected);

// `s` with every control character shown as a visible escape "\xNN": the C0
// controls, DEL, the C1 controls as bytes and as UTF-8, so that text from
// the line written to a log, a trace or the screen cannot run a terminal's
// escape sequences. Every other byte stays as it is.
std::string visible_text(std::string_view s);

}  // namespace korvan
