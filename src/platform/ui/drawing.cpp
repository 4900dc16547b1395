// Drawing into plain windows: rectangles and CP437 text in toolkit units
// (8 a cell), clipped to the client area of the window chosen with
// set_draw_window.
#include "platform/ui/state.h"

namespace korvan {

using namespace ui;

namespace {

// Paints rectangles and text into the backing cells of a plain window. The setters store the
// target, pen and colours in one shared DrawState, which draw_rect and draw_text read, so they
// have to be called before drawing. Each drawing call looks the target up again and draws nothing
// if it has closed, and put drops every cell outside the client area.
DrawState& ds() { return ui::ui().draw; }

WindowRec* draw_target() {
    WindowRec* rec = find_window(ds().window);
    if (!rec || rec->kind != WindowKind::Plain) {
        xvterrno = 3;
        return nullptr;
    }
    return rec;
}

void put(WindowRec& w, int col, int row, uint8_t ch, uint8_t attr) {
    if (col < 0 || row < 0 || col >= w.client_width() || row >= w.client_height()) return;
    // Cells are stored row by row: in a client area 10 wide, col 3 of row 2 is cell 23.
    w.backing[static_cast<size_t>(row * w.client_width() + col)] = Cell{ch, attr};
}

}  // namespace

bool set_draw_window(Window w) {
    // The handle is kept even when the check fails, so later drawing calls fail too until a plain
    // window is set.
    ds().window = w;
    return draw_target() != nullptr;
}

void set_draw_pen(const DrawPen& pen) { ds().pen = pen; }

void set_draw_colors(Color fore, Color back) {
    ds().fore = fore;
    ds().back = back;
}

void draw_rect(const Rect& r) {
    WindowRec* w = draw_target();
    if (!w) return;
    // Top and left round down, bottom and right round up, so a partly covered cell is filled
    // whole: left 4 and right 17 cover columns 0 to 2, with 3 as the exclusive end.
    int top = r.top / kUnitsPerCell, left = r.left / kUnitsPerCell;
    int bottom = (r.bottom + kUnitsPerCell - 1) / kUnitsPerCell, right = (r.right + kUnitsPerCell - 1) / kUnitsPerCell;
    uint8_t fill = attr_of(ds().fore, ds().back);
    for (int row = top; row < bottom; ++row)
        for (int col = left; col < right; ++col) put(*w, col, row, ' ', fill);
    // A pen thinner than a cell draws no frame, and a frame needs two rows and two columns to have
    // separate corners.
    if (ds().pen.width < kUnitsPerCell || bottom - top < 2 || right - left < 2) return;
    uint8_t edge = attr_of(ds().pen.color, ds().back);
    for (int col = left + 1; col < right - 1; ++col) {
        put(*w, col, top, 0xC4, edge);
        put(*w, col, bottom - 1, 0xC4, edge);
    }
    for (int row = top + 1; row < bottom - 1; ++row) {
        put(*w, left, row, 0xB3, edge);
        put(*w, right - 1, row, 0xB3, edge);
    }
    put(*w, left, top, 0xDA, edge);
    put(*w, right - 1, top, 0xBF, edge);
    put(*w, left, bottom - 1, 0xC0, edge);
    put(*w, right - 1, bottom - 1, 0xD9, edge);
}

void draw_text(int x, int y, std::string_view text) {
    WindowRec* w = draw_target();
    if (!w) return;
    int col = x / kUnitsPerCell, row = y / kUnitsPerCell;
    uint8_t attr = attr_of(ds().fore, ds().back);
    // Each byte takes one cell on the same row; line breaks get no special treatment.
    for (size_t i = 0; i < text.size(); ++i)
        put(*w, col + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
}

int text_width(std::string_view text) { return static_cast<int>(text.size()) * kUnitsPerCell; }

}  // namespace korvan
