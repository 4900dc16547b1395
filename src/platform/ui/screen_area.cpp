// The screen's size as the terminal gives it, where the fixed layouts stand
// on it, and the windows that grow with it.
#include <algorithm>
#include <vector>

#include "platform/ui/state.h"

namespace korvan::ui {

ScreenArea screen_for_terminal(int cols, int rows) {
    ScreenArea a;
    a.cols = std::max(cols, kScreenCols);
    a.rows = rows <= kScreenRows ? kScreenRows : rows - 1;
    return a;
}

// Centred across, and in the rows between the menu bar and the key line.
int screen_origin_col() { return (ui().area.cols - kScreenCols) / 2; }
int screen_origin_row() { return (ui().area.rows - kScreenRows) / 2; }

bool place_window(WindowRec& w) {
    const int before_width = w.width, before_height = w.height;
    const ScreenArea& a = ui().area;
    w.width = w.base_width + (w.growth == Growth::None ? 0 : a.cols - kScreenCols);
    w.height = w.base_height + (w.growth == Growth::Both ? a.rows - kScreenRows : 0);
    if (w.whole_screen) {
        w.col = w.centred ? std::max(0, (a.cols - w.width) / 2) : w.base_col;
        w.row = w.centred ? 1 + std::max(0, (a.rows - 1 - w.height) / 2) : w.base_row;
    } else if (w.growth == Growth::None) {
        w.col = w.base_col + screen_origin_col();
        w.row = w.base_row + screen_origin_row();
    } else {
        w.col = w.centred ? (a.cols - w.width) / 2 : w.base_col;
        w.row = w.growth == Growth::Both ? w.base_row : w.base_row + screen_origin_row();
    }
    return w.width != before_width || w.height != before_height;
}

void set_screen_area(ScreenArea area) {
    if (area.cols == ui().area.cols && area.rows == ui().area.rows) return;
    ui().area = area;
    screen_may_change();
    std::vector<Window> resized;
    for (auto& [handle, w] : ui().windows)
        // A window sized for the whole screen is told as well, to open anew.
        if ((place_window(*w) || w->whole_screen) && w->kind == WindowKind::Dialog) resized.push_back(handle);
    for (Window h : resized) {
        WindowRec* w = find_window(h);
        if (w && w->initialised)
            call_handler(h, DLG_SIZE, (static_cast<long>(w->client_width()) << 16) | w->client_height());
    }
}

}  // namespace korvan::ui
