// Character sets of the two machines' text: code page 437 on the PC, Mac Roman
// on the Macintosh (and Windows-1252, which RTF documents may declare), with
// the substitutes used for characters a target set lacks, and UTF-8 for host
// file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvan::peer {

enum class CodePage { Pc437, MacRoman, Windows1252 };

// The replacement character for bytes a code page leaves undefined.
constexpr char32_t kNoCharacter = 0xFFFD;

// The character a byte stands for. Bytes below 0x80 are ASCII in every set;
// 0x00-0x1F and 0x7F are control characters, not the PC's screen glyphs,
// because in a text file they are line ends, tabs and form feeds.
char32_t decode_byte(CodePage page, uint8_t byte);

// The byte that stands for a character in the set, if any.
std::optional<uint8_t> encode_char(CodePage page, char32_t c);

// Appends the character in the set, or its substitute when the set lacks it:
// a close look-alike or an ASCII spelling ("TM" for the trade mark sign, "oe"
// for the ligature, "+" "-" "|" for box drawing, the bare letter for an
// accented one), and "?" when there is none.
void append_encoded(CodePage page, char32_t c, std::string& out);

// Decodes every byte; the result has as many characters as the input bytes.
std::u32string decode_bytes(CodePage page, std::string_view bytes);

// Strict UTF-8: nothing when the input is not well-formed (overlong forms,
// surrogates and values above U+10FFFF included).
std::optional<std::u32string> utf8_decode(std::string_view text);
std::string utf8_encode(std::u32string_view text);

// A host file name as a Macintosh name in Mac Roman, or nothing when the host
// name is not UTF-8 or holds a character Mac Roman lacks.
std::optional<std::string> host_to_mac_name(std::string_view host_name);
// The host name of a Macintosh name (Mac Roman bytes) in UTF-8.
std::string mac_to_host_name(std::string_view mac_name);

}  // namespace korvan::peer
