// The character-mode toolkit: the operations the program calls for windows,
// dialogs and controls, message boxes, events, resources and menus. The
// toolkit owns main(), calls appl_startup once and appl_cleanup at
// terminate_app, and dispatches events to appl_event and to each dialog's
// handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/codepage.h"

namespace korvan {

// Event types.
enum EventType : int { E_CHAR = 4, E_UPDATE = 5, E_ACTIVATE = 6, E_COMMAND = 10, E_SIZE = 12, E_QUIT = 14 };

// Key codes beyond ASCII and Ctrl+letter (1-26). Function keys F1-F12 run
// from 331, Alt+A..Alt+Z from 371; the cursor keys sit below F1.
constexpr int K_F1 = 331;
constexpr int K_F10 = 340;
constexpr int K_F12 = 342;
constexpr int K_ALT_A = 371;
constexpr int K_ALT_X = 394;
constexpr int K_ALT_Z = 396;
constexpr int K_UP = 301;
constexpr int K_DOWN = 302;
constexpr int K_RIGHT = 303;
constexpr int K_LEFT = 304;
constexpr int K_PGUP = 305;
constexpr int K_PGDN = 306;
constexpr int K_HOME = 307;
constexpr int K_END = 308;
constexpr int K_INS = 309;
constexpr int K_DEL = 310;
constexpr int K_BTAB = 311;  // Shift+Tab
constexpr int K_TAB = 9;
constexpr int K_ENTER = 13;
constexpr int K_ESC = 27;
constexpr int K_BACKSPACE = 8;

constexpr int key_f(int n) { return K_F1 + n - 1; }
constexpr int key_alt(char letter) { return K_ALT_A + (letter | 0x20) - 'a'; }

// Dialog codes delivered to handlers.
enum DialogCode : int {
    DLG_INIT = 0,
    DLG_OK = 1,
    DLG_CANCEL = 2,
    DLG_NO = 4,
    DLG_ICON = 9001,
    DLG_ACTIVATE = 9002,
    DLG_CLOSE = 9003,
    DLG_CHAR = 9004,
    DLG_SIZE = 9005,
};
// Information of DLG_SIZE, which a dialog declared `grow` or `widen` gets
// after the screen changed its size: the new client width in the high 16
// bits, the height in the low 16.
// Information of a DLG_CHAR: key code in the low 16 bits, shift in bit 16,
// control in bit 17.
constexpr long kInfoShift = 1L << 16;
constexpr long kInfoControl = 1L << 17;
// Information of a list box's control code: set when the selection came from
// a double click.
constexpr long kInfoDoubleClick = 1;
// Information of DLG_ACTIVATE: 1 when the dialog became active, 0 when it
// lost activation.

enum DialogKind : int { kModal = 6, kModeless = 7 };

// A window or dialog handle; 0 is none.
using Window = long;

// (dialog, code, information) -> nonzero keeps the dialog open.
using DialogHandler = std::function<int(Window dialog, int code, long info)>;

// Kind 6 runs a nested event loop and returns after the dialog has closed
// (the result is then nonzero for success); kind 7 returns the new dialog.
// 0 on failure, with xvterrno set.
Window create_dialog(int kind, int id, DialogHandler handler, long data);
// Runs dialog `id` as a modal dialog and returns its answer once it has
// closed: the one its handler gave end_dialog, else the code whose handling
// closed it (a button's id, DLG_OK, DLG_CANCEL, DLG_CLOSE); DLG_CANCEL when
// it was closed otherwise (the program quits, a script has run out), and 0
// when it could not be opened (xvterrno set).
int exec_dialog(int id, DialogHandler handler, long data = 0);
// Closes `dialog` from its handler (or from anywhere) with `answer` as what
// exec_dialog returns.
void end_dialog(Window dialog, int answer);
// The `data` a dialog was created with, and its resource id (0 if none).
long get_dialog_data(Window dialog);
int get_dialog_id(Window dialog);
// Delivers `code` to the dialog's handler at once; a zero answer closes it.
void post_command(Window dialog, int code);
// Processes every pending user-interface event, then returns.
void flush_events();
void close_window(Window w);
void bring_window_to_top(Window w);
// Ends the run: appl_cleanup (once), every window closed, every event loop
// returns. Further calls do nothing.
void terminate_app();
// True once terminate_app has been called.
bool app_terminated();

// Controls of a dialog. Each returns false (with xvterrno 3) for a dialog
// or control that does not exist.
void set_item_text(Window dialog, int control, std::string_view text);
std::string get_item_text(Window dialog, int control);
bool check_box(Window dialog, int control, bool checked);
bool is_checked(Window dialog, int control);
// Checks `control` and clears every other radio button of its group.
bool check_radio_button(Window dialog, int control);
// Selects the characters [first, last) of an edit control (last -1: to the end).
bool select_item_text(Window dialog, int control, int first, int last);
bool enable_item(Window dialog, int control, bool enabled);
// Moves a control to `col`, `row` inside the dialog's frame with a new size
// (a dialog that grows lays itself out); false (xvterrno 3) when it would
// not fit inside the frame.
bool set_control_rect(Window dialog, int control, int col, int row, int width, int height);
// How a control's text is read: the PC's code page (the default) or the
// Macintosh's, so that a name is drawn as the side it comes from spells it.
bool set_item_codepage(Window dialog, int control, CodePage page);
// The screen's size in cells (80x25 at the least, the terminal's otherwise).
int screen_cols();
int screen_rows();
// Gives a control the keyboard focus.
bool set_focus(Window dialog, int control);
int get_focus(Window dialog);

// Message boxes. ask_user answers 1, 2 or 3 for the button chosen (an empty
// caption leaves that button out); Esc or the close box answer 0, no choice,
// so that a question is never answered by a key that means "leave it".
int ask_user(std::string_view button1, std::string_view button2, std::string_view button3, std::string_view text);
void sound_beep();
void show_error(std::string_view text);
void show_note(std::string_view text);
void help_show_topics();
// Shows the help topic titled `topic`, from which F1 (or its Topics button)
// leads to the list of topics; a topic that is not there shows the list.
void help_show(std::string_view topic);

// 2 resource missing, 3 bad argument (after a failed operation). Read and
// set as errno is, right after a call: the one free variable of the
// toolkit's state, cleared with the rest by headless::reset.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): errno-style, reset_state clears it
extern int xvterrno;

// String resource `id` from the resource file, or nothing.
std::optional<std::string> load_string(int id);

// ---------------------------------------------------------------- layouts

// Defines (or replaces) the layout of dialog `id` from text in the resource
// file's dialog syntax (docs/design/toolkit.md); for dialogs the program
// builds at run time. Returns an error message, empty on success.
std::string define_dialog(int id, std::string_view layout);
// Same for menu `id`.
std::string define_menu(int id, std::string_view layout);

// ---------------------------------------------------------------- windows

// Rectangles in toolkit units: 8 units a character cell.
struct Rect {
    int top = 0, left = 0, bottom = 0, right = 0;
};
constexpr int kUnitsPerCell = 8;

// A plain window whose client area is `client` (screen units); the program
// paints it on E_UPDATE.
Window create_window_shown(Rect client, std::string_view title);
Rect get_client_rect(Window w);
// Marks the window (or the part `r` of it) for repaint; nullptr: all of it.
void invalidate_rect(Window w, const Rect* r);
bool set_title(Window w, std::string_view title);
bool show_window(Window w, bool shown);
bool enable_window(Window w, bool enabled);
bool is_window_enabled(Window w);
// Carries out the window's pending repaint now, and shows what was drawn in
// it on the screen (at the frame rate: a frame held back is shown by the
// next wait that looks at the keyboard).
void update_window(Window w);
// True while `w` is a window or dialog that exists.
bool window_exists(Window w);
// The topmost window, which has the keyboard.
Window top_window();

// A key the key line names and what it does there: {"F1", "Help"}.
struct KeyHint {
    std::string key;
    std::string action;
    bool operator==(const KeyHint&) const = default;
};
// The keys that work in `w`: the key line shows them while `w` is the
// window in control, with "F10 Menu" added wherever the menu bar can be
// opened. A dialog that declared none shows the keys every dialog takes.
bool set_window_keys(Window w, std::vector<KeyHint> keys);
// A plain window that takes every key while it is in front: the menus'
// accelerators and F10 are not offered before it, and the key line names
// no F10 (a terminal whose keys all go to the line).
bool set_window_takes_all_keys(Window w, bool all);
// The help topic F1 opens while `w` is in front (empty: the list of topics).
bool set_window_help(Window w, std::string_view topic);
std::string window_help(Window w);
// Runs the menu bar's item `id` as if it had been chosen there; false, and
// a beep, when the bar has no such item or it is disabled.
bool choose_menu_command(int id);
// The key line as the screen shows it now (CP437 text, 80 cells).
std::string key_line_text();
// Shows `text` on the key line in place of the keys until the next key,
// click or turn of the wheel: a word on what just happened (a command that
// is not there yet).
void show_status_note(std::string_view text);

// ---------------------------------------------------------------- events

// What appl_event receives.
struct Event {
    int type = 0;
    int key = 0;                // E_CHAR
    bool shift = false;         // E_CHAR
    bool control = false;       // E_CHAR
    int command = 0;            // E_COMMAND
    bool query = false;         // E_QUIT: the toolkit asks whether it may quit
    bool active = false;        // E_ACTIVATE
    int width = 0, height = 0;  // E_SIZE, in cells
};

// The application entry points the toolkit calls. The program defines
// appl_startup, appl_event and appl_cleanup; main() hands them over with
// set_application, tests hand their own.
struct Application {
    std::function<int(int argc, char** argv)> startup;
    std::function<void(Window w, const Event& e)> event;
    std::function<void()> cleanup;
};
void set_application(Application app);

int appl_startup(int argc, char** argv);
void appl_event(Window w, const Event& e);
void appl_cleanup();

// What main() does: takes the terminal (headless when there is none), installs
// menu bar 9001 when the resource file has one, calls the application's
// startup, runs the loop, gives the terminal back. Returns the exit status:
// 1 when the application declined to start, else 0.
int run_toolkit(int argc, char** argv);

// Runs the main loop until terminate_app, or (headless) until the scripted
// events run out, which then calls terminate_app.
void run_event_loop();

// ---------------------------------------------------------------- colours

// A toolkit colour: palette index in the high byte, red-green-blue below.
using Color = uint32_t;
constexpr Color kBlue = 0x030000FF, kBlack = 0x07000000, kWhite = 0x0BFFFFFF, kRed = 0x01FF0000, kYellow = 0x06FFFF00;
struct ColorSet {
    Color background = kBlue, text = kBlack, control_text = kBlack, highlight = kBlack;
};
// The colours the next window, dialog or message box takes.
void set_next_colors(const ColorSet& colors);
ColorSet next_colors();
// The menu bar's colour record: parentheses flag and five text attributes.
struct MenuColors {
    int parentheses = 0;
    uint8_t normal = 0x17, selected = 0x71, hot = 0x71, selected_hot = 0x17, disabled = 0x14;
};
void set_menu_colors(const MenuColors& colors);
// False on a monochrome display: every window is drawn in black and white.
bool display_has_color();
void set_monochrome(bool mono);

// ---------------------------------------------------------------- menus

struct MenuItem {
    int id = 0;
    std::string text;  // '&' marks the hot letter
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    int key = 0;                  // accelerator key code, 0 none
    std::vector<MenuItem> items;  // a bar entry's pull-down
};
using MenuTree = std::vector<MenuItem>;

// A copy of the installed bar (nothing when there is none).
std::unique_ptr<MenuTree> get_menu_bar();
void set_menu_bar(const MenuTree& tree);
void free_menu_tree(std::unique_ptr<MenuTree> tree);
// Loads menu `id` from the resource file and installs it.
bool load_menu_bar(int id);
bool check_menu_item(int id, bool checked);
bool enable_menu_item(int id, bool enabled);
// State of a bar entry or item; nothing when no such id is installed.
std::optional<MenuItem> find_menu_item(int id);

// ---------------------------------------------------------------- string lists

// A string list: entries of a text and a value. Handles outside, owned
// storage inside; 0 is none.
using Slist = long;
using SlistElt = long;

Slist slist_create();
SlistElt slist_head(Slist list);
SlistElt slist_next(Slist list, SlistElt elt);
// Appends; false with xvterrno 3 for a bad list.
bool slist_add(Slist list, std::string_view text, long value = 0);
// Inserts before the first entry that sorts after the text (so equal texts
// keep their order), comparing without regard to case when asked.
bool slist_add_sorted(Slist list, std::string_view text, long value = 0, bool ignore_case = true);
std::string slist_node_string(Slist list, SlistElt elt);
// The value of an entry (0 for a bad one).
long slist_get(Slist list, SlistElt elt);
bool slist_remove(Slist list, SlistElt elt);
void slist_dispose(Slist list);
int slist_count(Slist list);
// True while `list` is a list that has not been disposed of.
bool slist_valid(Slist list);

// Disposes of its list at the end of a scope.
class SlistHolder {
public:
    SlistHolder() : list_(slist_create()) {}
    explicit SlistHolder(Slist list) : list_(list) {}
    ~SlistHolder() { slist_dispose(list_); }
    SlistHolder(const SlistHolder&) = delete;
    SlistHolder& operator=(const SlistHolder&) = delete;
    Slist get() const { return list_; }

private:
    Slist list_;
};

// String resources first..last (inclusive) as a new list, the resource id
// as each entry's value; 0 with xvterrno 2 when one of them is missing.
Slist load_string_list(int first, int last);

// ---------------------------------------------------------------- list boxes

// Every operation takes the dialog and the list control. Positions count
// from 0; -1 means none (or, for lbox_add, the end).
bool lbox_add(Window dialog, int control, int position, Slist list);
bool lbox_add(Window dialog, int control, int position, std::string_view text);
int lbox_count_sel(Window dialog, int control);
int lbox_count_all(Window dialog, int control);
int lbox_get_first_sel(Window dialog, int control);
std::string lbox_get_elt(Window dialog, int control, int position);
// The selected entries, in list order, as a new list the caller disposes of.
Slist lbox_get_sel(Window dialog, int control);
std::vector<int> lbox_get_sel_index(Window dialog, int control);
bool lbox_set_sel(Window dialog, int control, int position, bool selected);
// The entry under the list's cursor: -1 for an empty list, or (with
// xvterrno 3) for a dialog or control that is no list.
int lbox_get_cursor(Window dialog, int control);
// Puts the cursor on `position`, clamped into the list, and scrolls it into
// view; the selection stays. False with xvterrno 3 for a bad dialog or control.
bool lbox_set_cursor(Window dialog, int control, int position);
// Empties the list; the cursor goes back to the first entry to come.
bool lbox_clear(Window dialog, int control);
// Between suspend and resume the list box is not repainted.
bool lbox_suspend(Window dialog, int control);
bool lbox_resume(Window dialog, int control);

// ---------------------------------------------------------------- drawing

struct DrawPen {
    int width = 1;  // units; a pen thinner than one cell draws nothing
    Color color = kBlack;
};
// Subsequent drawing goes to this plain window.
bool set_draw_window(Window w);
void set_draw_pen(const DrawPen& pen);
void set_draw_colors(Color fore, Color back);
// Fills the rectangle with the background colour; a pen at least one cell
// wide frames it.
void draw_rect(const Rect& r);
// Draws CP437 text with its top-left corner at (x, y).
void draw_text(int x, int y, std::string_view text);
int text_width(std::string_view text);

// ---------------------------------------------------------------- memory

using MemHandle = long;
MemHandle mem_alloc(size_t bytes);
// The block's storage, valid until mem_free; nullptr for a bad handle.
void* mem_lock(MemHandle h);
bool mem_unlock(MemHandle h);
bool mem_free(MemHandle h);

}  // namespace korvan
