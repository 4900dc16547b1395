// The screen's place on a terminal of any size, the message of a terminal
// too small for it, and the glyphs of a terminal without Unicode.
#include "platform/ui/terminal_layout.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/ui/screen.h"

namespace korvan::ui {

bool TerminalLayout::screen_cell(int term_col, int term_row, int& col, int& row) const {
    if (!fits || term_row == key_row) return false;
    col = term_col - this->col;
    row = term_row == 0 ? 0 : term_row - body_row + 1;
    return col >= 0 && col < screen_cols && row >= 0 && row < screen_rows && row_of(row) == term_row;
}

TerminalLayout layout_terminal(int cols, int rows, int screen_cols, int screen_rows) {
    TerminalLayout l;
    l.fits = cols >= kScreenCols && rows >= kScreenRows;
    if (!l.fits) return l;
    l.screen_cols = screen_cols;
    l.screen_rows = screen_rows;
    l.col = std::max(0, (cols - screen_cols) / 2);
    l.key_row = rows - 1;
    l.key_line_below = rows > kScreenRows;
    // The screen's rows below the menu bar between the bar and the key line.
    const int between = l.key_line_below ? rows - 2 : rows - 1;
    l.body_row = 1 + std::max(0, (between - (screen_rows - 1)) / 2);
    return l;
}

std::string size_message(int cols, int rows) {
    std::string have = std::to_string(cols);
    have += 'x';
    have += std::to_string(rows);
    const std::string need = std::to_string(kScreenCols) + "x" + std::to_string(kScreenRows);
    std::string longest = "KORVAN needs a terminal of at least ";
    longest += need;
    longest += " characters; this one is ";
    longest += have;
    std::string shorter = "KORVAN needs at least ";
    shorter += need;
    shorter += "; this is ";
    shorter += have;
    std::string shortest = "Needs ";
    shortest += need;
    // Tried from longest to shortest. For a 60x20 terminal the first needs 71 columns and the
    // second 42, so the second is returned.
    for (const std::string* m : {&longest, &shorter, &shortest})
        if (static_cast<int>(m->size()) <= cols) return *m;
    // Under 11 columns only the bare size is left, cut to the width. A negative width must become
    // 0 first, as the cast would turn it into a huge length.
    return need.substr(0, static_cast<size_t>(cols > 0 ? cols : 0));
}

namespace {

using enum LineGlyph;

// ASCII stand-ins for CP437 0x80-0xAF (letters lose their accents) and
// 0xE0-0xFF (Greek letters and signs by their look).
constexpr std::string_view kAsciiHigh = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--%%!<>";
constexpr std::string_view kAsciiGreek = "aBGpSsutFOOd8fen=+><()/~o..vn2# ";
// narrow_of indexes both strings by byte minus range start, so a dropped or added character must
// stop the build.
static_assert(kAsciiHigh.size() == 0xB0 - 0x80 && kAsciiGreek.size() == 0x100 - 0xE0);

// Both ends are inclusive.
struct BoxRange {
    uint8_t from, to;
    LineGlyph line;
    char ascii;
};

// The box-drawing block 0xB0-0xDF: double and mixed lines take the single
// line-drawing characters, which are all a terminal has.
constexpr BoxRange kBox[] = {
    {0xB0, 0xB0, Board, '.'},    {0xB1, 0xB1, Board, ':'},    {0xB2, 0xB2, Board, '#'},    {0xB3, 0xB3, VLine, '|'},
    {0xB4, 0xB6, RTee, '+'},     {0xB7, 0xB8, URCorner, '+'}, {0xB9, 0xB9, RTee, '+'},     {0xBA, 0xBA, VLine, '|'},
    {0xBB, 0xBB, URCorner, '+'}, {0xBC, 0xBE, LRCorner, '+'}, {0xBF, 0xBF, URCorner, '+'}, {0xC0, 0xC0, LLCorner, '+'},
    {0xC1, 0xC1, BTee, '+'},     {0xC2, 0xC2, TTee, '+'},     {0xC3, 0xC3, LTee, '+'},     {0xC4, 0xC4, HLine, '-'},
    {0xC5, 0xC5, Plus, '+'},     {0xC6, 0xC7, LTee, '+'},     {0xC8, 0xC8, LLCorner, '+'}, {0xC9, 0xC9, ULCorner, '+'},
    {0xCA, 0xCA, BTee, '+'},     {0xCB, 0xCB, TTee, '+'},     {0xCC, 0xCC, LTee, '+'},     {0xCD, 0xCD, HLine, '='},
    {0xCE, 0xCE, Plus, '+'},     {0xCF, 0xD0, BTee, '+'},     {0xD1, 0xD2, TTee, '+'},     {0xD3, 0xD4, LLCorner, '+'},
    {0xD5, 0xD6, ULCorner, '+'}, {0xD7, 0xD8, Plus, '+'},     {0xD9, 0xD9, LRCorner, '+'}, {0xDA, 0xDA, ULCorner, '+'},
    {0xDB, 0xDF, Block, '#'},
};

// Order matters: the switch comes before the Greek table, so that 0xF1 yields PlusMinus with '+'
// and not the bare '+' of the table.
constexpr NarrowGlyph narrow_of(uint8_t b) {
    if (b >= 0x20 && b < 0x7F) return {None, static_cast<char>(b)};
    if (b >= 0x80 && b < 0xB0) {
        // The table has 'L' here too; this case adds the line-drawing glyph.
        if (b == 0x9C) return {Sterling, 'L'};
        return {None, kAsciiHigh[b - 0x80]};
    }
    for (const BoxRange& r : kBox)
        if (b >= r.from && b <= r.to) return {r.line, r.ascii};
    switch (b) {
    case 0x00: return {None, ' '};
    case 0x04: return {Diamond, '*'};
    case 0x07: return {Bullet, '*'};
    case 0x10:
    case 0x1A: return {RArrow, '>'};
    case 0x11:
    case 0x1B: return {LArrow, '<'};
    case 0x18:
    case 0x1E: return {UArrow, '^'};
    case 0x19:
    case 0x1F: return {DArrow, 'v'};
    case 0x12: return {None, '|'};
    case 0x1D: return {None, '-'};
    case 0x7F: return {None, '^'};
    case 0xE3: return {Pi, 'p'};
    case 0xF1: return {PlusMinus, '+'};
    case 0xF2: return {GreaterEqual, '>'};
    case 0xF3: return {LessEqual, '<'};
    case 0xF8: return {Degree, 'o'};
    case 0xF9:
    case 0xFA: return {Bullet, '.'};
    case 0xFE: return {Block, '#'};
    default: break;
    }
    if (b >= 0xE0) return {None, kAsciiGreek[b - 0xE0]};
    return {None, '*'};  // the remaining signs of the control range
}

constexpr std::array<NarrowGlyph, 256> kNarrow = [] {
    std::array<NarrowGlyph, 256> t{};
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = narrow_of(static_cast<uint8_t>(b));
    return t;
}();

}  // namespace

// A uint8_t cannot exceed the 256 entries, so no range check is needed.
NarrowGlyph narrow_glyph(uint8_t cp437) { return kNarrow[cp437]; }

}  // namespace korvan::ui
