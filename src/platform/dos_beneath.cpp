// Opening beneath a drive's folder: every open, create and folder change of
// the DOS services is resolved here, so that neither a name nor a link ever
// leads outside the drive. The kernel's openat2 does it where it exists; a
// walk of one component at a time, each opened without following links,
// does it everywhere else.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

#ifdef __linux__
#include <linux/openat2.h>
#endif

#include "platform/dos_internal.h"
#include "platform/format.h"

namespace korvan::dosimpl {

namespace {

constexpr int kMaxLinks = 40;  // as many as the kernel follows in one lookup
constexpr int kBusyRetries = 8;

// How opens are resolved beneath a folder. What the kernel can do is asked
// once and holds for the process; the walk is a test's choice. dos_reset
// leaves both as they are: a test sets the walk around it.
struct Resolution {
    // 0 not asked yet, 1 the kernel resolves beneath, 2 it cannot.
    std::atomic<int> kernel{0};
    std::atomic<bool> walk{false};
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
Resolution resolution;

std::deque<std::string> componentsOf(std::string_view path) {
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

int openRoot(const std::string& root) { return ::open(root.c_str(), kPathOnly | O_DIRECTORY | O_CLOEXEC); }

std::string linkText(int folder, const std::string& name) {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    return std::string(buffer.data(), static_cast<size_t>(n));
}

// The part of the absolute `path` below `top`, or false when it is not
// inside it.
bool below(const std::string& top, const std::string& path, std::string& rest) {
    if (top == "/") {
        rest = path.substr(1);
        return true;
    }
    if (path.compare(0, top.size(), top) != 0) return false;
    if (path.size() > top.size() && path[top.size()] != '/') return false;
    rest = path.size() > top.size() ? path.substr(top.size() + 1) : std::string();
    return true;
}

std::string realRoot(const std::string& root) {
    char* resolved = ::realpath(root.c_str(), nullptr);
    if (!resolved) return {};
    std::string real(resolved);
    std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    return real;
}

// Turns an absolute link target that names a place in the drive (by the
// drive's folder as configured or as it really is) into one below it.
bool insideRoot(const std::string& root, std::string& target) {
    std::string rest;
    if (below(root, target, rest)) {
        target = rest.empty() ? std::string(".") : rest;
        return true;
    }
    const std::string real = realRoot(root);
    if (real.empty() || !below(real, target, rest)) return false;
    target = rest.empty() ? std::string(".") : rest;
    return true;
}

#ifdef __linux__
// -1 with errno ENOSYS when the kernel has no openat2.
int kernelOpen(const std::string& root, std::string_view rel, int flags, mode_t mode) {
    UniqueFd top(openRoot(root));
    if (!top) return -1;
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    // Beneath "/" nothing is outside: absolute links then resolve as usual.
    how.resolve = RESOLVE_NO_MAGICLINKS | (root == "/" ? RESOLVE_IN_ROOT : RESOLVE_BENEATH);
    const std::string path = rel.empty() ? std::string(".") : std::string(rel);
    for (int attempt = 0;; ++attempt) {
        long fd = ::syscall(SYS_openat2, top.get(), path.c_str(), &how, sizeof how);
        // The kernel asks for another try when a rename raced the lookup.
        if (fd < 0 && errno == EAGAIN && attempt < kBusyRetries) continue;
        return static_cast<int>(fd);
    }
}
#endif

int walkOpen(const std::string& root, std::string_view rel, int flags, mode_t mode) {
    UniqueFd folder;
    std::string name;
    if (int err = locate_beneath(root, rel, (flags & O_NOFOLLOW) == 0, folder, name); err != 0) {
        errno = err;
        return -1;
    }
    if (name.empty()) return ::openat(folder.get(), ".", (flags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC);
    return ::openat(folder.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace

void set_beneath_walk(bool walk) { resolution.walk = walk; }

bool beneath_by_kernel() {
#ifdef __linux__
    if (resolution.walk) return false;
    if (resolution.kernel == 0) {
        UniqueFd probe(kernelOpen("/", "", kPathOnly | O_DIRECTORY, 0));
        int expected = 0;
        resolution.kernel.compare_exchange_strong(expected, probe || errno != ENOSYS ? 1 : 2);
    }
    return resolution.kernel == 1;
#else
    return false;
#endif
}

int locate_beneath(const std::string& root, std::string_view rel, bool follow_last, UniqueFd& folder,
                   std::string& name) {
    const bool top = root == "/";
    UniqueFd rootFd(openRoot(root));
    if (!rootFd) return errno;
    // The real folders of the way so far, so that ".." of a link's target
    // goes back the way the walk came.
    std::vector<UniqueFd> way;
    auto current = [&] { return way.empty() ? rootFd.get() : way.back().get(); };
    std::deque<std::string> pending = componentsOf(rel);
    int links = 0;
    name.clear();
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (way.empty()) {
                if (top) continue;
                return EXDEV;
            }
            way.pop_back();
            continue;
        }
        const bool last = pending.empty();
        struct stat st {};
        if (::fstatat(current(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // A last component that does not exist yet may be created.
            if (errno == ENOENT && last) {
                name = part;
                break;
            }
            return errno;
        }
        if (S_ISLNK(st.st_mode) && (!last || follow_last)) {
            if (++links > kMaxLinks) return ELOOP;
            std::string target = linkText(current(), part);
            if (target.empty()) return ENOENT;
            if (target[0] == '/') {
                // An absolute link may still lead to a place in the drive.
                if (!top && !insideRoot(root, target)) return EXDEV;
                way.clear();
            }
            std::deque<std::string> more = componentsOf(target);
            pending.insert(pending.begin(), more.begin(), more.end());
            continue;
        }
        if (last) {
            name = part;
            break;
        }
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        // Opened without following: a link put there since the stat fails.
        int fd = ::openat(current(), part.c_str(), kPathOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno;
        way.emplace_back(fd);
    }
    if (way.empty()) folder = std::move(rootFd);
    else folder = std::move(way.back());
    return 0;
}

int open_beneath(const std::string& root, std::string_view rel, int flags, mode_t mode) {
#ifdef __linux__
    if (beneath_by_kernel()) {
        int fd = kernelOpen(root, rel, flags, mode);
        if (fd >= 0) return fd;
        // The kernel takes no absolute link beneath a folder; the walk
        // follows one that names a place inside the drive.
        if (errno == EXDEV) return walkOpen(root, rel, flags, mode);
        if (errno != ENOSYS) return fd;
        resolution.kernel = 2;
    }
#endif
    return walkOpen(root, rel, flags, mode);
}

bool path_below_root(const std::string& root, int fd, std::string& rel) {
    rel.clear();
    std::string real;
#ifdef __linux__
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = ::readlink(strprintf("/proc/self/fd/%d", fd).c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0) return false;
    real.assign(buffer.data(), static_cast<size_t>(n));
#elif defined(F_GETPATH)
    std::vector<char> buffer(PATH_MAX + 1);
    if (::fcntl(fd, F_GETPATH, buffer.data()) != 0) return false;
    real = buffer.data();
#else
    (void)fd;
    return false;
#endif
    if (root == "/") {
        rel = real.substr(1);
        return real[0] == '/';
    }
    const std::string top = realRoot(root);
    return !top.empty() && below(top, real, rel);
}

}  // namespace korvan::dosimpl
