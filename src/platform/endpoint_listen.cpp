// listen:PORT or listen:HOST:PORT: waits for one caller (on loopback unless
// a host is given). The caller is accepted lazily: until one connects, fd()
// is the listening socket, which poll() reports readable when a caller
// arrives, so the driver's ordinary waits (host mode waiting for ENQ) also
// wait for the caller. Until then the line behaves like a cable with nobody
// at the far end: reads find nothing and written bytes are lost.
// listen:0 takes a free port; describe() names the one chosen.
// While a caller is connected the port is busy: the listening socket is
// closed and further callers are refused. When the port is closed after a
// caller, the endpoint listens again at once on the same address and keeps
// that socket for the next open of the same listen:, so that a caller who
// connects and leaves at once never leaves the port closed for the next:
// callers who come in between wait in its queue.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/endpoint_kinds.h"

namespace korvan {

namespace {

// True unless the socket is bound to a loopback address.
bool bound_beyond_loopback(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return true;
    if (addr.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
        return (ntohl(in.sin_addr.s_addr) >> 24) != 127;
    }
    if (addr.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
        if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) return false;
        return !(IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) && in6.sin6_addr.s6_addr[12] == 127);
    }
    return addr.ss_family != AF_UNIX;
}

std::string describe_address(const sockaddr_storage& addr) {
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    const std::string h = host;
    return (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + port;
}

// The listening socket of the run while no port has it open, under the
// name it was opened by.
struct KeptListener {
    UniqueFd fd;
    std::string name;     // as in listen:NAME
    std::string address;  // what it is bound to
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
KeptListener keptListener;

class ListenEndpoint : public Endpoint {
public:
    ListenEndpoint(UniqueFd listener, std::string name, std::string where)
        : listener_(std::move(listener)),
          network_(bound_beyond_loopback(listener_.get())),
          name_(std::move(name)),
          where_(std::move(where)) {}
    ~ListenEndpoint() override {
        if (!listener_) listener_ = listen_again();
        if (listener_ && !keptListener.fd) keptListener = {std::move(listener_), name_, where_};
    }
    ListenEndpoint(const ListenEndpoint&) = delete;
    ListenEndpoint& operator=(const ListenEndpoint&) = delete;

    int fd() const override { return conn_ ? conn_->fd() : listener_.get(); }

    ReadResult read_some(uint8_t* buf, size_t len) override {
        if (!accept_caller()) return {ReadStatus::Nothing};
        return conn_->read_some(buf, len);
    }

    ssize_t write_some(const uint8_t* buf, size_t len) override {
        if (!accept_caller()) return static_cast<ssize_t>(len);
        return conn_->write_some(buf, len);
    }

    std::string describe() const override {
        std::string text = "listen:" + where_;
        if (conn_) text += " (caller " + caller_ + ")";
        return text;
    }

    bool caller_connected() const override { return conn_ != nullptr; }
    bool listens() const override { return true; }
    bool reachable_from_network() const override { return network_; }

private:
    // True once a caller is connected. Only one is taken: the listening
    // socket closes then, and later callers are refused.
    bool accept_caller() {
        if (conn_) return true;
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        UniqueFd fd(::accept(listener_.get(), reinterpret_cast<sockaddr*>(&from), &len));
        if (!fd || !prepare_fd(fd.get())) return false;
        if (from.ss_family != AF_UNIX) set_no_delay(fd.get());
        caller_ = describe_address(from);
        conn_ = std::make_unique<FdEndpoint>(std::move(fd), "listen:" + where_);
        bound_len_ = sizeof bound_;
        if (::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&bound_), &bound_len_) != 0) bound_len_ = 0;
        listener_.reset();
        return true;
    }

    // A new listening socket on the address the closed one had; none when
    // it cannot be had (the next open then listens as a first one does).
    UniqueFd listen_again() const {
        if (bound_len_ == 0) return UniqueFd();
        UniqueFd fd(::socket(bound_.ss_family, SOCK_STREAM, 0));
        if (!fd || !prepare_fd(fd.get())) return UniqueFd();
        int one = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&bound_), bound_len_) != 0 || ::listen(fd.get(), 1) != 0)
            return UniqueFd();
        return fd;
    }

    UniqueFd listener_;
    bool network_;
    sockaddr_storage bound_{};
    socklen_t bound_len_ = 0;  // of the listening socket a caller was taken from
    std::unique_ptr<FdEndpoint> conn_;
    std::string name_;
    std::string where_;
    std::string caller_;
};

}  // namespace

void listen_endpoint_reset() { keptListener = KeptListener{}; }

void endpoint_release_listener() { listen_endpoint_reset(); }

std::unique_ptr<Endpoint> open_listen_endpoint(const std::string& where, std::string& error) {
    if (keptListener.fd) {
        KeptListener kept = std::move(keptListener);
        keptListener = KeptListener{};
        if (kept.name == where) return std::make_unique<ListenEndpoint>(std::move(kept.fd), where, kept.address);
    }
    std::string host = "127.0.0.1";
    std::string port = where;
    if (where.find(':') != std::string::npos && !split_host_port(where, host, port)) {
        error = "listen:" + where + ": expected listen:PORT or listen:HOST:PORT";
        return nullptr;
    }
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535) {
        error = "listen:" + where + ": expected listen:PORT or listen:HOST:PORT";
        return nullptr;
    }
    const AddressList found = find_stream_addresses(host.empty() ? nullptr : host.c_str(), port,
                                                    AI_PASSIVE | AI_NUMERICSERV, "listen:" + where, error);
    if (!found) return nullptr;
    std::string last_error = "no address";
    for (const addrinfo* a = found.get(); a; a = a->ai_next) {
        UniqueFd fd = open_stream_socket(*a, last_error);
        if (!fd) continue;
        int one = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.get(), 1) != 0) {
            last_error = errno_message("cannot listen");
            continue;
        }
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &len);
        return std::make_unique<ListenEndpoint>(std::move(fd), where, describe_address(bound));
    }
    error = "listen:" + where + ": " + last_error;
    return nullptr;
}

}  // namespace korvan
