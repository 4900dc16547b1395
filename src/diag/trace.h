// The trace: a diagnostic text file recording every byte on the line with
// its direction, notes, values, log and status lines and every failure
// unwind, committed so that it survives a crash.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvan {

extern uint16_t trace_on;      // the trace file is open
extern uint16_t trace_wanted;  // the user's switch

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

}  // namespace korvan
