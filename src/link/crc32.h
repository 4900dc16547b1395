// CRC-32 (the reflected polynomial 0xEDB88320, initial and final value all
// ones): the check of a checked frame. It finds every burst of up to 32
// bits and every odd number of flipped bits, which the additive block check
// of a plain frame does not (two flips of one bit in opposite directions
// cancel in its sum).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvan {

inline constexpr std::array<uint32_t, 256> kCrc32Table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}();

// Runs the register over `n` bytes. Start with kCrc32Start and finish with
// crc32_final.
constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;
constexpr uint32_t crc32_byte(uint32_t crc, uint8_t b) { return kCrc32Table[(crc ^ b) & 0xFFu] ^ (crc >> 8); }
inline uint32_t crc32_update(uint32_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) crc = crc32_byte(crc, p[i]);
    return crc;
}
constexpr uint32_t crc32_final(uint32_t crc) { return crc ^ 0xFFFFFFFFu; }

}  // namespace korvan
