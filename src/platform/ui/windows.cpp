// Plain windows: created with a client rectangle in toolkit units, painted
// by the program on E_UPDATE into the window's own cells.
#include <algorithm>
#include <utility>

#include "platform/ui/state.h"

namespace korvan {

using namespace ui;

namespace {

int cells(int units) { return units / kUnitsPerCell; }

void clear_backing(WindowRec& w) {
    Cell blank{' ', attr_of(w.colors.text, w.colors.background)};
    w.backing.assign(static_cast<size_t>(std::max(0, w.client_width() * w.client_height())), blank);
}

}  // namespace

Window create_window_shown(Rect client, std::string_view title) {
    int top = cells(client.top), left = cells(client.left);
    int bottom = cells(client.bottom), right = cells(client.right);
    // The frame lies around the client area and must fit the screen.
    if (bottom <= top || right <= left || top < 1 || left < 1 || bottom > kScreenRows - 1 || right > kScreenCols - 1 ||
        ui::ui().terminated) {
        xvterrno = 3;
        return 0;
    }
    auto rec = std::make_unique<WindowRec>();
    rec->kind = WindowKind::Plain;
    rec->title = std::string(title);
    rec->base_col = left - 1;
    rec->base_row = top - 1;
    rec->base_width = right - left + 2;
    rec->base_height = bottom - top + 2;
    place_window(*rec);
    rec->colors = ui::ui().next_colors;
    clear_backing(*rec);
    WindowRec& added = add_window(std::move(rec));
    note_activation();
    return added.handle;
}

Rect get_client_rect(Window w) {
    WindowRec* rec = find_window(w);
    if (!rec) {
        xvterrno = 3;
        return {};
    }
    // Client coordinates start at the top-left corner of the client area.
    return Rect{0, 0, rec->client_height() * kUnitsPerCell, rec->client_width() * kUnitsPerCell};
}

void invalidate_rect(Window w, const Rect*) {
    WindowRec* rec = find_window(w);
    if (!rec) {
        xvterrno = 3;
        return;
    }
    // A repaint always covers the whole client area: the program redraws
    // everything on E_UPDATE.
    rec->invalid = true;
}

bool set_title(Window w, std::string_view title) {
    WindowRec* rec = find_window(w);
    if (!rec) {
        xvterrno = 3;
        return false;
    }
    rec->title = std::string(title);
    return true;
}

bool show_window(Window w, bool shown) {
    WindowRec* rec = find_window(w);
    if (!rec) {
        xvterrno = 3;
        return false;
    }
    rec->shown = shown;
    note_activation();
    return true;
}

bool enable_window(Window w, bool enabled) {
    WindowRec* rec = find_window(w);
    if (!rec) {
        xvterrno = 3;
        return false;
    }
    rec->enabled = enabled;
    return true;
}

bool is_window_enabled(Window w) {
    WindowRec* rec = find_window(w);
    return rec && rec->enabled;
}

void update_window(Window w) {
    WindowRec* rec = find_window(w);
    if (!rec) {
        xvterrno = 3;
        return;
    }
    if (rec->kind != WindowKind::Plain) return;
    if (rec->invalid) {
        rec->invalid = false;
        clear_backing(*rec);
        if (ui::ui().app.event) {
            Event e;
            e.type = E_UPDATE;
            ui::ui().app.event(w, e);
        }
    }
    // A window drawn into between events (a terminal fed from the line) is
    // seen as it is drawn, not when the wait it is drawn in ends.
    refresh_screen_paced();
}

bool window_exists(Window w) { return find_window(w) != nullptr; }

Window top_window() { return topmost_window(); }

bool set_window_takes_all_keys(Window w, bool all) {
    WindowRec* rec = find_window(w);
    if (!rec || rec->kind != WindowKind::Plain) {
        xvterrno = 3;
        return false;
    }
    rec->takes_all_keys = all;
    return true;
}

bool set_window_help(Window w, std::string_view topic) {
    WindowRec* rec = find_window(w);
    if (!rec) {
        xvterrno = 3;
        return false;
    }
    rec->help_topic = std::string(topic);
    return true;
}

std::string window_help(Window w) {
    const WindowRec* rec = find_window(w);
    return rec ? rec->help_topic : std::string();
}

bool set_window_keys(Window w, std::vector<KeyHint> keys) {
    WindowRec* rec = find_window(w);
    if (!rec) {
        xvterrno = 3;
        return false;
    }
    rec->keys = std::move(keys);
    rec->keys_declared = true;
    return true;
}

}  // namespace korvan
