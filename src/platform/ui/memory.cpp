// The toolkit's allocator: numbered blocks of owned storage, locked for a
// pointer and freed by handle.
#include "platform/ui/state.h"

namespace korvan {

namespace {

ui::Heap& heap() { return ui::ui().heap; }

// Blocks larger than this are refused, as a 16-bit heap would refuse them.
constexpr size_t kMaxBlockBytes = size_t{64} << 20;

}  // namespace

MemHandle mem_alloc(size_t bytes) {
    if (bytes > kMaxBlockBytes) {
        xvterrno = 1;
        return 0;
    }
    MemHandle h = heap().next++;
    // At least one byte, so that every live block has an address.
    heap().blocks[h].bytes.assign(bytes ? bytes : 1, std::byte{0});
    return h;
}

void* mem_lock(MemHandle h) {
    auto it = heap().blocks.find(h);
    if (it == heap().blocks.end()) {
        xvterrno = 3;
        return nullptr;
    }
    ++it->second.locks;
    return it->second.bytes.data();
}

bool mem_unlock(MemHandle h) {
    auto it = heap().blocks.find(h);
    if (it == heap().blocks.end() || it->second.locks == 0) {
        xvterrno = 3;
        return false;
    }
    --it->second.locks;
    return true;
}

bool mem_free(MemHandle h) {
    if (!heap().blocks.erase(h)) {
        xvterrno = 3;
        return false;
    }
    return true;
}

}  // namespace korvan
