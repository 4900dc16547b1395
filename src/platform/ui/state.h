// The toolkit's state: the windows in their stacking order, each dialog's
// controls, the run's flags, and the parts the toolkit's other modules keep
// (string lists, memory blocks, drawing, the menu bar, frames, resources,
// layouts defined at run time, the back end). One instance, reached
// through ui().
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/frames.h"
#include "platform/ui/layout.h"
#include "platform/ui/resources.h"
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
    CodePage page = CodePage::Cp437;  // how its text is read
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
    // Where the window stands in the 80x25 area and how it follows a larger
    // screen (place_window); centred: its layout gave no column.
    int base_col = 0, base_row = 0, base_width = 0, base_height = 0;
    bool centred = false;
    Growth growth = Growth::None;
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
    // Plain windows: in front, every key goes to the program.
    bool takes_all_keys = false;
    // The help topic F1 opens while this window is in front.
    std::string help_topic;
    // Sized for the whole screen when it was made, and centred on it rather
    // than in the 80x25 area.
    bool whole_screen = false;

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

// String lists (slist.cpp), by handle; handles and element ids count on
// through the run, so that a disposed one is never taken for a new one.
struct SlistNode {
    SlistElt id = 0;
    std::string text;
    long value = 0;
};
struct SlistStore {
    std::map<Slist, std::list<SlistNode>> lists;
    Slist next_list = 1;
    SlistElt next_elt = 1;
};

// Memory blocks (memory.cpp), by handle.
struct MemBlock {
    std::vector<std::byte> bytes;
    int locks = 0;
};
struct Heap {
    std::map<MemHandle, MemBlock> blocks;
    MemHandle next = 1;
};

// Drawing into plain windows (drawing.cpp): the window chosen with
// set_draw_window, the pen and the colours.
struct DrawState {
    Window window = 0;
    DrawPen pen;
    Color fore = kBlack, back = kWhite;
};

// The installed menu bar (menus.cpp) and where its highlight stands.
struct MenuState {
    MenuTree bar;
    bool installed = false;
    bool active = false;
    int entry = 0;  // bar entry with the highlight
    int item = -1;  // item of its pull-down, -1 while none is open
};

// The composed screen, what the back end last showed and when the screen
// was last composed (render.cpp): a frame is written only when its picture
// differs from the one shown.
struct FrameState {
    Screen composed;
    FrameClock clock;
    Screen shown;
    bool shown_valid = false;
    bool composed_once = false;
    int64_t composed_ms = 0;
    bool owed = false;
    bool changed = true;  // since the last composition
};

// The resources in use (resources.cpp); loaded on first use.
struct LoadedResources {
    ResourceFile file;
    bool ready = false;
    std::string problem;  // what the last load reported
};

// The dialog and menu layouts the program defined at run time (layout.cpp),
// as their text.
struct DefinedLayouts {
    std::map<int, std::string> dialogs;
    std::map<int, std::string> menus;
};

// The running back end (headless.cpp). `started`: installed on purpose
// (main, or a test's reset); one made only because something asked for the
// bell does not count, so that a program that never started the toolkit
// keeps its messages on stderr.
struct BackEndSlot {
    std::unique_ptr<Backend> running;
    bool started = false;
};

// The screen's size, from the terminal's (at least 80x25).
struct ScreenArea {
    int cols = kScreenCols, rows = kScreenRows;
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
    SlistStore lists;
    Heap heap;
    DrawState draw;
    MenuState menu;
    FrameState frames;
    LoadedResources resources;
    DefinedLayouts defined;
    bool echo = false;  // headless: every error and note box also to stderr
    BackEndSlot back_end;
    ScreenArea area;
};

UiState& ui();
// The state of a program just started, with the back end kept: nothing
// open, no menu bar, no application, no lists, blocks or defined layouts,
// the resources to be loaded again on first use, the monotonic frame clock,
// the screen to be written whole, xvterrno 0 (headless::reset, which also
// starts a fresh headless back end).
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

// The screen for a terminal of `cols` x `rows`: as wide as the terminal, and
// as high less the key line's row (exactly 25 rows: the key line covers the
// screen's last row); never below 80x25.
ScreenArea screen_for_terminal(int cols, int rows);
// Where the 80x25 area stands on the screen: its top-left cell.
int screen_origin_col();
int screen_origin_row();
// Puts a window where it belongs on the current screen: its 80x25 place
// moved with the area, or grown by the room beyond 80x25. True when its
// size changed.
bool place_window(WindowRec& w);
// The screen took a new size: every window is placed again, and a dialog
// that grew or shrank, or was sized for the whole screen, is told (DLG_SIZE).
void set_screen_area(ScreenArea area);

// Attribute of a colour pair, honouring the monochrome mode.
uint8_t attr_of(Color fore, Color back);

}  // namespace korvan::ui
