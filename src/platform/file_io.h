// POSIX descriptors as the program holds them: an owned descriptor closed
// with its owner, a write that goes on until everything is out, and the
// absolute form of a name in the working directory.
#pragma once

#include <cstddef>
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

// `name` beside the working directory as an absolute path, so that a later
// change of directory cannot move the file; `name` itself when the working
// directory cannot be had.
std::string absolute_path(const std::string& name);

}  // namespace korvan
