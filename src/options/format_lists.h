// The format dialog (263): the two sorted format lists from which the user
// chooses the left and right pane's format, the transfer direction, and the
// rule by which the panes judge whether a stored choice can be used.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/toolkit.h"

namespace korvan {

constexpr int kFormatDialogId = 263;

// Control ids of dialog 263.
enum FormatDialogItem : int {
    kFmtDirection = 4,  // button, labelled with the direction
    kFmtLeftList = 5,
    kFmtRightList = 7,
    kFmtClear = 9,
    kFmtReverse = 10,  // button, toggles the direction as 4 does
    kFmtLeftName = 11,
    kFmtRightName = 12,
    kFmtLeftAll = 15,  // check boxes: the all-formats flags
    kFmtRightAll = 16,
    kFmtLeftHeading = 17,
    kFmtRightHeading = 18,
};
// Asks the open dialog to close as CANCEL does.
constexpr int kFormatDialogClose = 1075;

// String resources. The direction label is kTextDirectionBase + d + 2r: d 1
// from left to right, r 1 while the right pane shows a PC drive.
constexpr int kNoteChooseBoth = 702, kErrorFormatsInHost = 703;
constexpr int kTextPcHeading = 704, kTextMacHeading = 705, kTextDirectionBase = 751;
// The width the chosen names and the headings are centred in.
constexpr size_t kFormatNameWidth = 23;

// What the right pane shows, which decides the right list's offer.
enum class RightSide : uint8_t {
    Macintosh,    // the peer's disks
    MacintoshS7,  // the peer's disks, a peer that reported "S7"
    Pc,           // a PC drive
};
constexpr RightSide right_side_of(bool right_on_pc, bool peer_s7) {
    if (right_on_pc) return RightSide::Pc;
    return peer_s7 ? RightSide::MacintoshS7 : RightSide::Macintosh;
}

// 1 while the dialog is open and its choice is not yet the settings' (or the
// settings lack a format on either side); 0 once it has closed. The file
// panes read it before a transfer, and mark it before they open the dialog.
uint16_t format_pending();
void set_format_pending(uint16_t pending);
// The state of a program just started: no dialog open, nothing pending.
void format_dialog_reset();

// Opens the dialog modal and returns 1 once it has closed; 0 in host role
// (after an error box) or when it is open already (it comes to the top).
int format_dialog_open(RightSide right);
// The dialog's handler for `right`, for tests that drive it modeless.
DialogHandler format_dialog_handler(RightSide right);
// The open dialog, or 0.
Window format_dialog_window();
// The formats list `list` (5 or 7) of the open dialog offers, in the order
// shown; empty when the dialog is not open.
std::vector<uint16_t> format_list_ids(int list);

// 1 when a translation exists from the source side's format to the
// destination side's: left to right for direction 1, else right to left.
int format_pair_ok(uint16_t left, uint16_t right, int direction);
// 1 when the settings' left and right formats are each offered on their
// side and translate in the settings' direction; else 0.
int format_choice_valid(RightSide right);

}  // namespace korvan
