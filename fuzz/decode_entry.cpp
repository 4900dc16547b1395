// Fuzz target: decoding a listing block of entries under every protocol
// version; a malformed block must unwind, never read past the data.
#include <cstdint>
#include <vector>

#include "fs/fsutil.h"
#include "link/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    constexpr uint16_t versions[] = {korvan::kProto257, korvan::kProto512, korvan::kProto1024, korvan::kProto1280, 0};
    korvan::thePeer.protoVersion = versions[data[0] % 5];
    // A copy of exactly the block, so that the sanitizer sees any overrun.
    std::vector<uint8_t> block(data + 1, data + size);
    korvan::FsList list;
    try {
        korvan::decodeEntries(block.data(), block.size(), list);
    } catch (const korvan::Unwind&) {
    }
    for (const korvan::FsEntry& e : list)
        if (e.name.size() > korvan::kMaxNameLength) __builtin_trap();
    return 0;
}
