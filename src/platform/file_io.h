// POSIX descriptors as the program holds them: an owned descriptor closed
// with its owner, a write that goes on until everything is out, a file
// written beside the one it replaces and renamed over it, and the absolute
// form of a name in the working directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvan {

// A file descriptor closed when its owner goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held, then holds `fd`.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Writes `len` bytes to a blocking descriptor, going on after a partial
// write and after a call a signal interrupted. Returns how many went out:
// fewer than `len` only on a failure, errno then saying why (ENOSPC when
// the descriptor took nothing without an error).
size_t write_fully(int fd, const void* data, size_t len);
inline bool write_fully(int fd, std::string_view data) {
    return write_fully(fd, data.data(), data.size()) == data.size();
}

// A new file written under a temporary name in the folder of the file it is
// to replace, taking that file's place only in keep(), once it is whole and
// on the disk: a reader sees the old file or the new one, never half of one,
// and a failure, a full disk or a crash leaves the old one as it was. One
// that is not kept is removed with its owner. The temporary's name starts
// with "._", which neither a DOS listing (a leading dot) nor a Macintosh
// volume of the peer (AppleDouble files) shows.
class BesideFile {
public:
    // What keep() may put the file in the place of.
    enum class Over {
        kAnything,     // whatever has the name, or nothing
        kNothing,      // nothing: what took the name meanwhile stays
        kRegularFile,  // the regular file of the name, whose permission bits it takes
    };

    BesideFile() = default;
    BesideFile(BesideFile&& other) noexcept;
    BesideFile& operator=(BesideFile&& other) noexcept;
    BesideFile(const BesideFile&) = delete;
    BesideFile& operator=(const BesideFile&) = delete;
    ~BesideFile() { discard(); }

    // Makes the temporary for the file `name` of the folder `folder` (held
    // from now on), created with `mode` less the umask. 0 or errno.
    int create(UniqueFd folder, std::string name, mode_t mode);
    // The same for the file at `path`, whose folder it opens.
    int create(const std::string& path, mode_t mode);

    int fd() const { return fd_.get(); }
    explicit operator bool() const { return static_cast<bool>(fd_); }

    // Puts the file on the disk, gives it the permission bits `mode` when
    // given (with kRegularFile those of the file replaced, never a set-id
    // bit), closes it and renames it over its target as `over` allows. 0 or
    // the errno of the first failure (EACCES for a target that is not the
    // regular file kRegularFile wants, EEXIST for one kNothing finds); the
    // temporary is gone either way.
    int keep(Over over, std::optional<mode_t> mode = std::nullopt);
    // Removes the temporary; the target stays as it was.
    void discard();

private:
    UniqueFd folder_;
    UniqueFd fd_;
    std::string temporary_;  // its name in folder_ while it is written
    std::string target_;
};

// Writes `contents` as the file at `path` through a BesideFile that replaces
// whatever has the name and ends with the permission bits `mode`, whatever
// the umask (the file is only ever its owner's until then). 0 or the errno
// of the first failure.
int replace_file(const std::string& path, std::string_view contents, mode_t mode);

// Removes the temporaries of BesideFile in `folder` (a descriptor, or a
// path) whose program no longer runs: what a store cut by a crash, a
// kill -9 or a power cut left. A temporary of a running program stays.
void remove_stale_temporaries(int folder);
void remove_stale_temporaries(const std::string& folder);

// `name` beside the working directory as an absolute path, so that a later
// change of directory cannot move the file; `name` itself when the working
// directory cannot be had.
std::string absolute_path(const std::string& name);

}  // namespace korvan
