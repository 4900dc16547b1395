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
    const AddressList found = find_stream_addresses(host.c_str(), port, 0, name, error);
    if (!found) return nullptr;
    std::string last_error = "no address";
    for (const addrinfo* a = found.get(); a; a = a->ai_next) {
        UniqueFd fd = open_stream_socket(*a, last_error);
        if (!fd) continue;
        if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                last_error = errno_message("cannot connect");
                continue;
            }
            if (!finish_connect(fd.get(), last_error)) continue;
        }
        set_no_delay(fd.get());
        return std::make_unique<FdEndpoint>(std::move(fd), name);
    }
    error = name + ": " + last_error;
    return nullptr;
}

}  // namespace korvan
