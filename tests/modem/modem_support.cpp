// Bounded reads for the modem tests.
#include "modem_support.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

namespace korvan::modem::test {

namespace {

// Reads the monotonic clock, so a deadline built from it does not move when the wall clock is set;
// fractions of a millisecond are cut off.
long now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 1000L + ts.tv_nsec / 1000000L;
}

// The size test has to come first, or the subtraction would wrap around for a text shorter than
// the tail. An empty tail matches at once.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One read within what is left of `deadline`: 1 bytes, 0 nothing in time,
// -1 the end of the line.
int read_once(int fd, long deadline, std::string& out) {
    // Worked out afresh on each call, so many small reads share one deadline instead of each
    // starting a new wait.
    const long left = deadline - now_ms();
    if (left <= 0) return 0;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return 0;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // An interrupted read reports 1 with nothing appended, which sends the callers' loops round
    // again until the deadline.
    if (n < 0 && errno == EINTR) return 1;
    if (n <= 0) return -1;
    out.append(buf, static_cast<size_t>(n));
    return 1;
}

}  // namespace

void send_text(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // With MSG_NOSIGNAL a closed far end shows up as an error, and so as the exception below,
        // instead of a SIGPIPE that would end the test program. A short send is continued from
        // `done`.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("send failed");
        done += static_cast<size_t>(n);
    }
}

std::string read_until(int fd, const std::string& expected, int timeout_ms) {
    std::string got;
    const long deadline = now_ms() + timeout_ms;
    while (!ends_with(got, expected) && read_once(fd, deadline, got) > 0) {
    }
    return got;
}

std::string read_for(int fd, int ms) {
    std::string got;
    const long deadline = now_ms() + ms;
    while (read_once(fd, deadline, got) > 0) {
    }
    return got;
}

bool closes_within(int fd, int timeout_ms) {
    std::string ignored;
    const long deadline = now_ms() + timeout_ms;
    for (;;) {
        const int r = read_once(fd, deadline, ignored);
        if (r < 0) return true;
        if (r == 0) return false;
    }
}

void quiet_for(int ms) { ::poll(nullptr, 0, ms); }

}  // namespace korvan::modem::test
