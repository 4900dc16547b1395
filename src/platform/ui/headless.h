// The headless back end: a virtual 80x25 screen and a queue of scripted
// events, for tests and for runs without a terminal. When a modal dialog
// waits and the script has run out, the dialog is sent CANCEL (and closed if
// its handler keeps it open), and the count of such cancels goes up, so a
// test that forgot an event fails instead of hanging.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::headless {

// Starts a fresh headless toolkit: the toolkit of a program just started
// (no windows, no menu bar, no application, no string lists or memory
// blocks, no defined layouts, the resources loaded again on first use) on
// a new headless back end with an empty script and nothing recorded.
void reset();
// Also writes every error and note box to stderr: for a program running
// without a terminal, whose boxes nobody would otherwise see. reset() ends it.
void set_echo(bool echo);
bool echo();

void feed_key(int key, bool shift = false, bool control = false);
// One key a character (Ctrl+letter for bytes 1-26, as typed).
void feed_text(std::string_view text);
// A mouse click on the cell (col, row) of the 80x25 screen.
void feed_click(int col, int row, bool double_click = false);
// A notch of the mouse wheel over the cell (col, row): `delta` -1 up, +1 down.
void feed_wheel(int col, int row, int delta);
void feed_resize(int width, int height);
void feed_quit();
// Scripted events not yet taken.
size_t pending();

// The composed screen: a row's CP437 bytes, a cell's byte and attribute.
std::string row(int n);
uint8_t char_at(int col, int row);
uint8_t attr_at(int col, int row);
// Column of the first occurrence of `text` in row `n`, or -1.
int find_in_row(int n, std::string_view text);
// Row of the first occurrence of `text` on the screen, or -1.
int find_row(std::string_view text);

// How often the screen was written, and a row of what was written last
// (without composing the screen afresh, as row() does).
long presents();
std::string presented_row(int n);

// What the message boxes showed, and how often the bell rang.
const std::vector<std::string>& errors();
const std::vector<std::string>& notes();
int beeps();
// Modal dialogs cancelled because the script ran out.
int dry_cancels();
// Help topics opened (their titles), in order.
const std::vector<std::string>& help_shown();

void set_color(bool has_color);

}  // namespace korvan::headless

namespace korvan::ui {
// Recorders used by the message boxes and help while running headless.
void headless_record_error(std::string_view text);
void headless_record_note(std::string_view text);
void headless_record_help(std::string_view title);
void headless_count_dry_cancel();
// True when the running back end is the headless one.
bool headless_active();
}  // namespace korvan::ui
