// Private to the endpoint files: an owned descriptor, the descriptor-backed
// endpoint most kinds build on, and one opener per endpoint kind.
#pragma once

#include <memory>
#include <string>

#include "platform/endpoint.h"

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
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// An endpoint that is one descriptor. Writes to a socket use MSG_NOSIGNAL so
// that a closed peer gives EPIPE even where SIGPIPE is not ignored.
class FdEndpoint : public Endpoint {
public:
    FdEndpoint(UniqueFd fd, std::string name);
    int fd() const override { return fd_.get(); }
    ssize_t write_some(const uint8_t* buf, size_t len) override;
    std::string describe() const override { return name_; }

protected:
    UniqueFd fd_;
    std::string name_;
    bool is_socket_ = false;
};

// Puts the descriptor into non-blocking, close-on-exec mode; false (with
// errno) when it cannot.
bool prepare_fd(int fd);
// "what: strerror(errno)".
std::string errno_message(const std::string& what);

// Switches off Nagle's delay on a TCP socket.
void set_no_delay(int fd);

// Splits "HOST:PORT" (HOST may be "[v6]" or empty) into its parts.
bool split_host_port(const std::string& text, std::string& host, std::string& port);

std::unique_ptr<Endpoint> open_fd_endpoint(const std::string& number, std::string& error);
std::unique_ptr<Endpoint> open_device_endpoint(const std::string& path, int rate_bps, std::string& error);
std::unique_ptr<Endpoint> open_tcp_endpoint(const std::string& host_port, std::string& error);
std::unique_ptr<Endpoint> open_listen_endpoint(const std::string& where, std::string& error);
std::unique_ptr<Endpoint> open_pty_endpoint(std::string& error);
std::unique_ptr<Endpoint> open_exec_endpoint(const std::string& command, std::string& error);

}  // namespace korvan
