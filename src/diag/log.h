// The log: KORVAN.LOG, the user-visible record of a run, replaced by the
// first entry of each run; lines of at most 80 characters, in UTF-8.
#pragma once

#include <string_view>

#include "platform/ui/codepage.h"

namespace korvan {

enum LogKind : int { kLogPlain = 0, kLogTimed = 1, kLogContinued = 2 };

// `page` says how the text's bytes above 0x7F are read: the PC's characters,
// or a Macintosh name's; either is written as UTF-8.
void log_write(std::string_view text, int kind, CodePage page = CodePage::Cp437);
void log_close();
// Copies every entry from now on, one a line, to the descriptor `fd` as
// well (-1: none), also while the file cannot be written.
void log_mirror(int fd);

// The log of a program just started: closes an open log without its
// closing line and forgets an earlier failure (the next entry replaces the
// file).
void log_reset_run();

}  // namespace korvan
