// Helpers of the modem tests that drive real descriptors: socket pairs and
// reads that wait, bounded, for an expected text.
#pragma once

#include <string>

namespace korvan::modem::test {

// A connected socket pair, both ends closed at destruction unless taken.
struct SocketPair {
    SocketPair();
    ~SocketPair();
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    // Hands `a` over as "fd:N" (to an endpoint, which closes it).
    std::string take_a();
    void close_b();
    int a = -1;
    int b = -1;
};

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
