// The owned descriptor, the write that finishes, and absolute names.
#include "platform/file_io.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

namespace korvan {

// Thin wrappers over POSIX calls that close an owned descriptor, carry a write through partial
// results, and prefix a name with the working directory.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

size_t write_fully(int fd, const void* data, size_t len) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < len) {
        const ssize_t n = ::write(fd, bytes + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 leaves errno unset, so the caller would otherwise read a
            // stale code.
            if (n == 0) errno = ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

std::string absolute_path(const std::string& name) {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return name;
    std::string dir = cwd;
    // In the root directory "/" already ends in a slash, so "a" becomes "/a"; from "/tmp" it
    // becomes "/tmp/a".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + name;
}

}  // namespace korvan
