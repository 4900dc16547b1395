// The trace: a diagnostic text file recording every byte on the line with
// its direction, notes, values, log and status lines and every failure
// unwind, committed so that it survives a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvan {

// 1 while the trace file is open.
uint16_t trace_is_on();
// The user's switch: 1 when the trace is wanted.
uint16_t trace_wanted();
void set_trace_wanted(uint16_t wanted);

void trace_open();
void trace_close();
void trace_set_commit_level(int level);  // 0-3; any other value sets 1
void trace_commit();

void trace_note(std::string_view text);
void trace_log(std::string_view text);
void trace_status(std::string_view text);
void trace_int(std::string_view label, int value);  // shown as a signed 16-bit value
void trace_str(std::string_view label, std::string_view text);
void trace_longjump(std::string_view module, int position, int code);
void trace_setjump(std::string_view module, int position, int value);

enum TraceDirection : int { kReceived = 0, kSent = 1 };
void trace_byte(uint8_t byte, int direction);

// The trace of a program just started: closes an open trace without its
// closing line, forgets the file counter, the dump state and the bound,
// sets the level back to 1 and the user's switch off. A clock installed by
// diag_set_clock stays.
void trace_reset_run();

// Bounds what the trace takes from now on to `bytes`: past them the records
// and the dump are left out, and one note says so. Host mode sets a bound
// for each caller that has not identified itself, so that a stream of bad
// calls cannot fill the disk.
void trace_bound(size_t bytes);
// Leaves out everything from now on, across sessions, after a note saying
// `why`, until trace_unbounded; nothing more is written while it lasts, so
// that any number of bad calls adds a fixed amount to the trace.
void trace_suspend(std::string_view why);
bool trace_suspended();
// Lifts the bound; a note tells how many bytes it left out, if any.
void trace_unbounded();

// Creates (or empties) `path` for writing, readable and writable by its
// owner only whatever the umask or the mode of a file it replaces, without
// following a link in its place: the trace holds the contents of every file
// that crossed the line, the log the names. A descriptor, or -1.
int diag_create_private(const std::string& path);

// The local date and time stamped into the trace and the log.
struct DiagTime {
    int year;    // e.g. 2024
    int month;   // 1-12
    int day;     // 1-31
    int hour;    // 0-23
    int minute;  // 0-59
    int second;  // 0-59
};
// Replaces the source of the date and time (an empty function restores the
// system's local time), so that stamped files can be compared exactly.
void diag_set_clock(std::function<DiagTime()> clock);
DiagTime diag_now();
// "MM/DD/YY" and "HH:MM:SS".
std::string diag_date_text(const DiagTime& t);
std::string diag_time_text(const DiagTime& t);

}  // namespace korvan
