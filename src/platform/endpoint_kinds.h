// Private to the endpoint files: the descriptor-backed endpoint most kinds
// build on, the address lookup of the socket kinds, and one opener per
// endpoint kind.
#pragma once

#include <netdb.h>

#include <memory>
#include <string>

#include "platform/endpoint.h"
#include "platform/file_io.h"

namespace korvan {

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

// The addresses getaddrinfo found, freed with their owner.
struct AddressListFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

// The stream socket addresses of `host` (nullptr: any) and `port`, looked up
// with the getaddrinfo `flags`; none on failure, with `error` "name: why".
AddressList find_stream_addresses(const char* host, const std::string& port, int flags, const std::string& name,
                                  std::string& error);
// A socket, non-blocking and close-on-exec, for one of those addresses;
// none on failure, with `error` saying why.
UniqueFd open_stream_socket(const addrinfo& address, std::string& error);

// Splits "HOST:PORT" (HOST may be "[v6]" or empty) into its parts.
bool split_host_port(const std::string& text, std::string& host, std::string& port);

std::unique_ptr<Endpoint> open_fd_endpoint(const std::string& number, std::string& error);
std::unique_ptr<Endpoint> open_device_endpoint(const std::string& path, int rate_bps, LineOptions options,
                                               std::string& error);
std::unique_ptr<Endpoint> open_tcp_endpoint(const std::string& host_port, std::string& error);
std::unique_ptr<Endpoint> open_listen_endpoint(const std::string& where, std::string& error);
// Lets the listening socket kept between ports go.
void listen_endpoint_reset();
std::unique_ptr<Endpoint> open_pty_endpoint(std::string& error);
std::unique_ptr<Endpoint> open_exec_endpoint(const std::string& command, std::string& error);

}  // namespace korvan
