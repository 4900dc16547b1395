// Helpers shared by the platform tests: socket pairs whose one end becomes a
// COM port, and bounded reads on the other end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::test {

using Bytes = std::vector<uint8_t>;

// A connected socket pair, both ends closed at destruction unless taken.
struct SocketPair {
    SocketPair();
    ~SocketPair();
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    // Hands `a` over (to an fd: endpoint, which closes it).
    int take_a();
    int a = -1;
    int b = -1;
};

// Points COMn at fd:N for a descriptor the driver will own.
void set_com_fd(int port, int fd);

// Writes every byte (blocking).
void write_bytes(int fd, const Bytes& bytes);
// Reads until `count` bytes arrived or `timeout_ms` passed.
Bytes read_bytes(int fd, size_t count, int timeout_ms);
// Milliseconds on the monotonic clock.
double now_ms();

}  // namespace korvan::test
