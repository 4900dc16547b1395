// DOS file handles on host files, DOS paths mapped to host paths, and the
// translation of errno into DOS error codes and the critical-error flag.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// An open file. One made by dos_create_beside is written beside its target
// and takes the target's place only in dos_keep; closed any other way it is
// removed.
struct OpenFile {
    UniqueFd fd;
    BesideFile beside;   // beside files only, in the real folder of the target
    bool fresh = false;  // no file of the target's name was there
};

// The open files of the run and the error of the last call.
struct OpenFiles {
    std::map<int, OpenFile> handles;
    int lastError = kDosOk;
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
OpenFiles files;

std::map<int, OpenFile>& handles() { return files.handles; }

int newHandle(OpenFile file) {
    int h = kFirstHandle;
    while (handles().count(h)) ++h;
    handles()[h] = std::move(file);
    return h;
}

int fdOf(int handle) {
    auto it = handles().find(handle);
    if (it == handles().end()) return -1;
    return it->second.beside ? it->second.beside.fd() : it->second.fd.get();
}

int fail(int error) {
    dosimpl::set_last_error(error);
    return 0;
}

int failErrno(int err) { return fail(dosimpl::error_from_errno(err)); }

// A DOS path taken apart on its drive: the folder of its last component,
// the host name that component stands for, and what it is.
struct Resolved {
    dosimpl::Place folder;
    std::string name;  // the host name; for a new file its DOS name
    bool fresh = false;
    dosimpl::HostItem item;
    dosimpl::Place place() const { return name.empty() ? folder : folder.below(name); }
};

// True when a new file named `dos` would meet a host file of `place`: one
// with the same name in another case, or one the DOS name already stands
// for (the alias of a file that is not listed).
// `scan` is the folder as the lookup of the name has just read it, or a
// scan not done yet.
bool collides(const dosimpl::Place& place, const std::string& dos, dosimpl::FolderScan& scan) {
    if (!scan.done && dosimpl::scan_folder(place, scan.items, &scan.every) != kDosOk) return true;
    for (const std::string& host : scan.every)
        if (ascii_iequal(host, dos)) return true;
    for (const dosimpl::HostItem& item : scan.items)
        if (item.dos_name == dos) return true;
    return false;
}

// Resolves a DOS path through what the listings show; a name that stands
// for a hidden or system file, or a folder a listing leaves out, resolves
// to nothing. With `forCreate` the last component may be a new valid 8.3
// name that meets no host file. 0 or a DOS error code.
int resolve(std::string_view path, bool forCreate, Resolved& out) {
    dosimpl::ensure_init();
    int drive = 0;
    std::vector<std::string> parts;
    if (!dosimpl::split_path(path, drive, parts)) return kDosPathNotFound;
    if (drive == 0) drive = dos_current_drive() + 1;
    std::string root = dos_drive_root(drive);
    if (root.empty()) return kDosInvalidDrive;
    out = Resolved{};
    out.folder = dosimpl::Place{root, ""};
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        dosimpl::HostItem item;
        dosimpl::FolderScan scan;
        bool found =
            dosimpl::item_of(out.folder, parts[i], item, last && forCreate ? &scan : nullptr) && item.reachable();
        if (found && !last && !item.directory) return kDosPathNotFound;
        if (!found) {
            // Only a new file's own name may be missing, and only a valid
            // 8.3 name that no host file of the folder already answers to.
            if (!last) return kDosPathNotFound;
            if (!forCreate) return kDosFileNotFound;
            const std::string dos = ascii_upper(parts[i]);
            if (!dos_valid_name(parts[i])) return kDosPathNotFound;
            if (collides(out.folder, dos, scan)) return kDosAccessDenied;
            out.name = dos;
            out.fresh = true;
            return kDosOk;
        }
        if (last) {
            out.name = item.host_name;
            out.item = item;
        } else {
            out.folder = out.folder.below(item.host_name);
        }
    }
    if (parts.empty()) out.item.directory = true;
    return kDosOk;
}

// An existing file may be written only when a listing shows it writable:
// DOS refuses to create over a read-only file, for root as well.
int writableTarget(const Resolved& r) {
    if (r.fresh) return kDosOk;
    if (r.item.directory || (r.item.attributes & kAttrReadOnly)) return kDosAccessDenied;
    return kDosOk;
}

int openPath(std::string_view path, int flags, bool forCreate) {
    Resolved r;
    if (int error = resolve(path, forCreate, r); error != kDosOk) return fail(error);
    if (forCreate)
        if (int error = writableTarget(r); error != kDosOk) return fail(error);
    // A name the folder does not list is made afresh: never through a link
    // (a dangling one is not listed) or over anything already there.
    if (r.fresh) flags |= O_EXCL | O_NOFOLLOW;
    if (static_cast<int>(handles().size()) >= kMaxHandles) return fail(kDosTooManyFiles);
    UniqueFd fd(dosimpl::open_beneath(r.folder.root, r.place().rel, flags, 0666));
    if (!fd) return failErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(kDosAccessDenied);
    dosimpl::set_last_error(kDosOk);
    OpenFile file;
    file.fd = std::move(fd);
    return newHandle(std::move(file));
}

}  // namespace

namespace dosimpl {

void set_last_error(int error) { files.lastError = error; }

void forget_handles() {
    files = OpenFiles{};  // a file written beside its target goes with its handle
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
    case EFBIG:  // past the file-size limit: a disk full for this program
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

int resolve_folder(std::string_view path, Place& place) {
    Resolved r;
    if (int error = resolve(path, false, r); error != kDosOk) return error;
    if (!r.item.directory) return kDosPathNotFound;
    place = r.place();
    return kDosOk;
}

}  // namespace dosimpl

std::string dos_host_path(std::string_view path, bool for_create, bool* is_new) {
    if (is_new) *is_new = false;
    Resolved r;
    if (int error = resolve(path, for_create, r); error != kDosOk) {
        dosimpl::set_last_error(error);
        return {};
    }
    if (is_new) *is_new = r.fresh;
    dosimpl::set_last_error(kDosOk);
    return r.place().path();
}

int dos_create(std::string_view path) { return openPath(path, O_RDWR | O_CREAT | O_TRUNC, true); }

int dos_create_beside(std::string_view path) {
    Resolved r;
    if (int error = resolve(path, true, r); error != kDosOk) return fail(error);
    if (int error = writableTarget(r); error != kDosOk) return fail(error);
    if (static_cast<int>(handles().size()) >= kMaxHandles) return fail(kDosTooManyFiles);
    OpenFile file;
    file.fresh = r.fresh;
    // A listed link is written through: the received file takes the place
    // of the file the link leads to, in that file's own folder.
    UniqueFd folder;
    std::string target;
    if (int err = dosimpl::locate_beneath(r.folder.root, r.place().rel, !r.fresh, folder, target); err != 0)
        return failErrno(err);
    if (target.empty()) return fail(kDosAccessDenied);
    if (int err = file.beside.create(std::move(folder), std::move(target), 0666); err != 0) return failErrno(err);
    dosimpl::set_last_error(kDosOk);
    return newHandle(std::move(file));
}

int dos_keep(int handle) {
    auto it = handles().find(handle);
    if (it == handles().end()) return kDosInvalidHandle;
    OpenFile file = std::move(it->second);
    handles().erase(it);
    if (!file.beside) return kDosInvalidHandle;
    // The file it replaces keeps its permissions, so that a private file
    // stays private; never a set-id bit, for data from the line. One that
    // is no longer the file that was listed, or a new name taken meanwhile,
    // is not replaced.
    int err = file.beside.keep(file.fresh ? BesideFile::Over::kNothing : BesideFile::Over::kRegularFile);
    if (err == EEXIST) err = EACCES;
    const int error = dosimpl::error_from_errno(err);
    dosimpl::set_last_error(error);
    return error;
}

int dos_open(std::string_view path, int access) {
    int flags = access == kDosRead ? O_RDONLY : access == kDosWrite ? O_WRONLY : O_RDWR;
    return openPath(path, flags, false);
}

int dos_close(int handle) {
    auto it = handles().find(handle);
    if (it == handles().end()) return kDosInvalidHandle;
    OpenFile file = std::move(it->second);
    handles().erase(it);
    if (file.beside) {
        file.beside.discard();
        return kDosOk;
    }
    if (::close(file.fd.release()) != 0) return dosimpl::error_from_errno(errno);
    return kDosOk;
}

DosWriteResult dos_write_private_file(const std::string& path, std::string_view contents) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {kDosAccessDenied, {}};
    const int err = replace_file(path, contents, S_IRUSR | S_IWUSR);
    if (err == 0) return {};
    return {dosimpl::error_from_errno(err), std::strerror(err)};
}

int dos_rewind(int handle) {
    const int fd = fdOf(handle);
    if (fd < 0) return kDosInvalidHandle;
    if (::lseek(fd, 0, SEEK_SET) != 0) return dosimpl::error_from_errno(errno);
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

int dos_last_error() { return files.lastError; }

}  // namespace korvan
