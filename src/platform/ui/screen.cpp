// The composed character screen: clipped writes and box drawing in CP437.
#include "platform/ui/screen.h"

#include <algorithm>

namespace korvan::ui {

namespace {
// Box corners and lines: single then double.
struct BoxGlyphs {
    // The two tables below fill these fields by position, so their order here must match the
    // initialisers.
    uint8_t tl, tr, bl, br, h, v;
};
constexpr BoxGlyphs kSingle{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr BoxGlyphs kDouble{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
// Lives as long as the program because at() hands out a reference to it for coordinates off the
// screen.
const Cell kOutside{};
}  // namespace

// key_line is declared before cols_ in the class and so is initialised first; it must work out the
// width from the parameter, not from cols_.
Screen::Screen(int cols, int rows)
    : key_line(static_cast<size_t>(std::max(cols, kScreenCols))),
      cols_(std::max(cols, kScreenCols)),
      rows_(std::max(rows, kScreenRows)),
      cells_(static_cast<size_t>(cols_ * rows_)) {}

// Cell{ch, attr} leaves the page at its default, so clearing also returns each cell to CP437. The
// key line and the cursor position stay as they were.
void Screen::clear(uint8_t ch, uint8_t attr) { std::fill(cells_.begin(), cells_.end(), Cell{ch, attr}); }

void Screen::put(int col, int row, uint8_t ch, uint8_t attr, CodePage page) {
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return;
    cells_[static_cast<size_t>(row * cols_ + col)] = Cell{ch, attr, page};
}

void Screen::put_text(int col, int row, std::string_view text, uint8_t attr) {
    // Each byte is clipped on its own, so "abcd" at column -2 shows "cd" from column 0. Nothing
    // wraps, and a "\n" is stored as an ordinary glyph.
    for (size_t i = 0; i < text.size(); ++i) put(col + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
}

void Screen::fill(int col, int row, int width, int height, uint8_t ch, uint8_t attr) {
    for (int r = row; r < row + height; ++r)
        for (int c = col; c < col + width; ++c) put(c, r, ch, attr);
}

void Screen::frame(int col, int row, int width, int height, bool double_line, uint8_t attr) {
    if (width < 2 || height < 2) return;
    const BoxGlyphs& g = double_line ? kDouble : kSingle;
    int right = col + width - 1, bottom = row + height - 1;
    // Both loops leave out the corners, which are written last: column 10 with width 5 gives right
    // = 14 and lines at 11 to 13.
    for (int c = col + 1; c < right; ++c) {
        put(c, row, g.h, attr);
        put(c, bottom, g.h, attr);
    }
    for (int r = row + 1; r < bottom; ++r) {
        put(col, r, g.v, attr);
        put(right, r, g.v, attr);
    }
    put(col, row, g.tl, attr);
    put(right, row, g.tr, attr);
    put(col, bottom, g.bl, attr);
    put(right, bottom, g.br, attr);
}

// Splits text into lines of at most `width`, breaking at spaces and at "\n".
std::vector<std::string> wrap_text(std::string_view text, int width) {
    // With a width of 0 the cutting loop below would erase nothing from the word and never end.
    width = std::max(1, width);
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    auto flush = [&] {
        lines.push_back(line);
        line.clear();
    };
    while (i < text.size()) {
        if (text[i] == '\n') {
            flush();
            ++i;
            continue;
        }
        size_t end = text.find_first_of(" \n", i);
        if (end == std::string_view::npos) end = text.size();
        std::string word(text.substr(i, end - i));
        // At width 4, "abcdefghi" gives the lines "abcd" and "efgh" and leaves "i" to start the
        // next line, where following words may join it.
        while (static_cast<int>(word.size()) > width) {
            if (!line.empty()) flush();
            lines.push_back(word.substr(0, static_cast<size_t>(width)));
            word.erase(0, static_cast<size_t>(width));
        }
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) flush();
        if (!line.empty()) line += ' ';
        line += word;
        i = end;
        // Only one space is skipped. A second one yields an empty word, which still adds its
        // joining space, so "a  b" keeps both spaces, while spaces at the start of a line vanish.
        // A "\n" is left for the top of the loop.
        if (i < text.size() && text[i] == ' ') ++i;
    }
    // Empty text still gives one empty line, but a closing "\n" adds none: "a\n" gives just "a".
    if (!line.empty() || lines.empty()) flush();
    return lines;
}

const Cell& Screen::at(int col, int row) const {
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return kOutside;
    return cells_[static_cast<size_t>(row * cols_ + col)];
}

std::string Screen::row_text(int row) const {
    std::string out;
    for (int c = 0; c < cols_; ++c) out += static_cast<char>(at(c, row).ch);
    return out;
}

std::string Screen::key_line_text() const {
    std::string out;
    for (const Cell& c : key_line) out += static_cast<char>(c.ch);
    return out;
}

}  // namespace korvan::ui
