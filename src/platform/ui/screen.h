// The character screen every window is composed onto: a CP437 byte and a
// text-mode attribute (background in the high four bits, foreground in the
// low four) per cell. It is as large as the terminal, at least 80x25; the
// windows are laid out on an 80x25 screen centred in it, and a window may
// take the whole of it. Both back ends show this one picture.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::ui {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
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
    // A new size, every cell cleared; at least 80x25.
    void resize(int cols, int rows);
    void clear(uint8_t ch, uint8_t attr);
    // Where cell (0, 0) of the writes below is: the corner of the centred
    // 80x25 screen, or (0, 0) for what is laid out on the whole screen.
    void set_origin(int col, int row) {
        origin_col_ = col;
        origin_row_ = row;
    }
    // Writes are clipped to the screen.
    void put(int col, int row, uint8_t ch, uint8_t attr);
    void put_text(int col, int row, std::string_view text, uint8_t attr);
    void fill(int col, int row, int width, int height, uint8_t ch, uint8_t attr);
    // A frame of single (double = false) or double lines.
    void frame(int col, int row, int width, int height, bool double_line, uint8_t attr);
    // A cell by its place on the whole screen (the origin does not apply).
    const Cell& at(int col, int row) const;
    // The CP437 bytes of one row.
    std::string row_text(int row) const;
    // Places the cursor at a cell given as the writes are (from the origin).
    void place_cursor(int col, int row) {
        cursor_col = col + origin_col_;
        cursor_row = row + origin_row_;
    }
    // Where the terminal cursor should stand, on the whole screen; col -1
    // hides it.
    int cursor_col = -1, cursor_row = 0;
    // The key line: the keys that work in the window in control, as wide as
    // the screen. It is not part of the cells: the back end puts it on the
    // terminal's bottom row, below the screen when there is room, over its
    // last row otherwise.
    std::vector<Cell> key_line;
    std::string key_line_text() const;
    bool operator==(const Screen&) const = default;

private:
    int cols_ = kScreenCols, rows_ = kScreenRows;
    int origin_col_ = 0, origin_row_ = 0;
    std::vector<Cell> cells_;
};

}  // namespace korvan::ui
