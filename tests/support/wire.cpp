// The far end of a test line: raw frame encoding and reading.
#include "support/wire.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace korvan::test {

namespace {
// Encodes two frame forms and reads the one that starts with 0x02 back from a descriptor. Both
// encoders send a reserved data byte as 0x1B and the byte XOR 0x21, while header and check bytes
// go out as they are. The checks cover the data before escaping, so recvFrame undoes the escape
// before it sums. Wire leaves its descriptor open for its owner to close; all its reads pass
// through recvByte.
bool escaped(uint8_t b) { return b == 0x02 || b == 0x03 || b == 0x06 || b == 0x15 || b == 0x1B; }
}  // namespace

Bytes encodeFrameRaw(uint8_t seq, uint8_t lengthByte, uint8_t type, const Bytes& data, std::optional<uint8_t> bcc) {
    Bytes f{0x02, seq, lengthByte, type};
    // Sequence 1, type 0x10 and the data byte 0x03 with length 2 sum to 0x16, and the frame is 02
    // 01 02 10 1B 22 03 16.
    unsigned sum = seq + lengthByte + type;
    for (uint8_t b : data) {
        sum += b;
        if (escaped(b)) {
            f.push_back(0x1B);
            f.push_back(static_cast<uint8_t>(b ^ 0x21));
        } else {
            f.push_back(b);
        }
    }
    f.push_back(0x03);
    if (bcc) f.push_back(*bcc);
    else f.push_back(static_cast<uint8_t>(sum & 0xFF));
    return f;
}

uint32_t crc32Of(const Bytes& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

Bytes encodeCheckedFrame(uint8_t seq, uint8_t type, const Bytes& data, std::optional<uint32_t> crc) {
    // The length counts the type byte as well: 300 data bytes give 301, sent as 0x01 0x2D.
    const size_t count = data.size() + 1;
    Bytes covered{seq, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), type};
    covered.insert(covered.end(), data.begin(), data.end());
    const uint32_t check = crc.value_or(crc32Of(covered));
    Bytes f{0x01, covered[0], covered[1], covered[2], covered[3]};
    for (uint8_t b : data) {
        if (escaped(b) || b == 0x01 || b == 0x05) {
            f.push_back(0x1B);
            f.push_back(static_cast<uint8_t>(b ^ 0x21));
        } else {
            f.push_back(b);
        }
    }
    f.push_back(0x03);
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(check >> shift));
    return f;
}

Bytes encodeFrame(uint8_t seq, uint8_t type, const Bytes& data) {
    // The length keeps its low eight bits only, so 255 data bytes give a length byte of 0;
    // recvFrame compares it in the same way.
    return encodeFrameRaw(seq, static_cast<uint8_t>((data.size() + 1) & 0xFF), type, data, std::nullopt);
}

void Wire::send(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A full line on a non-blocking descriptor is waited for and tried again, with no limit on
        // the number of rounds.
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) throw std::runtime_error("test wire: write failed");
        done += static_cast<size_t>(n);
    }
}

// -1 stands for a timeout, an end of stream and a read error alike. An interrupted wait starts
// over with the full timeout.
int Wire::recvByte(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        uint8_t b;
        ssize_t n = ::read(fd_, &b, 1);
        if (n == 1) return b;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        return -1;
    }
}

std::optional<Frame> Wire::recvFrame(int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
    // All reads of a frame share one deadline. The rest is held at 0 because a negative timeout
    // would make poll wait for ever; at 0, bytes already there are still read.
    auto left = [&] {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        return ms < 0 ? 0 : static_cast<int>(ms);
    };
    int c;
    do {
        c = recvByte(left());
        if (c < 0) return std::nullopt;
    } while (c != 0x02);
    Frame f;
    // The declarators are evaluated from left to right, which keeps the three header bytes in line
    // order.
    int seq = recvByte(left()), len = recvByte(left()), type = recvByte(left());
    if (seq < 0 || len < 0 || type < 0) return std::nullopt;
    f.seq = static_cast<uint8_t>(seq);
    f.lengthByte = static_cast<uint8_t>(len);
    f.type = static_cast<uint8_t>(type);
    unsigned sum = f.seq + f.lengthByte + f.type;
    for (;;) {
        c = recvByte(left());
        if (c < 0) return std::nullopt;
        // An unescaped 0x03 can only be the end, as the encoders escape that value within the
        // data.
        if (c == 0x03) break;
        if (c == 0x1B) {
            c = recvByte(left());
            if (c < 0) return std::nullopt;
            c ^= 0x21;
        }
        f.data.push_back(static_cast<uint8_t>(c));
        sum += static_cast<unsigned>(c);
    }
    c = recvByte(left());
    if (c < 0) return std::nullopt;
    f.bcc = static_cast<uint8_t>(c);
    // A frame with a wrong check or length is still returned, marked by checksOut, so a test can
    // look at it; no value means that the bytes stopped coming.
    f.checksOut = f.bcc == (sum & 0xFF) && f.lengthByte == ((f.data.size() + 1) & 0xFF);
    return f;
}

bool Wire::silentFor(int timeout_ms) { return recvByte(timeout_ms) < 0; }

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace korvan::test
