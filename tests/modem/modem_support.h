// Helpers of the modem tests that drive real descriptors (socket pairs from
// support/socket_pair.h): reads that wait, bounded, for an expected text.
#pragma once

#include <string>

namespace korvan::modem::test {

void send_text(int fd, const std::string& text);
// Reads until what arrived ends with `expected` or `timeout_ms` passed;
// returns everything read.
std::string read_until(int fd, const std::string& expected, int timeout_ms = 3000);
// Everything that arrives within `ms`.
std::string read_for(int fd, int ms);
// True when the far end closes within `timeout_ms` (bytes before are dropped).
bool closes_within(int fd, int timeout_ms = 3000);
// Sleeps `ms` in poll(): the silence a guard time asks for.
void quiet_for(int ms);

}  // namespace korvan::modem::test
