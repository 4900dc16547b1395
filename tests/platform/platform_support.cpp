// Helpers shared by the platform tests.
#include "platform_support.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace korvan::test {

// Connects a driver port to a test descriptor through the environment, and moves whole buffers
// over descriptors whose calls may transfer less than asked; now_ms() supplies the clock for the
// read deadline.
void set_com_fd(int port, int fd) {
    ::setenv(("KXCOM" + std::to_string(port)).c_str(), ("fd:" + std::to_string(fd)).c_str(), 1);
}

void write_bytes(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE. Descriptors that
        // are not sockets fall back to write().
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("write failed");
        done += static_cast<size_t>(n);
    }
}

Bytes read_bytes(int fd, size_t count, int timeout_ms) {
    Bytes out;
    const double deadline = now_ms() + timeout_ms;
    while (out.size() < count) {
        const double left = deadline - now_ms();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // The +1 rounds up: with 0.4 ms left, a timeout of 0 would spin.
        if (::poll(&p, 1, static_cast<int>(left) + 1) <= 0) continue;
        uint8_t buf[4096];
        // Bytes beyond count stay in the descriptor for the next call.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

double now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace korvan::test
