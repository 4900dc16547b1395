// DOS file handles on host files, DOS paths mapped to host paths, and the
// translation of errno into DOS error codes and the critical-error flag.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/file_io.h"
#include "platform/keyboard.h"
#include "platform/text.h"

namespace korvan {

namespace {

constexpr int kFirstHandle = 5;  // 0-4 are the standard devices
constexpr int kMaxHandles = 64;

int lastError = kDosOk;

std::map<int, int>& handles() {
    static std::map<int, int> table;
    return table;
}

int newHandle(int fd) {
    int h = kFirstHandle;
    while (handles().count(h)) ++h;
    handles()[h] = fd;
    return h;
}

int fdOf(int handle) {
    auto it = handles().find(handle);
    return it == handles().end() ? -1 : it->second;
}

int openPath(std::string_view path, int flags, bool forCreate) {
    bool isNew = false;
    std::string host = dos_host_path(path, forCreate, &isNew);
    if (host.empty()) return 0;
    // A name the folder does not list is made afresh: never through a link
    // (a dangling one is not listed) or over anything already there.
    if (isNew) flags |= O_EXCL | O_NOFOLLOW;
    if (static_cast<int>(handles().size()) >= kMaxHandles) {
        dosimpl::set_last_error(kDosTooManyFiles);
        return 0;
    }
    int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        dosimpl::set_last_error(dosimpl::error_from_errno(errno));
        return 0;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        dosimpl::set_last_error(kDosAccessDenied);
        return 0;
    }
    dosimpl::set_last_error(kDosOk);
    return newHandle(fd);
}

}  // namespace

namespace dosimpl {

void set_last_error(int error) { lastError = error; }

void forget_handles() {
    for (auto& [handle, fd] : handles()) ::close(fd);
    handles().clear();
}

int error_from_errno(int err) {
    switch (err) {
    case 0: return kDosOk;
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return kDosAccessDenied;
    case EBADF: return kDosInvalidHandle;
    case ENOMEM: return kDosNoMemory;
    case EIO:
    case ENXIO:
    case ENOSPC:
    case EROFS:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
#ifdef EDQUOT
    case EDQUOT:
#endif
        // Where DOS would have asked "Abort, Retry, Fail?".
        crit_error_raise();
        return kDosGeneralFailure;
    default: return kDosAccessDenied;
    }
}

}  // namespace dosimpl

std::string dos_host_path(std::string_view path, bool for_create, bool* is_new) {
    dosimpl::ensure_init();
    if (is_new) *is_new = false;
    int drive = 0;
    std::vector<std::string> parts;
    if (!dosimpl::split_path(path, drive, parts)) {
        dosimpl::set_last_error(kDosPathNotFound);
        return {};
    }
    if (drive == 0) drive = dos_current_drive() + 1;
    std::string folder = dos_drive_root(drive);
    if (folder.empty()) {
        dosimpl::set_last_error(kDosInvalidDrive);
        return {};
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::string host = dosimpl::host_name_of(folder, parts[i]);
        if (host.empty()) {
            // Only a new file's own name may be missing, and only a valid
            // 8.3 name, so that no path can reach outside its drive.
            if (!(last && for_create && dos_valid_name(parts[i]))) {
                dosimpl::set_last_error(last ? kDosFileNotFound : kDosPathNotFound);
                return {};
            }
            host = ascii_upper(parts[i]);
            if (is_new) *is_new = true;
        }
        folder = dosimpl::join(folder, host);
    }
    dosimpl::set_last_error(kDosOk);
    return folder;
}

int dos_create(std::string_view path) { return openPath(path, O_RDWR | O_CREAT | O_TRUNC, true); }

int dos_open(std::string_view path, int access) {
    int flags = access == kDosRead ? O_RDONLY : access == kDosWrite ? O_WRONLY : O_RDWR;
    return openPath(path, flags, false);
}

int dos_close(int handle) {
    int fd = fdOf(handle);
    if (fd < 0) return kDosInvalidHandle;
    handles().erase(handle);
    if (::close(fd) != 0) return dosimpl::error_from_errno(errno);
    return kDosOk;
}

size_t dos_read(int handle, void* buffer, size_t count) {
    int fd = fdOf(handle);
    if (fd < 0) {
        dosimpl::set_last_error(kDosInvalidHandle);
        return 0;
    }
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            dosimpl::set_last_error(dosimpl::error_from_errno(errno));
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t dos_write(int handle, const void* buffer, size_t count) {
    int fd = fdOf(handle);
    if (fd < 0) {
        dosimpl::set_last_error(kDosInvalidHandle);
        return 0;
    }
    const size_t done = write_fully(fd, buffer, count);
    if (done < count) dosimpl::set_last_error(dosimpl::error_from_errno(errno));
    return done;
}

int dos_last_error() { return lastError; }

}  // namespace korvan
