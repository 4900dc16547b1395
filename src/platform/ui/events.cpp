// The event loops: the main loop, the nested loop of a modal dialog, and
// flush_events; where each input event goes; the end of the run.
#include <cstdio>

#include "platform/keyboard.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/frames.h"
#include "platform/ui/headless.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/state.h"

namespace korvan::ui {

namespace {

// More events than this in one flush_events are left for the next one, so
// that a flood of input cannot keep a waiting link from running.
constexpr int kFlushLimit = 256;

void send_app_event(Window w, const Event& e) {
    if (ui().app.event) ui().app.event(w, e);
}

constexpr int kRedrawKey = 12;  // Ctrl+L

void handle_key(const InputEvent& e) {
    Window top = topmost_window();
    WindowRec* rec = find_window(top);
    // Ctrl+L draws the whole terminal afresh, whatever wrote over it; a
    // window that takes every key has it for itself.
    if (e.key == kRedrawKey && e.control && !(rec && rec->takes_all_keys && !menu_active())) {
        backend().redraw();
        forget_presented();
        return;
    }
    if (menu_active()) {
        menu_key(e.key);
        return;
    }
    // A window in front that takes every key leaves the menus to the mouse.
    const bool menus = !topmost_modal() && !(rec && rec->takes_all_keys);
    if (e.key == K_F10 && menus && menu_bar_installed()) {
        menu_open(-1);
        return;
    }
    bool dialog = rec && rec->kind == WindowKind::Dialog;
    if (dialog && rec->enabled && dialog_key(top, e.key, e.shift, e.control)) return;
    if (menus && menu_accelerator(e.key)) return;
    if (dialog) {
        if (!rec->enabled) {
            backend().beep();
            return;
        }
        // Tab with Shift is Shift+Tab, however the back end spelt it.
        const int key = e.key == K_TAB && e.shift ? K_BTAB : e.key;
        long info = (key & 0xFFFF) | (e.shift ? kInfoShift : 0) | (e.control ? kInfoControl : 0);
        call_handler(top, DLG_CHAR, info);
        return;
    }
    Event ev;
    ev.type = E_CHAR;
    ev.key = e.key;
    ev.shift = e.shift;
    ev.control = e.control;
    send_app_event(top, ev);
}

Window window_at(int col, int row) {
    const UiState& s = ui();
    for (auto it = s.z_order.rbegin(); it != s.z_order.rend(); ++it) {
        const WindowRec* rec = s.windows.at(*it).get();
        if (rec->shown && col >= rec->col && col < rec->col + rec->width && row >= rec->row &&
            row < rec->row + rec->height)
            return *it;
    }
    return 0;
}

// True when `w` lies below the topmost modal dialog, which holds the input.
bool below_modal(Window w) {
    Window modal = topmost_modal();
    if (!modal || w == modal) return false;
    const auto& z = ui().z_order;
    for (Window x : z) {
        if (x == w) return true;
        if (x == modal) return false;
    }
    return false;
}

void handle_click(const InputEvent& e) {
    if (menu_active() || (e.row == 0 && menu_bar_installed() && !topmost_modal())) {
        menu_click(e.col, e.row);
        return;
    }
    Window w = window_at(e.col, e.row);
    if (!w) return;
    if (below_modal(w)) {
        backend().beep();
        return;
    }
    WindowRec* rec = find_window(w);
    // A window that cannot take input stays where it is: raised, it would
    // hide the window that can.
    if (!rec->enabled) {
        backend().beep();
        return;
    }
    if (w != topmost_window()) bring_window_to_top(w);
    if (rec->kind == WindowKind::Dialog) {
        deliver_notices();
        if (find_window(w)) dialog_click(w, e.col, e.row, e.double_click);
    }
}

// The wheel goes to the window under the pointer when that window could take
// a click there, without raising it or moving its focus: turning the wheel
// only looks. Where a click would ring the bell the wheel does nothing, as
// one turn sends several notches.
void handle_wheel(const InputEvent& e) {
    if (e.delta == 0 || menu_active() || (e.row == 0 && menu_bar_installed() && !topmost_modal())) return;
    Window w = window_at(e.col, e.row);
    if (!w || below_modal(w)) return;
    const WindowRec* rec = find_window(w);
    if (!rec->enabled || rec->kind != WindowKind::Dialog) return;
    dialog_wheel(w, e.col, e.row, e.delta < 0 ? -1 : 1);
}

// A quit signal (SIGTERM, SIGHUP, the terminal gone) at the main loop: the
// application is asked to quit as a user's quit would, and the run ends even
// if it declines. flush_events leaves the signal alone, so that whatever runs
// inside a wait (host mode, a transfer) unwinds first and closes as a user's
// stop closes it.
void quit_on_signal() {
    Event ev;
    ev.type = E_QUIT;
    send_app_event(0, ev);
    terminate_app();
}

}  // namespace

void dispatch(const InputEvent& e) {
    screen_may_change();
    if (e.kind == InputEvent::Kind::Key || e.kind == InputEvent::Kind::Click || e.kind == InputEvent::Kind::Wheel)
        ui().status_note.clear();
    switch (e.kind) {
    case InputEvent::Kind::Key: handle_key(e); break;
    case InputEvent::Kind::Click: handle_click(e); break;
    case InputEvent::Kind::Wheel: handle_wheel(e); break;
    case InputEvent::Kind::Resize: {
        // The windows are placed on the new screen before the program hears of it.
        set_screen_area(screen_for_terminal(e.width, e.height));
        Event ev;
        ev.type = E_SIZE;
        ev.width = e.width;
        ev.height = e.height;
        send_app_event(0, ev);
        break;
    }
    case InputEvent::Kind::Quit: {
        // With a quit signal pending the main loop quits anyway, once
        // whatever runs inside a wait has unwound.
        if (quit_signalled()) break;
        Event ev;
        ev.type = E_QUIT;
        if (ui().app.event) send_app_event(0, ev);
        else terminate_app();
        break;
    }
    }
}

void run_modal(Window w) {
    ++ui().loops;
    while (find_window(w) && !ui().terminated) {
        deliver_notices();
        if (!find_window(w)) break;
        if (quit_signalled()) {
            // No one is there to answer: the dialog is cancelled, and closed
            // if its handler keeps it.
            call_handler(w, DLG_CANCEL, 0);
            if (find_window(w)) destroy_window(w);
            break;
        }
        refresh_screen();
        auto e = backend().wait_input(-1);
        if (e) {
            dispatch(*e);
            continue;
        }
        if (!backend().scripted()) continue;
        // The script has run out while the dialog waits: it is cancelled,
        // and closed if its handler would keep it.
        headless_count_dry_cancel();
        call_handler(w, DLG_CANCEL, 0);
        if (find_window(w)) destroy_window(w);
    }
    if (find_window(w)) destroy_window(w);
    --ui().loops;
    refresh_screen();
}

}  // namespace korvan::ui

namespace korvan {

using namespace ui;

void set_application(Application app) { ui::ui().app = std::move(app); }

void flush_events() {
    deliver_notices();
    for (int n = 0; n < kFlushLimit && !ui::ui().terminated; ++n) {
        auto e = backend().wait_input(0);
        if (!e) break;
        dispatch(*e);
        deliver_notices();
    }
    // Called from every character wait of a busy line: the screen follows
    // at the frame rate, and the loop the wait returns to shows the rest.
    refresh_screen_paced();
}

void run_event_loop() {
    UiState& s = ui::ui();
    ++s.loops;
    while (!s.terminated) {
        deliver_notices();
        if (quit_signalled()) {
            quit_on_signal();
            break;
        }
        refresh_screen();
        auto e = backend().wait_input(-1);
        if (e) {
            dispatch(*e);
        } else if (backend().scripted()) {
            terminate_app();
        }
    }
    --s.loops;
}

void terminate_app() {
    UiState& s = ui::ui();
    if (s.terminated) return;
    s.terminated = true;
    menu_close();
    if (s.app.cleanup && !s.cleanup_done) {
        s.cleanup_done = true;
        s.app.cleanup();
    }
    s.windows.clear();
    s.z_order.clear();
    s.notices.clear();
    s.active = 0;
}

bool app_terminated() { return ui::ui().terminated; }

}  // namespace korvan
