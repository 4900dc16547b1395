// What keys, mouse clicks and the wheel do inside a dialog: focus movement,
// the default and cancel keys, hot letters, and the keys each kind of
// control takes.
// Check boxes and radio buttons do not change themselves: they report their
// id, and the handler sets them.
#include <algorithm>
#include <cctype>

#include "platform/ui/backend.h"
#include "platform/ui/codepage.h"
#include "platform/ui/cp437.h"
#include "platform/ui/dialogs.h"

namespace korvan::ui {

namespace {

// The id of a control, read before its handler runs (which may close the
// dialog and free the control).
void activate(Window w, int control_id, long info = 0) { call_handler(w, control_id, info); }

int list_rows(const Control& c) { return c.def.height; }

// Entries a notch of the wheel scrolls a list by.
constexpr int kWheelEntries = 3;

// Moves a list's view by `by` entries, within the list. The cursor stays
// where it is unless the view leaves it behind; the selection never moves,
// so a turn of the wheel only looks.
void scroll_view(Control& c, int by) {
    const int n = static_cast<int>(c.entries.size()), rows = list_rows(c);
    c.top = std::clamp(c.top + by, 0, std::max(0, n - rows));
    if (n > 0) c.cursor = std::clamp(c.cursor, c.top, std::min(n, c.top + rows) - 1);
}

// Selects entry `index` of a list as a click or a key does: alone in a
// single-choice list, toggled in a multiple-choice one (a double click
// leaves it selected).
void pick_entry(Control& c, int index, bool toggle, bool double_click) {
    if (index < 0 || index >= static_cast<int>(c.entries.size())) return;
    c.cursor = index;
    scroll_to_cursor(c);
    if (c.def.multi) {
        if (double_click) c.entries[index].selected = true;
        else if (toggle) c.entries[index].selected = !c.entries[index].selected;
    } else {
        for (auto& e : c.entries) e.selected = false;
        c.entries[index].selected = true;
    }
}

bool list_key(Window w, Control& c, int key) {
    int n = static_cast<int>(c.entries.size());
    int id = c.def.id;
    int to = 0;
    switch (key) {
    case K_UP: to = c.cursor - 1; break;
    case K_DOWN: to = c.cursor + 1; break;
    case K_PGUP: to = c.cursor - list_rows(c); break;
    case K_PGDN: to = c.cursor + list_rows(c); break;
    case K_HOME: to = 0; break;
    case K_END: to = n - 1; break;
    case ' ':
        if (n == 0) return true;
        pick_entry(c, c.cursor, true, false);
        activate(w, id);
        return true;
    case K_INS:
        // Marks and walks on, so that a run of entries is marked by holding
        // the key. The cursor moves before the handler runs: the handler may
        // close the dialog.
        if (!c.def.multi) return false;
        if (n == 0) return true;
        pick_entry(c, c.cursor, true, false);
        c.cursor = std::min(c.cursor + 1, n - 1);
        scroll_to_cursor(c);
        activate(w, id);
        return true;
    default: return false;
    }
    if (n == 0) return true;
    to = std::clamp(to, 0, n - 1);
    if (c.def.multi) {
        // The cursor moves; Space chooses.
        c.cursor = to;
        scroll_to_cursor(c);
        return true;
    }
    if (to != c.cursor || !c.entries[to].selected) {
        pick_entry(c, to, false, false);
        activate(w, id);
    }
    return true;
}

void erase_selection(Control& c) {
    if (c.sel_last <= c.sel_first) return;
    c.text.erase(static_cast<size_t>(c.sel_first), static_cast<size_t>(c.sel_last - c.sel_first));
    c.caret = c.sel_first;
    c.sel_first = c.sel_last = 0;
}

bool edit_key(Control& c, int key) {
    int len = static_cast<int>(c.text.size());
    c.caret = std::clamp(c.caret, 0, len);
    bool had_selection = c.sel_last > c.sel_first;
    switch (key) {
    case K_LEFT: c.caret = std::max(0, c.caret - 1); break;
    case K_RIGHT: c.caret = std::min(len, c.caret + 1); break;
    case K_HOME: c.caret = 0; break;
    case K_END: c.caret = len; break;
    case K_BACKSPACE:
        if (had_selection) erase_selection(c);
        else if (c.caret > 0) c.text.erase(static_cast<size_t>(--c.caret), 1);
        return true;
    case K_DEL:
        if (had_selection) erase_selection(c);
        else if (c.caret < len) c.text.erase(static_cast<size_t>(c.caret), 1);
        return true;
    default:
        if (key < 0x20 || key > 0xFF || key == 0x7F) return false;
        erase_selection(c);
        if (static_cast<int>(c.text.size()) >= c.def.max_length) {
            backend().beep();
            return true;
        }
        // Keys arrive as the PC's characters; a field of Macintosh text
        // takes the same letter in the Macintosh's.
        if (c.page == CodePage::MacRoman && key >= 0x80)
            key = unicode_to_mac_roman(cp437_to_unicode(static_cast<uint8_t>(key)));
        c.text.insert(static_cast<size_t>(c.caret), 1, static_cast<char>(key));
        ++c.caret;
        return true;
    }
    c.sel_first = c.sel_last = 0;
    return true;
}

// The control whose hot letter is `letter`; a text label hands its letter to
// the next control that takes the focus.
int control_for_letter(WindowRec& rec, char letter) {
    int n = static_cast<int>(rec.controls.size());
    for (int i = 0; i < n; ++i) {
        const Control& c = rec.controls[i];
        if (c.hot != letter) continue;
        if (c.def.kind != ControlKind::Text) return c.enabled ? i : -1;
        for (int k = i + 1; k < n; ++k)
            if (rec.controls[k].focusable()) return k;
        return -1;
    }
    return -1;
}

bool hot_key(Window w, WindowRec& rec, int key) {
    if (key < K_ALT_A || key > K_ALT_Z) return false;
    int i = control_for_letter(rec, static_cast<char>('a' + key - K_ALT_A));
    if (i < 0) return false;
    rec.focus = i;
    Control& c = rec.controls[i];
    if (c.def.kind == ControlKind::Button || c.def.kind == ControlKind::Check || c.def.kind == ControlKind::Radio)
        activate(w, c.def.id);
    return true;
}

int default_button(WindowRec& rec) {
    for (const Control& c : rec.controls)
        if (c.def.kind == ControlKind::Button && c.def.is_default && c.enabled) return c.def.id;
    const Control* ok = rec.control(DLG_OK);
    return ok && ok->def.kind == ControlKind::Button && ok->enabled ? DLG_OK : -1;
}

}  // namespace

void scroll_to_cursor(Control& c) {
    int rows = list_rows(c);
    if (c.cursor < c.top) c.top = c.cursor;
    if (c.cursor >= c.top + rows) c.top = c.cursor - rows + 1;
    c.top = std::max(0, c.top);
}

bool dialog_key(Window w, int key, bool shift, bool) {
    WindowRec* rec = find_window(w);
    if (!rec) return false;
    Control* focused = rec->focus >= 0 ? &rec->controls[static_cast<size_t>(rec->focus)] : nullptr;
    // A list with its own keys leaves these to the handler (a pane that
    // goes to its neighbour with Tab and opens its entry with Enter).
    if (focused && focused->def.kind == ControlKind::List && focused->def.keys &&
        (key == K_TAB || key == K_BTAB || key == K_ENTER))
        return false;
    if (key == K_TAB || key == K_BTAB) {
        move_focus(*rec, key == K_BTAB || shift ? -1 : 1);
        return true;
    }
    if (key == K_ESC) {
        call_handler(w, DLG_CANCEL, 0);
        return true;
    }
    if (key == K_ENTER) {
        int id = focused && focused->def.kind == ControlKind::Button ? focused->def.id : default_button(*rec);
        if (id < 0) return false;
        activate(w, id);
        return true;
    }
    if (hot_key(w, *rec, key)) return true;
    if (!focused) return false;
    switch (focused->def.kind) {
    case ControlKind::Button:
    case ControlKind::Check:
    case ControlKind::Radio:
        if (key != ' ') return false;
        activate(w, focused->def.id);
        return true;
    case ControlKind::Edit: {
        const std::string before = focused->text;
        const int id = focused->def.id;
        const bool notify = focused->def.notify;
        if (!edit_key(*focused, key)) return false;
        // Read before the handler runs, which may close the dialog.
        if (notify && focused->text != before) activate(w, id);
        return true;
    }
    case ControlKind::List: return list_key(w, *focused, key);
    case ControlKind::Text: return false;
    }
    return false;
}

void dialog_click(Window w, int col, int row, bool double_click) {
    WindowRec* rec = find_window(w);
    if (!rec) return;
    // The close box sits on the top frame line: "[■]" from the third column.
    if (row == rec->row && col >= rec->col + 2 && col <= rec->col + 4) {
        call_handler(w, DLG_CLOSE, 0);
        return;
    }
    int x = col - rec->client_col(), y = row - rec->client_row();
    for (size_t i = 0; i < rec->controls.size(); ++i) {
        Control& c = rec->controls[i];
        const ControlDef& s = c.def;
        if (x < s.col || x >= s.col + s.width || y < s.row || y >= s.row + s.height) continue;
        if (!c.enabled || s.kind == ControlKind::Text) return;
        rec->focus = static_cast<int>(i);
        switch (s.kind) {
        case ControlKind::Edit:
            c.caret = std::min(x - s.col, static_cast<int>(c.text.size()));
            c.sel_first = c.sel_last = 0;
            return;
        case ControlKind::List: {
            int index = c.top + (y - s.row);
            if (index >= static_cast<int>(c.entries.size())) return;
            pick_entry(c, index, true, double_click);
            activate(w, s.id, double_click ? kInfoDoubleClick : 0);
            return;
        }
        default: activate(w, s.id); return;
        }
    }
}

void dialog_wheel(Window w, int col, int row, int notch) {
    WindowRec* rec = find_window(w);
    if (!rec) return;
    int x = col - rec->client_col(), y = row - rec->client_row();
    for (Control& c : rec->controls) {
        const ControlDef& s = c.def;
        if (s.kind != ControlKind::List || x < s.col || x >= s.col + s.width || y < s.row || y >= s.row + s.height)
            continue;
        if (c.enabled) scroll_view(c, notch * kWheelEntries);
        return;
    }
    if (!rec->wheel_as_arrows) return;
    for (int i = 0; i < kWheelEntries && find_window(w); ++i) call_handler(w, DLG_CHAR, notch < 0 ? K_UP : K_DOWN);
}

}  // namespace korvan::ui
