// The link window (274): shown while the panes open a link over a cable, so
// that the user can give up a Macintosh that does not answer.
#pragma once

#include "platform/ui/toolkit.h"

namespace korvan {

constexpr int kLinkWindowStop = 2;
// A line under "Opening the link": what the port has to tell (the path of a
// pseudo-terminal made for it).
constexpr int kLinkWindowNote = 3;

// Opens the window unless it is open; the link's waits then notice its Stop.
void link_window_open();
void link_window_close();
// The open window, or 0.
Window link_window();
// The window's handler, for tests that drive it modeless.
int link_window_handler(Window dialog, int code, long info);

// The window's state as in a program just started: no window, no hold on
// control, not counted among the link's windows (no window is closed and
// the link's count is left alone).
void link_window_reset();

}  // namespace korvan
