// Dialogs inside the toolkit: opening one from a layout, the modal loop,
// and what keys, clicks and the wheel do to a dialog's controls.
#pragma once

#include "platform/ui/layout.h"
#include "platform/ui/state.h"

namespace korvan::ui {

// Opens a dialog from a layout (create_dialog and the message boxes):
// INIT, then for kind 6 the nested loop until it has closed.
Window open_dialog(const DialogLayout& layout, int kind, int id, DialogHandler handler, long data,
                   int* answer = nullptr);
// Runs events until `w` has closed.
void run_modal(Window w);

// A key for the top dialog; true when one of its controls (or the dialog's
// own keys: Tab, Enter, Esc, hot letters) used it.
bool dialog_key(Window w, int key, bool shift, bool control);
// A click on the cell (col, row) of the screen inside dialog `w`.
void dialog_click(Window w, int col, int row, bool double_click);
// A notch of the wheel (`notch` -1 up, +1 down) over the cell (col, row)
// inside dialog `w`.
void dialog_wheel(Window w, int col, int row, int notch);

// Scrolls a list so that its cursor is in view.
void scroll_to_cursor(Control& c);

// Moves the focus to the next (or previous) control that takes it.
void move_focus(WindowRec& rec, int step);

// Handles an input event: keys, clicks, wheel turns, resize, quit.
struct InputEvent;
void dispatch(const InputEvent& e);

}  // namespace korvan::ui
