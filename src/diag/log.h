// The log: KORVAN.LOG, the user-visible record of a run, replaced by the
// first entry of each run; lines of at most 80 characters.
#pragma once

#include <string_view>

namespace korvan {

enum LogKind : int { kLogPlain = 0, kLogTimed = 1, kLogContinued = 2 };

void log_write(std::string_view text, int kind);
void log_close();
// Copies every entry from now on, one a line, to the descriptor `fd` as
// well (-1: none), also while the file cannot be written.
void log_mirror(int fd);

// The log of a program just started: closes an open log without its
// closing line and forgets an earlier failure (the next entry replaces the
// file).
void log_reset_run();

}  // namespace korvan
