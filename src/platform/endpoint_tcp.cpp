// tcp:HOST:PORT, a connection to an emulator's serial port or a
// korvan-line/korvan-peer listening on the network.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/endpoint_kinds.h"

namespace korvan {

namespace {

constexpr int kConnectTimeoutMs = 10000;

// Waits for a non-blocking connect; a signal (the user's break) ends it.
bool finish_connect(int fd, std::string& error) {
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, kConnectTimeoutMs);
    if (r == 0) {
        error = "no answer";
        return false;
    }
    if (r < 0) {
        error = errno_message("interrupted");
        return false;
    }
    int so_error = 0;
    socklen_t len = sizeof so_error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
    if (so_error != 0) {
        errno = so_error;
        error = errno_message("cannot connect");
        return false;
    }
    return true;
}

}  // namespace

// Small frames and single bytes (ENQ, ACK) must leave at once, so Nagle's
// delay is switched off.
void set_no_delay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::unique_ptr<Endpoint> open_tcp_endpoint(const std::string& host_port, std::string& error) {
    const std::string name = "tcp:" + host_port;
    std::string host, port;
    if (!split_host_port(host_port, host, port) || host.empty()) {
        error = name + ": expected tcp:HOST:PORT";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = name + ": " + ::gai_strerror(rc);
        return nullptr;
    }
    std::string last_error = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        UniqueFd fd(::socket(a->ai_family, a->ai_socktype, a->ai_protocol));
        if (!fd || !prepare_fd(fd.get())) {
            last_error = errno_message("socket");
            continue;
        }
        if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                last_error = errno_message("cannot connect");
                continue;
            }
            if (!finish_connect(fd.get(), last_error)) continue;
        }
        ::freeaddrinfo(found);
        set_no_delay(fd.get());
        return std::make_unique<FdEndpoint>(std::move(fd), name);
    }
    ::freeaddrinfo(found);
    error = name + ": " + last_error;
    return nullptr;
}

}  // namespace korvan
