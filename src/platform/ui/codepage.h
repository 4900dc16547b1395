// The two character sets a name comes in: the PC's code page 437 and the
// Macintosh's Mac Roman, each shown as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace korvan {

// How a byte of a text is read.
enum class CodePage : uint8_t { Cp437, MacRoman };

namespace ui {

// The Unicode character that shows Mac Roman byte `b` (0x00-0x7F as ASCII).
char32_t mac_roman_to_unicode(uint8_t b);
// The Mac Roman byte for a Unicode character, or '?' when it has none.
uint8_t unicode_to_mac_roman(char32_t u);
// The character of byte `b` in `page`; CP437 shows its control range as the
// PC's graphic glyphs.
char32_t glyph_unicode(uint8_t b, CodePage page);
// The UTF-8 text of bytes read in `page`.
std::string to_utf8(const std::string& bytes, CodePage page);

}  // namespace ui
}  // namespace korvan
