// The dialing terminal: a small window of nine fifty-character lines in which
// manual and script dialling show the modem's replies and the user's keys,
// and two keys that end the dialling wait as connected or as cancelled.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/toolkit.h"

namespace korvan {

// Values of the terminal state.
enum TermState : uint16_t {
    kTermWaiting = 0,
    kTermConnected = 1,  // Alt+A
    kTermCancelled = 2,  // Alt+X
};
// What the keys decided; kTermWaiting again once the window has closed.
TermState term_state();
void set_term_state(TermState state);
// Nonzero: the hint line naming the two keys is drawn.
uint16_t term_hint();
void set_term_hint(uint16_t hint);
// The state of a program just started: no window, waiting, no hint.
void term_reset();

constexpr int kTermLines = 9;
constexpr int kTermColumns = 50;
constexpr uint8_t kCursorMark = 0x16;     // a solid bar
constexpr uint8_t kEndOfLineMark = 0xAE;  // where a carriage return was shown

// Creates and shows the window if none exists; `kind` 4 (manual) or 5
// (script) chooses the title.
void term_open(int kind);
// Shows one byte at the cursor: carriage return as the end-of-line mark, a
// line feed at the start of a line not at all, backspace and delete step
// back, other control bytes as a caret pair.
void term_putc(uint8_t byte);
// A key typed while the window exists: Alt+A and Alt+X end the wait, a
// character is shown and sent to the modem, anything else only beeps.
void term_key(int key);
void term_paint(Window w);
void term_close();

// The window, or 0 when none is open.
Window term_window();
// Line `n` (0-8) as its buffer holds it, up to the first zero byte.
std::string term_line(int n);
int term_current_line();
int term_current_column();

}  // namespace korvan
