// The toolkit's state: the windows in their stacking order, each dialog's
// controls, and the run's flags. One instance, reached through ui().
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/layout.h"
#include "platform/ui/screen.h"
#include "platform/ui/toolkit.h"

namespace korvan::ui {

struct ListEntry {
    std::string text;
    long value = 0;
    bool selected = false;
};

struct Control {
    ControlDef def;
    std::string text;  // label or edit contents
    char hot = 0;      // hot letter, lower case
    bool enabled = true;
    bool checked = false;
    int caret = 0;                    // edit
    int sel_first = 0, sel_last = 0;  // edit: selected characters
    std::vector<ListEntry> entries;   // list
    int cursor = 0, top = 0;          // list
    bool suspended = false;           // list
    bool focusable() const;
};

enum class WindowKind { Plain, Dialog };

struct WindowRec {
    Window handle = 0;
    WindowKind kind = WindowKind::Plain;
    int id = 0;           // resource id of a dialog
    int dialog_kind = 0;  // kModal or kModeless
    DialogHandler handler;
    long data = 0;
    std::string title;
    int col = 0, row = 0, width = 0, height = 0;  // outer cells, frame included
    bool shown = true, enabled = true;
    ColorSet colors;
    std::vector<Control> controls;
    int focus = -1;                // index into controls
    bool wheel_as_arrows = false;  // dialog: see DialogLayout
    bool initialised = false;
    // A modal dialog's answer: what end_dialog set, else the code whose
    // handling closed it; written to `answer_out` (the running exec_dialog's)
    // when the record goes.
    std::optional<int> answer;
    int* answer_out = nullptr;
    // Plain windows: what the program drew, and whether it needs a repaint.
    std::vector<Cell> backing;
    bool invalid = true;
    // What the key line shows while this window is in control.
    std::vector<KeyHint> keys;
    bool keys_declared = false;

    int client_col() const { return col + 1; }
    int client_row() const { return row + 1; }
    int client_width() const { return width - 2; }
    int client_height() const { return height - 2; }
    Control* control(int control_id);
};

// Something the toolkit delivers at the next dispatch point rather than in
// the middle of the call that caused it.
struct PendingNotice {
    Window window = 0;
    bool activated = false;
};

struct UiState {
    std::map<Window, std::unique_ptr<WindowRec>> windows;
    std::vector<Window> z_order;  // bottom first
    Window next_handle = 1;
    Window active = 0;  // the window last told it is active
    std::deque<PendingNotice> notices;
    Application app;
    bool terminated = false;
    bool cleanup_done = false;
    ColorSet next_colors;
    MenuColors menu_colors;
    bool mono = false;
    int loops = 0;            // event loops running (main and modal)
    std::string status_note;  // shown on the key line until the next key, click or wheel turn
};

UiState& ui();
// A fresh state with nothing open (tests; the back end stays).
void reset_state();

WindowRec* find_window(Window w);
// Sets xvterrno 3 and answers nullptr when `w` is not a dialog with `control`.
Control* find_control(Window dialog, int control, WindowRec** owner = nullptr);
// Registers a new window at the top of the stack.
WindowRec& add_window(std::unique_ptr<WindowRec> rec);
// Takes the window out of the stack and forgets it.
void destroy_window(Window w);
// The topmost shown window, and the topmost modal dialog (0 if none).
Window topmost_window();
Window topmost_modal();
// Queues the activation notices when the top window changed.
void note_activation();
// Hands the queued activation notices and repaints to their windows.
void deliver_notices();

// Calls a dialog's handler; a zero answer closes the dialog. Returns the
// answer (0 also when the dialog is gone).
int call_handler(Window dialog, int code, long info);

// Notes that the picture may be different at the next frame: every look-up
// of a window (which every operation on a window or control makes), a new or
// destroyed window, input, menu and colour changes. A wait whose event
// processing changed nothing then owes no frame.
void screen_may_change();

// Rebuilds the screen from the windows and shows it at once if it changed
// (the event loops, and a wait that has ended). Waits use the paced form
// of frames.h.
void refresh_screen();
const Screen& composed_screen();

// Attribute of a colour pair, honouring the monochrome mode.
uint8_t attr_of(Color fore, Color back);

}  // namespace korvan::ui
