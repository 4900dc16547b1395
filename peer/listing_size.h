// The size field of a listing entry under each protocol version, made from
// the host's whole sizes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "fs/fsutil.h"

namespace korvan::peer {

// What the size field of an entry carries for `bytes` (a file's length, a
// volume's free space) under `version`: kilobytes under 1024, bytes under the
// others; each saturates at the most its field holds (eight digits under 512
// and 1024, 32 bits otherwise). Under 1024 the division comes first, so free
// space past what 32 bits of bytes hold still shows as what it is.
constexpr uint32_t size_field(uint64_t bytes, int version) {
    const uint64_t value = version == kProto1024 ? bytes / 1024 : bytes;
    const uint64_t most = version == kProto512 || version == kProto1024 ? 99999999u : UINT32_MAX;
    return static_cast<uint32_t>(std::min(value, most));
}

}  // namespace korvan::peer
