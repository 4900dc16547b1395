// create_dialog and the operations on a dialog's controls.
#include "platform/ui/dialogs.h"

#include <algorithm>

#include "platform/ui/backend.h"
#include "platform/ui/headless.h"

namespace korvan::ui {

namespace {

// Builds dialogs from layouts and carries out the calls that read or change their controls.
// create_dialog and exec_dialog vet the request through openable_layout, then open_dialog
// registers the window, sends DLG_INIT and, for a modal kind, stays in a nested loop until the
// window is gone. Later calls pass a handle, which is looked up afresh each time because a handler
// may have closed the window in between. The focus is an index into the record's controls, or -1
// when no control can take it.
std::unique_ptr<WindowRec> build_dialog(const DialogLayout& layout, int kind, int id) {
    auto rec = std::make_unique<WindowRec>();
    rec->kind = WindowKind::Dialog;
    rec->id = id;
    rec->dialog_kind = kind;
    rec->title = layout.title;
    // Centred dialogs sit in the rows below the menu bar.
    rec->base_width = layout.width;
    rec->base_height = layout.height;
    rec->base_col = layout.col >= 0 ? layout.col : (kScreenCols - layout.width) / 2;
    // On a 25-row screen a dialog 10 rows high lands on row 1 + (25 - 1 - 10) / 2 = 8.
    rec->base_row = layout.row >= 0 ? layout.row : 1 + (kScreenRows - 1 - layout.height) / 2;
    rec->centred = layout.col < 0;
    rec->growth = layout.growth;
    rec->whole_screen = layout.whole_screen;
    place_window(*rec);
    rec->colors = ui().next_colors;
    rec->wheel_as_arrows = layout.wheel_as_arrows;
    for (const ControlDef& def : layout.controls) {
        Control c;
        c.def = def;
        if (def.kind == ControlKind::Edit) {
            // Edit text is taken literally and cut to max_length bytes, with the caret after the
            // last one; the other kinds go through split_hot_letter instead.
            c.text = def.text.substr(0, static_cast<size_t>(def.max_length));
            c.caret = static_cast<int>(c.text.size());
        } else {
            auto [shown, hot] = split_hot_letter(def.text);
            c.text = shown;
            c.hot = hot;
        }
        c.enabled = !def.disabled;
        c.checked = def.checked;
        rec->controls.push_back(std::move(c));
    }
    // Has to follow the loop, since it searches the finished control list for the first one that
    // takes the focus.
    move_focus(*rec, 1);
    return rec;
}

}  // namespace

// Searches circularly from the current focus. With three controls and no focus, step 1 starts at 2
// and tries 0 first, while step -1 starts at 0 and tries 2 first; the added n keeps the remainder
// from going negative. The last try, k == n, is the starting control itself, so a lone focusable
// control keeps the focus.
void move_focus(WindowRec& rec, int step) {
    int n = static_cast<int>(rec.controls.size());
    if (n == 0) return;
    int start = rec.focus < 0 ? (step > 0 ? n - 1 : 0) : rec.focus;
    for (int k = 1; k <= n; ++k) {
        int i = ((start + step * k) % n + n) % n;
        if (rec.controls[i].focusable()) {
            rec.focus = i;
            return;
        }
    }
    rec.focus = -1;
}

Window open_dialog(const DialogLayout& layout, int kind, int id, DialogHandler handler, long data, int* answer) {
    auto rec = build_dialog(layout, kind, id);
    rec->handler = std::move(handler);
    rec->data = data;
    // Handler, data and answer pointer are in place before the window is added, because the
    // handler may already end the dialog during DLG_INIT.
    rec->answer_out = answer;
    WindowRec& added = add_window(std::move(rec));
    // The handle is copied out because `added` may dangle once the handler has run; everything
    // after DLG_INIT uses the handle.
    Window h = added.handle;
    added.initialised = true;
    note_activation();
    call_handler(h, DLG_INIT, data);
    // If the handler closed the dialog during DLG_INIT, run_modal finds no window and its loop
    // body never runs. For a modal dialog the handle returned here names a window that is already
    // closed.
    if (kind == kModal) run_modal(h);
    return h;
}

}  // namespace korvan::ui

namespace korvan {

using namespace ui;

namespace {

// The layout of dialog `id`, when a dialog of it can open for `handler`;
// nothing, with xvterrno set, when not.
std::optional<DialogLayout> openable_layout(int id, const DialogHandler& handler) {
    if (!handler || ui::ui().terminated) {
        xvterrno = 3;
        return std::nullopt;
    }
    // The text in `error` goes no further than this function; callers see only xvterrno 2, as
    // against 3 for an empty handler or an ended application.
    std::string error;
    auto layout = find_dialog_layout(id, error);
    if (!layout) xvterrno = 2;
    return layout;
}

}  // namespace

Window create_dialog(int kind, int id, DialogHandler handler, long data) {
    if (kind != kModal && kind != kModeless) {
        xvterrno = 3;
        return 0;
    }
    const auto layout = openable_layout(id, handler);
    return layout ? open_dialog(*layout, kind, id, std::move(handler), data) : 0;
}

int exec_dialog(int id, DialogHandler handler, long data) {
    const auto layout = openable_layout(id, handler);
    if (!layout) return 0;
    // Stands as the result if nothing else is stored before the dialog closes. Passing the address
    // of a local works because a modal open_dialog returns only after run_modal, which destroys a
    // window that is still there. A return of 0 from the line above means that no dialog opened.
    int answer = DLG_CANCEL;
    open_dialog(*layout, kModal, id, std::move(handler), data, &answer);
    return answer;
}

void end_dialog(Window dialog, int answer) {
    WindowRec* rec = find_window(dialog);
    if (!rec || rec->kind != WindowKind::Dialog) {
        xvterrno = 3;
        return;
    }
    // Stored before destroy_window, since the record must not be touched after that call.
    rec->answer = answer;
    destroy_window(dialog);
}

long get_dialog_data(Window dialog) {
    WindowRec* rec = find_window(dialog);
    if (!rec) xvterrno = 3;
    // 0 can also be the stored data, so the return value alone does not tell a bad handle.
    return rec ? rec->data : 0;
}

int get_dialog_id(Window dialog) {
    WindowRec* rec = find_window(dialog);
    if (!rec) xvterrno = 3;
    return rec ? rec->id : 0;
}

void post_command(Window dialog, int code) {
    WindowRec* rec = find_window(dialog);
    if (!rec || rec->kind != WindowKind::Dialog) {
        xvterrno = 3;
        return;
    }
    call_handler(dialog, code, 0);
}

void close_window(Window w) {
    if (!find_window(w)) {
        xvterrno = 3;
        return;
    }
    // Takes windows of every kind and, unlike end_dialog, leaves the record's answer as it was.
    destroy_window(w);
}

void bring_window_to_top(Window w) {
    WindowRec* rec = find_window(w);
    if (!rec) {
        xvterrno = 3;
        return;
    }
    auto& z = ui::ui().z_order;
    // Removing the handle before appending it keeps it in the order only once. The back of z_order
    // is the front of the screen, which is why window_at searches from that end.
    z.erase(std::remove(z.begin(), z.end(), w), z.end());
    z.push_back(w);
    rec->shown = true;
    note_activation();
}

void set_item_text(Window dialog, int control, std::string_view text) {
    Control* c = find_control(dialog, control);
    if (!c) return;
    if (c->def.kind == ControlKind::Edit) {
        c->text = std::string(text.substr(0, static_cast<size_t>(c->def.max_length)));
        c->caret = static_cast<int>(c->text.size());
        // The old selection offsets could lie beyond the end of a shorter new text, so they are
        // cleared along with the caret move.
        c->sel_first = c->sel_last = 0;
    } else {
        auto [shown, hot] = split_hot_letter(text);
        c->text = shown;
        c->hot = hot;
    }
}

std::string get_item_text(Window dialog, int control) {
    Control* c = find_control(dialog, control);
    // For controls other than edits this is the text left by split_hot_letter, which need not
    // equal the string that was set.
    return c ? c->text : std::string();
}

bool check_box(Window dialog, int control, bool checked) {
    Control* c = find_control(dialog, control);
    if (!c) return false;
    // Changes this one control whatever its kind; check_radio_button is the call that also clears
    // the rest of a group.
    c->checked = checked;
    return true;
}

bool is_checked(Window dialog, int control) {
    Control* c = find_control(dialog, control);
    return c && c->checked;
}

bool check_radio_button(Window dialog, int control) {
    WindowRec* rec = nullptr;
    Control* c = find_control(dialog, control, &rec);
    if (!c || c->def.kind != ControlKind::Radio) {
        xvterrno = 3;
        return false;
    }
    // A group is a run of radio buttons that follow each other in the layout.
    auto& cs = rec->controls;
    // find_control returned a pointer into rec->controls, so the difference from its start is the
    // index.
    size_t i = static_cast<size_t>(c - cs.data());
    // Both ends start at the chosen button and spread over neighbouring radios. With radios at 1
    // to 3 and other kinds at 0 and 4, choosing 2 gives first 1 and last 3, and only 2 ends up
    // checked.
    size_t first = i, last = i;
    while (first > 0 && cs[first - 1].def.kind == ControlKind::Radio) --first;
    while (last + 1 < cs.size() && cs[last + 1].def.kind == ControlKind::Radio) ++last;
    for (size_t k = first; k <= last; ++k) cs[k].checked = k == i;
    return true;
}

bool select_item_text(Window dialog, int control, int first, int last) {
    Control* c = find_control(dialog, control);
    if (!c || c->def.kind != ControlKind::Edit) {
        xvterrno = 3;
        return false;
    }
    int len = static_cast<int>(c->text.size());
    // A negative or too large `last` means the end of the text. It is settled first so that the
    // clamp below has a valid upper bound: in a text of 5, (2, -1) selects 2 to 5, and (4, 2)
    // becomes the empty range 2 to 2.
    if (last < 0 || last > len) last = len;
    first = std::clamp(first, 0, last);
    c->sel_first = first;
    c->sel_last = last;
    c->caret = last;
    return true;
}

bool enable_item(Window dialog, int control, bool enabled) {
    WindowRec* rec = nullptr;
    Control* c = find_control(dialog, control, &rec);
    if (!c) return false;
    c->enabled = enabled;
    // The flag is already changed when move_focus asks focusable(). If no control qualifies, the
    // focus becomes -1, and the next line gives a dialog in that state a new chance when a control
    // is enabled.
    if (!enabled && rec->focus >= 0 && &rec->controls[static_cast<size_t>(rec->focus)] == c) move_focus(*rec, 1);
    if (enabled && rec->focus < 0) move_focus(*rec, 1);
    return true;
}

bool set_control_rect(Window dialog, int control, int col, int row, int width, int height) {
    WindowRec* rec = nullptr;
    Control* c = find_control(dialog, control, &rec);
    if (!c) return false;
    // The rectangle must lie wholly in the client area: with 40 columns, col 30 and width 10 just
    // fit, col 31 does not. A refused rectangle leaves the control unchanged.
    if (col < 0 || row < 0 || width < 1 || height < 1 || col + width > rec->client_width() ||
        row + height > rec->client_height()) {
        xvterrno = 3;
        return false;
    }
    c->def.col = col;
    c->def.row = row;
    c->def.width = width;
    c->def.height = height;
    // A new height can leave the list's cursor outside the visible rows.
    if (c->def.kind == ControlKind::List) scroll_to_cursor(*c);
    return true;
}

bool set_item_codepage(Window dialog, int control, CodePage page) {
    Control* c = find_control(dialog, control);
    if (!c) return false;
    c->page = page;
    return true;
}

int screen_cols() { return ui::ui().area.cols; }
int screen_rows() { return ui::ui().area.rows; }

bool set_focus(Window dialog, int control) {
    WindowRec* rec = nullptr;
    Control* c = find_control(dialog, control, &rec);
    // Unlike move_focus, this does not search for a substitute: the focus stays put when the
    // control cannot take it.
    if (!c || !c->focusable()) {
        xvterrno = 3;
        return false;
    }
    rec->focus = static_cast<int>(c - rec->controls.data());
    return true;
}

int get_focus(Window dialog) {
    WindowRec* rec = find_window(dialog);
    // A bad handle and a dialog without focus both give 0; otherwise the result is the control's
    // id, not its index.
    if (!rec || rec->focus < 0) return 0;
    return rec->controls[static_cast<size_t>(rec->focus)].def.id;
}

}  // namespace korvan
