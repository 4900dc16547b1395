// The terminal back end (ncursesw): shows the 80x25 screen centred in the
// terminal, reads keys and mouse clicks, follows resizes, and is the
// program's key source while it runs.
#pragma once

namespace korvan::ui {

// Takes over the terminal and installs the back end; false (and nothing
// changed) when standard input or output is not a terminal.
bool start_terminal_backend();
// Gives the terminal back (also done when the back end is replaced).
void stop_terminal_backend();

}  // namespace korvan::ui
