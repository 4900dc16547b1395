// The character screen every window is composed onto: a byte, the code page
// it is read in and a text-mode attribute (background in the high four bits,
// foreground in the low four) per cell. It is 80x25 at the least and as large
// as the terminal otherwise. Both back ends show this one picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/codepage.h"

namespace korvan::ui {

// The smallest screen, and the area every fixed layout is placed in: on a
// larger screen it stands centred (screen_origin), and only windows that
// grow with the screen use the room around it.
constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    CodePage page = CodePage::Cp437;
    bool operator==(const Cell&) const = default;
};

// Splits text into lines of at most `width` cells, breaking at spaces and
// at "\n"; a word longer than a line is cut.
std::vector<std::string> wrap_text(std::string_view text, int width);

class Screen {
public:
    Screen() : Screen(kScreenCols, kScreenRows) {}
    Screen(int cols, int rows);
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    void clear(uint8_t ch, uint8_t attr);
    // Writes are clipped to the screen.
    void put(int col, int row, uint8_t ch, uint8_t attr, CodePage page = CodePage::Cp437);
    void put_text(int col, int row, std::string_view text, uint8_t attr);
    void fill(int col, int row, int width, int height, uint8_t ch, uint8_t attr);
    // A frame of single (double = false) or double lines.
    void frame(int col, int row, int width, int height, bool double_line, uint8_t attr);
    const Cell& at(int col, int row) const;
    // The bytes of one row.
    std::string row_text(int row) const;
    // Where the terminal cursor should stand; col -1 hides it.
    int cursor_col = -1, cursor_row = 0;
    // The key line: the keys that work in the window in control. It is not
    // part of the screen's cells: the back end puts it on the terminal's
    // bottom row, below the screen when there is room, over its last row
    // otherwise. As wide as the screen.
    std::vector<Cell> key_line;
    std::string key_line_text() const;
    bool operator==(const Screen&) const = default;

private:
    int cols_, rows_;
    std::vector<Cell> cells_;
};

}  // namespace korvan::ui
