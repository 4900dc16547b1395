// The PC character set (code page 437) shown as Unicode on a modern terminal.
#pragma once

#include <cstdint>
#include <string>

namespace korvan::ui {

// The Unicode character that shows CP437 byte `b`; the control range 0x00-0x1F
// and 0x7F show their graphic glyphs, as on the PC screen.
char32_t cp437_to_unicode(uint8_t b);
// The CP437 byte for a Unicode character, or '?' when it has none.
uint8_t unicode_to_cp437(char32_t u);
// UTF-8 encoding of one character.
std::string utf8(char32_t u);
// The UTF-8 text of CP437 bytes.
std::string cp437_to_utf8(const std::string& bytes);

}  // namespace korvan::ui
