// Where the parts of the screen go on a terminal of a given size, and how a
// screen glyph is shown on a terminal that cannot show it as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace korvan::ui {

// The screen covers the terminal: the menu bar (screen row 0) on its top
// row, the key line on its bottom row. On a terminal exactly 25 rows high
// the key line covers the screen's last row; on a taller one it has a row
// of its own below the screen. The 80x25 screen the windows are laid out on
// is centred in the rows between the bar and the key line and across.
struct TerminalLayout {
    bool fits = false;            // false: too small, only the size message shows
    int cols = 0, rows = 0;       // the screen's size (80x25 when it does not fit)
    int key_row = 0;              // terminal row of the key line
    bool key_line_below = false;  // the key line has a row of its own
    int origin_col = 0;           // screen cell of the centred 80x25 screen's corner
    int origin_row = 0;

    // The screen cell shown at a terminal cell; false where none is (outside
    // the screen, or under the key line).
    bool screen_cell(int term_col, int term_row, int& col, int& row) const;
};
TerminalLayout layout_terminal(int cols, int rows);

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
