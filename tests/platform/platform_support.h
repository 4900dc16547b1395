// Helpers shared by the platform tests: COM ports on one end of a socket pair
// (support/socket_pair.h), and bounded reads on the other end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/socket_pair.h"

namespace korvan::test {

using Bytes = std::vector<uint8_t>;

// Points COMn at fd:N for a descriptor the driver will own.
void set_com_fd(int port, int fd);

// Writes every byte (blocking).
void write_bytes(int fd, const Bytes& bytes);
// Reads until `count` bytes arrived or `timeout_ms` passed.
Bytes read_bytes(int fd, size_t count, int timeout_ms);
// Milliseconds on the monotonic clock.
double now_ms();

}  // namespace korvan::test
