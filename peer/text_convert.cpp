// Plain text of either machine: character sets and line ends.
#include "translate.h"

namespace korvan::peer {

namespace {
// Brings either machine's bytes to characters with one newline per line end, and writes them back
// with the target machine's line end.
constexpr uint8_t kDosEndOfFile = 0x1A;
}

std::u32string read_text(std::string_view bytes, Side side, ProgressTicker* ticker) {
    // Only a single final mark is dropped; an earlier one is decoded like other bytes.
    if (side == Side::Pc && !bytes.empty() && static_cast<uint8_t>(bytes.back()) == kDosEndOfFile)
        bytes.remove_suffix(1);
    const CodePage page = code_page_of(side);
    std::u32string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (ticker) ticker->tick(i);
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (b == '\r') {
            // Skipping the LF makes CR LF one line end: "a\r\n\r\nb" gives two newlines, not four.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            out.push_back(U'\n');
        } else {
            out.push_back(decode_byte(page, b));
        }
    }
    return out;
}

std::string write_text(std::u32string_view text, Side side) {
    const CodePage page = code_page_of(side);
    const std::string_view line_end = side == Side::Pc ? "\r\n" : "\r";
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char32_t c : text) {
        if (c == U'\n') out += line_end;
        else append_encoded(page, c, out);
    }
    return out;
}

}  // namespace korvan::peer
