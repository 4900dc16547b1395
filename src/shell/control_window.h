// The controlling window: the program's home screen (dialog 261), with the
// product texts, a summary of the connection settings, the Mode list and
// the buttons that start a link, open the settings and quit.
#pragma once

#include "platform/ui/toolkit.h"

namespace korvan {

// Control ids of dialog 261.
enum ControlWindowItem : int {
    kCwStart = 1,
    kCwConnection = 4,
    kCwFormats = 5,
    kCwMode = 6,
    kCwQuit = 7,
    kCwSummary1 = 8,  // .. 11
    kCwVersion = 14,
    kCwVersion2 = 15,
    kCwDisplayName = 16,
    kCwSubtitle = 17,
    kCwNotice = 19,
};
// Sent by the option dialogs after they changed a connection setting.
constexpr int kCwRefreshSummary = 1004;

// Opens the window, or brings the open one to the top (then 0).
int open_controlling_window();
void close_controlling_window();
// The open window, or 0.
Window controlling_window();
// 1 to go ahead and quit (after asking while a link session is active),
// 0 to stay.
int confirm_quit();
// Summary line n (1-4) as the window shows it.
std::string summary_line(int n);

// The window's record as in a program just started: no window, control not
// held.
void control_window_reset();

}  // namespace korvan
