// The far end of a test line: raw bytes on one end of a socket pair, with an
// encoder and a frame reader written independently of msg, so that the
// tests check the protocol against the wire form rather than against itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/socket_pair.h"

namespace korvan::test {

using Bytes = std::vector<uint8_t>;

// The frame a correct sender puts on the line.
Bytes encodeFrame(uint8_t seq, uint8_t type, const Bytes& data);
// The same with the length byte and block check given explicitly.
Bytes encodeFrameRaw(uint8_t seq, uint8_t lengthByte, uint8_t type, const Bytes& data, std::optional<uint8_t> bcc);

// A checked frame, as both ends send once they have agreed to them: SOH,
// sequence, the length (data + 1) in two bytes high first, type, the data
// escaped (SOH and ENQ as well), ETX, and the CRC-32 of the sequence, length, type
// and data, high byte first. `crc` replaces the correct one.
Bytes encodeCheckedFrame(uint8_t seq, uint8_t type, const Bytes& data, std::optional<uint32_t> crc = std::nullopt);
// The CRC-32 of the checked frames, computed bit by bit.
uint32_t crc32Of(const Bytes& bytes);

struct Frame {
    uint8_t seq = 0, lengthByte = 0, type = 0, bcc = 0;
    Bytes data;  // unescaped
    bool checksOut = false;
};

class Wire {
public:
    explicit Wire(int fd) : fd_(fd) {}
    void send(const Bytes& bytes);
    void send(uint8_t byte) { send(Bytes{byte}); }
    // One byte within timeout_ms, or -1.
    int recvByte(int timeout_ms);
    // Reads one frame (skipping anything before its STX) within timeout_ms.
    std::optional<Frame> recvFrame(int timeout_ms);
    // True when nothing arrives within timeout_ms.
    bool silentFor(int timeout_ms);
    int fd() const { return fd_; }

private:
    int fd_;
};

// A socket pair for a line: korvan's end goes to KXCOM1 as fd:N, the test
// keeps the other; the ends under the names that say whose each is.
struct LinePair : SocketPair {
    int& korvanEnd = a;
    int& testEnd = b;
};

Bytes bytesOf(const std::string& s);

}  // namespace korvan::test
