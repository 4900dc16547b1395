// The owned descriptor, the write that finishes, the file written beside
// its target, and absolute names.
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <utility>

namespace korvan {

namespace {

// A folder is opened only to name the place of the files in it.
#ifdef O_PATH
constexpr int kFolderOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

constexpr unsigned kTemporaryTries = 16;

// The temporary's name carries the process id, so that one a crashed run
// left behind can be told from one a running program is writing.
constexpr char kTemporaryPrefix[] = "._.korvan-";
constexpr size_t kTemporaryHexDigits = 8;

std::string temporaryName(std::random_device& random) {
    char name[48];
    std::snprintf(name, sizeof name, "%s%d-%08x", kTemporaryPrefix, static_cast<int>(::getpid()),
                  static_cast<unsigned>(random()));
    return name;
}

// The process id in a temporary's name, or 0 when it is not one.
long temporaryOwner(std::string_view name) {
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    if (name.compare(0, prefix, kTemporaryPrefix) != 0) return 0;
    const size_t dash = name.find('-', prefix);
    if (dash == prefix || dash == std::string_view::npos || name.size() != dash + 1 + kTemporaryHexDigits) return 0;
    long pid = 0;
    for (size_t i = prefix; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > INT_MAX / 10) return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    for (size_t i = dash + 1; i < name.size(); ++i) {
        if (std::isxdigit(static_cast<unsigned char>(name[i])) == 0) return 0;
    }
    return pid;
}

bool processGone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Puts `from` in place of `to` in `folder` only where nothing has that name.
// 0 or errno.
int moveIntoNothing(int folder, const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(SYS_renameat2)
    if (::syscall(SYS_renameat2, folder, from.c_str(), folder, to.c_str(), 1 /* RENAME_NOREPLACE */) == 0) return 0;
    if (errno != ENOSYS && errno != EINVAL) return errno;
#endif
    // A hard link never replaces anything either.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
}

// Puts `from` in place of `to` in `folder`, whatever has that name. 0 or errno.
int moveOver(int folder, const std::string& from, const std::string& to) {
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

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

BesideFile::BesideFile(BesideFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      fd_(std::move(other.fd_)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::exchange(other.target_, {})) {}

BesideFile& BesideFile::operator=(BesideFile&& other) noexcept {
    if (this != &other) {
        discard();
        folder_ = std::move(other.folder_);
        fd_ = std::move(other.fd_);
        temporary_ = std::exchange(other.temporary_, {});
        target_ = std::exchange(other.target_, {});
    }
    return *this;
}

void remove_stale_temporaries(int folder) {
    UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return;
    DIR* dir = ::fdopendir(listing.get());
    if (!dir) return;
    (void)listing.release();  // the stream owns it now
    while (const dirent* e = ::readdir(dir)) {
        if (!processGone(temporaryOwner(e->d_name))) continue;
        struct stat st {};
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(folder, e->d_name, 0);
    }
    ::closedir(dir);
}

void remove_stale_temporaries(const std::string& folder) {
    UniqueFd opened(::open(folder.c_str(), kFolderOpen));
    if (opened) remove_stale_temporaries(opened.get());
}

int BesideFile::create(UniqueFd folder, std::string name, mode_t mode) {
    discard();
    folder_ = std::move(folder);
    target_ = std::move(name);
    if (target_.empty()) return EINVAL;
    // A receive into a folder first clears what crashed runs left in it.
    remove_stale_temporaries(folder_.get());
    std::random_device random;
    int err = EEXIST;
    for (unsigned attempt = 0; attempt < kTemporaryTries && err == EEXIST; ++attempt) {
        std::string temporary = temporaryName(random);
        // Readable too, so that a received file can be read back before it
        // takes its target's place.
        fd_.reset(::openat(folder_.get(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd_) {
            temporary_ = std::move(temporary);
            return 0;
        }
        err = errno;
    }
    return err;
}

int BesideFile::create(const std::string& path, mode_t mode) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    UniqueFd opened(::open(folder.c_str(), kFolderOpen));
    if (!opened) return errno;
    return create(std::move(opened), slash == std::string::npos ? path : path.substr(slash + 1), mode);
}

int BesideFile::keep(Over over, std::optional<mode_t> mode) {
    if (!fd_ || temporary_.empty()) return EBADF;
    // On the disk before it replaces anything: a crash then leaves the old file.
    int err = ::fsync(fd_.get()) == 0 ? 0 : errno;
    if (err == 0 && over == Over::kRegularFile) {
        // The file it replaces keeps its permissions, so that a private file
        // stays private.
        struct stat old {};
        if (::fstatat(folder_.get(), target_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
            mode = old.st_mode & 0777;
        else err = EACCES;
    }
    if (err == 0 && mode && ::fchmod(fd_.get(), *mode) != 0) err = errno;
    if (::close(fd_.release()) != 0 && err == 0) err = errno;
    if (err == 0)
        err = over == Over::kNothing ? moveIntoNothing(folder_.get(), temporary_, target_)
                                     : moveOver(folder_.get(), temporary_, target_);
    if (err == 0) temporary_.clear();
    discard();
    return err;
}

void BesideFile::discard() {
    fd_.reset();
    if (folder_ && !temporary_.empty()) ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    temporary_.clear();
    target_.clear();
    folder_.reset();
}

int replace_file(const std::string& path, std::string_view contents, mode_t mode) {
    BesideFile file;
    if (const int err = file.create(path, S_IRUSR | S_IWUSR); err != 0) return err;
    if (!write_fully(file.fd(), contents)) return errno;
    return file.keep(BesideFile::Over::kAnything, mode);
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
