// Where the parts of the screen go on a terminal of a given size, and how a
// screen glyph is shown on a terminal that cannot show it as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace korvan::ui {

// The menu bar (screen row 0) on the terminal's top row, the key line on its
// bottom row, the screen's other rows centred between them and its columns
// centred across. On a terminal exactly 25 rows high the key line covers the
// screen's last row. The screen is as large as the terminal
// (screen_for_terminal), so it fills it; a screen of another size (a resize
// the toolkit has not yet taken) is centred or clipped.
struct TerminalLayout {
    bool fits = false;            // false: too small, only the size message shows
    int col = 0;                  // terminal column of screen column 0
    int body_row = 0;             // terminal row of screen row 1
    int key_row = 0;              // terminal row of the key line
    bool key_line_below = false;  // the key line has a row of its own
    int screen_cols = 80, screen_rows = 25;

    // Terminal row of screen row `row`.
    int row_of(int row) const { return row == 0 ? 0 : body_row + row - 1; }
    // The screen cell shown at a terminal cell; false where none is (outside
    // the screen, or under the key line).
    bool screen_cell(int term_col, int term_row, int& col, int& row) const;
};
TerminalLayout layout_terminal(int cols, int rows, int screen_cols = 80, int screen_rows = 25);

// The one line shown instead of the screen on a terminal smaller than it,
// naming the size needed and the size there is; as much of it as fits.
std::string size_message(int cols, int rows);

// The terminal's own line-drawing characters (the alternate character set).
enum class LineGlyph : uint8_t {
    None,
    ULCorner,
    URCorner,
    LLCorner,
    LRCorner,
    HLine,
    VLine,
    LTee,
    RTee,
    TTee,
    BTee,
    Plus,
    Board,
    Block,
    Bullet,
    Diamond,
    LArrow,
    RArrow,
    UArrow,
    DArrow,
    Degree,
    PlusMinus,
    LessEqual,
    GreaterEqual,
    Pi,
    Sterling,
};
// How a CP437 byte is shown without Unicode: the line-drawing character
// that stands for it, if any, and a printable ASCII character that always
// does (never a blank for a glyph that is not one).
struct NarrowGlyph {
    LineGlyph line = LineGlyph::None;
    char ascii = '?';
};
NarrowGlyph narrow_glyph(uint8_t cp437);

}  // namespace korvan::ui
