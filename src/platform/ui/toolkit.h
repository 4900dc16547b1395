// The character-mode toolkit: the operations the program calls for windows,
// dialogs and controls, message boxes, events, resources and menus. The
// toolkit owns main(), calls appl_startup once and appl_cleanup at
// terminate_app, and dispatches events to appl_event and to each dialog's
// handler.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvan {

// Event types.
enum EventType : int { E_CHAR = 4, E_UPDATE = 5, E_ACTIVATE = 6, E_COMMAND = 10, E_SIZE = 12, E_QUIT = 14 };

// Key codes beyond ASCII and Ctrl+letter (1-26).
constexpr int K_F1 = 331;
constexpr int K_ALT_A = 371;
constexpr int K_ALT_X = 394;

// Dialog codes delivered to handlers.
enum DialogCode : int {
    DLG_INIT = 0, DLG_OK = 1, DLG_CANCEL = 2, DLG_NO = 4,
    DLG_ICON = 9001, DLG_ACTIVATE = 9002, DLG_CLOSE = 9003, DLG_CHAR = 9004,
};
// Information of a DLG_CHAR: key code in the low 16 bits, shift in bit 16,
// control in bit 17.
constexpr long kInfoShift = 1L << 16;
constexpr long kInfoControl = 1L << 17;

enum DialogKind : int { kModal = 6, kModeless = 7 };

// A window or dialog handle; 0 is none.
using Window = long;

// (dialog, code, information) -> nonzero keeps the dialog open.
using DialogHandler = std::function<int(Window dialog, int code, long info)>;

// Kind 6 runs a nested event loop and returns after the dialog has closed
// (the result is then nonzero for success); kind 7 returns the new dialog.
// 0 on failure, with xvterrno set.
Window create_dialog(int kind, int id, DialogHandler handler, long data);
// Delivers `code` to the dialog's handler at once.
void post_command(Window dialog, int code);
// Processes every pending user-interface event, then returns.
void flush_events();
void close_window(Window w);
void bring_window_to_top(Window w);
void terminate_app();

void set_item_text(Window dialog, int control, std::string_view text);
std::string get_item_text(Window dialog, int control);

// Message boxes.
void sound_beep();
void show_error(std::string_view text);
void show_note(std::string_view text);
void help_show_topics();

// 2 resource missing, 3 bad argument (after a failed operation).
extern int xvterrno;

// String resource `id` from the resource file, or nothing.
std::optional<std::string> load_string(int id);

}  // namespace korvan
