// Opening an endpoint by its name, the address lookup of the socket kinds,
// and the byte moving every kind shares.
#include "platform/endpoint.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/endpoint_kinds.h"
#include "platform/keyboard.h"

namespace korvan {

namespace {

// Turns an endpoint name into an open object by its prefix or form, and pushes bytes through it
// whatever its kind. open_endpoint picks the opener; the socket helpers supply parsed ports,
// resolved addresses and non-blocking descriptors. Failures there come back as a null or empty
// result plus text in `error`. Writing goes through the virtual-style pair fd() and write_some:
// write_within retries partial writes and polls when the descriptor is full, so it relies on
// non-blocking mode to keep its time limit.
bool starts_with(const std::string& text, const char* prefix, std::string& rest) {
    const size_t n = std::strlen(prefix);
    if (text.compare(0, n, prefix) != 0) return false;
    rest = text.substr(n);
    return true;
}

}  // namespace

ReadResult read_result(ssize_t n) {
    if (n > 0) return {ReadStatus::Data, static_cast<size_t>(n)};
    if (n == 0) return {ReadStatus::Ended};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadStatus::Nothing};
    if (errno == EINTR) return {ReadStatus::Interrupted};
    return {ReadStatus::Failed};
}

ReadResult Endpoint::read_some(uint8_t* buf, size_t len) { return read_result(::read(fd(), buf, len)); }

ssize_t Endpoint::write_some(const uint8_t* buf, size_t len) { return ::write(fd(), buf, len); }

FdEndpoint::FdEndpoint(UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {
    // The member is queried because the parameter has been moved from. If fstat fails, the
    // endpoint falls back to plain write.
    struct stat st {};
    is_socket_ = ::fstat(fd_.get(), &st) == 0 && S_ISSOCK(st.st_mode);
}

ssize_t FdEndpoint::write_some(const uint8_t* buf, size_t len) {
    // On a socket whose peer has closed, a plain write would raise SIGPIPE and by default end the
    // process; with this flag it fails with EPIPE, which write_within reports as Gone.
    if (is_socket_) return ::send(fd_.get(), buf, len, MSG_NOSIGNAL);
    return ::write(fd_.get(), buf, len);
}

// Each flag set is read first and extended, so flags already present survive. Close-on-exec keeps
// the descriptor out of programs started later.
bool prepare_fd(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
    const int fdflags = ::fcntl(fd, F_GETFD);
    return fdflags >= 0 && ::fcntl(fd, F_SETFD, fdflags | FD_CLOEXEC) == 0;
}

// Call it straight after the failing call, before anything else can change errno.
std::string errno_message(const std::string& what) { return what + ": " + std::strerror(errno); }

AddressList find_stream_addresses(const char* host, const std::string& port, int flags, const std::string& name,
                                  std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host, port.c_str(), &hints, &found); rc != 0) {
        error = name + ": " + ::gai_strerror(rc);
        return nullptr;
    }
    if (!found) error = name + ": no address";
    return AddressList(found);
}

UniqueFd open_stream_socket(const addrinfo& address, std::string& error) {
    UniqueFd fd(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    if (!fd || !prepare_fd(fd.get())) {
        error = errno_message("socket");
        return UniqueFd();
    }
    return fd;
}

// Brackets let an IPv6 host hold colons: "[::1]:80" gives host "::1" and port "80", while a bare
// "::1:80" is refused. An empty host passes, as in ":80". The outputs may be altered even when the
// result is false.
bool split_host_port(const std::string& text, std::string& host, std::string& port) {
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string::npos) return false;
    }
    // At most five digits also keeps stoi from overflowing.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stoi(port) <= 65535;
}

std::unique_ptr<Endpoint> open_endpoint(const std::string& where, int rate_bps, std::string& error,
                                        LineOptions options) {
    error.clear();
    std::string rest;
    if (where.empty()) {
        error = "no endpoint named";
        return nullptr;
    }
    if (starts_with(where, "fd:", rest)) return open_fd_endpoint(rest, error);
    if (starts_with(where, "tcp:", rest)) return open_tcp_endpoint(rest, error);
    if (starts_with(where, "listen:", rest)) return open_listen_endpoint(rest, error);
    if (starts_with(where, "exec:", rest)) return open_exec_endpoint(rest, error);
    if (where == "pty") return open_pty_endpoint(error);
    if (where[0] == '/') return open_device_endpoint(where, rate_bps, options, error);
    error = "unknown endpoint \"" + where +
            "\" (expected a device path, tcp:HOST:PORT, listen:[HOST:]PORT, pty, exec:COMMAND or fd:N)";
    return nullptr;
}

// `written` is valid for every result, so a caller can tell how much went out. With stall_ms 600
// and a full descriptor the waits are 250, 250 and 100 ms, then one last write is tried before
// Stalled. Zero gives up at the first full write; a negative value waits without limit.
WriteResult write_within(Endpoint& ep, const uint8_t* buf, size_t len, size_t& written, int stall_ms) {
    written = 0;
    int stalled_ms = 0;
    while (written < len) {
        const ssize_t n = ep.write_some(buf + written, len - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            // Any progress restarts the allowance, so it bounds a silence and not the whole
            // transfer.
            stalled_ms = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            if (break_pending()) return WriteResult::Interrupted;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return WriteResult::Gone;
        if (stall_ms >= 0 && stalled_ms >= stall_ms) return WriteResult::Stalled;
        constexpr int kSliceMs = 250;
        // Short slices apply even without a limit, so the loop regularly wakes and tries the write
        // again.
        const int wait_ms = stall_ms < 0 ? kSliceMs : std::min(kSliceMs, stall_ms - stalled_ms);
        pollfd p{ep.fd(), POLLOUT, 0};
        const int r = ::poll(&p, 1, wait_ms);
        if (r < 0 && errno == EINTR) {
            if (break_pending()) return WriteResult::Interrupted;
            continue;
        }
        if (r == 0) stalled_ms += wait_ms;
        if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) return WriteResult::Gone;
    }
    return WriteResult::Done;
}

// False covers both Gone and Interrupted, and the partial count is dropped. An empty buffer
// succeeds without a write.
bool write_all(Endpoint& ep, const uint8_t* buf, size_t len) {
    size_t written = 0;
    return write_within(ep, buf, len, written, -1) == WriteResult::Done;
}

}  // namespace korvan
