// The five option dialogs: list options (270), name conflicts (271), port
// access (280), opening folders (283) and colours (285). Each works on its
// own copy of the settings, copies back only the fields it owns on OK, and
// tells the windows that show those fields; none saves the settings file.
#pragma once

#include "platform/ui/toolkit.h"

namespace korvan {

constexpr int kListOptionsId = 270;
constexpr int kNameOptionsId = 271;
constexpr int kPortOptionsId = 280;
constexpr int kOpenOptionsId = 283;
constexpr int kColorOptionsId = 285;

// Control ids. Dialog 270: check boxes 4-9 for the six list flags.
constexpr int kListFirstBox = 4, kListLastBox = 9;
// Dialog 271.
enum NameOptionItem : int {
    kNameNoCheck = 4,   // radio
    kNameCheck = 5,     // radio
    kNameAsk = 7,       // radio
    kNameAuto = 8,      // radio, its label follows its availability
    kNameReplace = 10,  // check box, the same
    kNameVerify = 11,   // check box: verify_transfers
};
// Dialogs 280, 283 and 285: the one list.
constexpr int kOptionList = 4;

// Commands the dialogs send to the windows that depend on their fields.
constexpr int kCmdListsChanged = 1201;     // file panes and format dialog
constexpr int kCmdOpenModeChanged = 1205;  // file panes
constexpr int kCmdSummaryChanged = 1004;   // controlling window

// String resources: the labels of dialog 271 while enabled and disabled,
// and the notes of dialog 280's corrections.
constexpr int kTextAutoOn = 1001, kTextAutoOff = 1002, kTextReplaceOn = 1003, kTextReplaceOff = 1004;
constexpr int kNoteSpeedLowered = 1103, kNotePortReset = 1104;

// The windows an option dialog tells on OK; 0 for one that is not open.
struct OptionWindows {
    Window controlling = 0;
    Window file_panes = 0;
    Window format_dialog = 0;
};

// Opens option dialog `id` modal and returns when it has closed: 1, or 0
// for an id that is not one of the five.
int option_dialog_open(int id, const OptionWindows& windows = {});
// The handler of dialog `id`, for tests that drive a dialog modeless.
int option_dialog_handler(int id, Window dialog, int code, long info);
// The windows the next OK tells (what option_dialog_open passes on).
void set_option_windows(const OptionWindows& windows);
// The state of a program just started: no dialog open, no window to tell.
void option_dialogs_reset();

}  // namespace korvan
