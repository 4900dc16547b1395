// Bounded reading of local files, descriptor by descriptor, so that a device
// such as /dev/zero or a file that grows while read cannot exhaust memory.
#include "bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace korvan::peer {
namespace {

constexpr size_t kChunkBytes = 65536;

ReadOutcome read_up_to(int fd, uint64_t limit, std::string& bytes) {
    bytes.clear();
    char chunk[kChunkBytes];
    for (;;) {
        // One byte past the bound is enough to tell that the file passes it.
        const uint64_t want = std::min<uint64_t>(limit - bytes.size(), sizeof chunk - 1) + 1;
        const ssize_t n = ::read(fd, chunk, static_cast<size_t>(want));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadOutcome::CannotRead;
        if (n == 0) return ReadOutcome::Read;
        bytes.append(chunk, static_cast<size_t>(n));
        if (bytes.size() > limit) {
            bytes.clear();
            return ReadOutcome::TooLarge;
        }
    }
}

}  // namespace

ReadOutcome read_bounded_file(const std::string& path, uint64_t limit, bool regular_only, std::string& bytes) {
    bytes.clear();
    if (path == "-") return regular_only ? ReadOutcome::NotRegular : read_up_to(STDIN_FILENO, limit, bytes);
    // Non-blocking only when a pipe is to be refused anyway: opening one
    // for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
    if (fd < 0) return ReadOutcome::CannotRead;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) return ReadOutcome::CannotRead;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return ReadOutcome::CannotRead;
    }
    if (regular_only) {
        if (!S_ISREG(st.st_mode)) return ReadOutcome::NotRegular;
        if (static_cast<uint64_t>(st.st_size) > limit) return ReadOutcome::TooLarge;
    }
    return read_up_to(fd, limit, bytes);
}

}  // namespace korvan::peer
