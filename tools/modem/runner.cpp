// The modem's poll() loop: reads what the computer and the line send, feeds
// the machine, writes what it answers, and opens and closes the line's
// endpoints as the machine asks.
#include "modem/runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace korvan::modem {

namespace {

constexpr size_t kReadBytes = 4096;
// What waits for a slow reader before the other side is read no more, so
// that a computer that stops reading holds the line up instead of filling
// the modem's memory.
constexpr size_t kMaxWaitingBytes = 64 * 1024;

long now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 1000L + ts.tv_nsec / 1000000L;
}

bool would_block(ssize_t n) { return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR); }

bool nothing_yet(const ReadResult& r) { return r.status == ReadStatus::Nothing || r.status == ReadStatus::Interrupted; }

// Writes what the endpoint takes now; false when it has gone.
bool write_some_of(Endpoint& ep, std::string& pending) {
    while (!pending.empty()) {
        const ssize_t n = ep.write_some(reinterpret_cast<const uint8_t*>(pending.data()), pending.size());
        if (would_block(n)) return true;
        if (n <= 0) return false;
        pending.erase(0, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

ModemRunner::ModemRunner(std::unique_ptr<Endpoint> computer, RunnerSetup setup)
    : computer_(std::move(computer)), setup_(std::move(setup)), modem_(setup_.config, setup_.book) {
    if (::pipe(wake_) != 0) throw std::runtime_error("modem: cannot make its wake-up pipe");
    for (int fd : wake_) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (!setup_.line_listen.empty()) {
        std::string error;
        listener_ = open_endpoint(setup_.line_listen, 0, error);
        if (!listener_) throw std::runtime_error(error);
        // Listening again after a call takes the same port, also when
        // listen:0 chose it.
        line_address_ = listener_->describe();
        setup_.line_listen = line_address_;
    }
}

ModemRunner::~ModemRunner() {
    stop();
    for (int fd : wake_) ::close(fd);
}

void ModemRunner::start() {
    if (thread_.joinable() || ended_) return;
    thread_ = std::thread([this] { run(); });
}

void ModemRunner::request_stop() {
    const uint8_t one = 1;
    const ssize_t ignored = ::write(wake_[1], &one, 1);
    (void)ignored;
}

void ModemRunner::stop() {
    request_stop();
    if (thread_.joinable()) thread_.join();
}

void ModemRunner::note(const std::string& text) const {
    if (setup_.log) setup_.log(text);
}

void ModemRunner::drop_line() {
    if (line_) note("hung up " + line_->describe());
    line_.reset();
}

void ModemRunner::serve_requests(long now_ms) {
    while (const std::optional<LineRequest> r = modem_.take_request()) {
        if (*r == LineRequest::HangUp) {
            drop_line();
            to_line_.clear();
            continue;
        }
        std::string error;
        line_ = open_endpoint(modem_.call_endpoint(), 0, error);
        if (line_) {
            note("called " + line_->describe());
        } else {
            note("no call: " + error);
        }
        modem_.call_reached(line_ != nullptr, now_ms);
    }
}

void ModemRunner::collect_output() {
    to_computer_ += modem_.take_for_computer();
    std::string line = modem_.take_for_line();
    if (line_) to_line_ += line;
}

void ModemRunner::computer_gone(long now_ms) {
    modem_.computer_gone(now_ms);
    serve_requests(now_ms);
    drop_line();
    to_computer_.clear();
    to_line_.clear();
    computer_.reset();
    if (setup_.reopen_computer) computer_ = setup_.reopen_computer();
    if (!computer_) {
        ended_ = true;
        return;
    }
    dial_at_start(now_ms);
}

void ModemRunner::dial_at_start(long now_ms) {
    if (setup_.dial_at_start.empty()) return;
    if (!modem_.dial_now(setup_.dial_at_start, now_ms)) note("cannot dial " + setup_.dial_at_start);
}

void ModemRunner::flush(long now_ms) {
    if (computer_ && !write_some_of(*computer_, to_computer_)) computer_gone(now_ms);
    if (line_ && !write_some_of(*line_, to_line_)) {
        modem_.line_closed(now_ms);
        serve_requests(now_ms);
        drop_line();
    }
}

void ModemRunner::take_computer(long now_ms) {
    char buf[kReadBytes];
    const ReadResult r = computer_->read_some(reinterpret_cast<uint8_t*>(buf), sizeof buf);
    if (nothing_yet(r)) return;
    if (r.status != ReadStatus::Data) {
        computer_gone(now_ms);
        return;
    }
    modem_.from_computer(std::string_view(buf, r.bytes), now_ms);
}

void ModemRunner::take_line(long now_ms) {
    char buf[kReadBytes];
    const ReadResult r = line_->read_some(reinterpret_cast<uint8_t*>(buf), sizeof buf);
    if (nothing_yet(r)) return;
    if (r.status != ReadStatus::Data) {
        modem_.line_closed(now_ms);
        to_line_.clear();
        drop_line();
        return;
    }
    modem_.from_line(std::string_view(buf, r.bytes), now_ms);
}

// The listening endpoint takes its caller when first read; its descriptor
// then changes from the listening socket to the caller's.
void ModemRunner::take_caller(long now_ms) {
    const int listening_fd = listener_->fd();
    char buf[kReadBytes];
    const ReadResult r = listener_->read_some(reinterpret_cast<uint8_t*>(buf), sizeof buf);
    if (listener_->fd() == listening_fd) return;
    line_ = std::move(listener_);
    note("call from " + line_->describe());
    modem_.incoming_call(now_ms);
    if (r.status == ReadStatus::Data) modem_.from_line(std::string_view(buf, r.bytes), now_ms);
    if (r.status == ReadStatus::Ended) {
        modem_.line_closed(now_ms);
        drop_line();
    }
}

void ModemRunner::run() {
    if (computer_) dial_at_start(now_ms());
    while (!ended_) {
        long now = now_ms();
        modem_.tick(now);
        serve_requests(now);
        collect_output();
        flush(now);
        if (ended_) break;
        // Only an idle modem listens: a caller of a modem that is in a call
        // finds the line refusing, which its own modem reports as BUSY.
        if (line_ || !modem_.wants_caller()) {
            listener_.reset();
        } else if (!listener_ && !setup_.line_listen.empty()) {
            std::string error;
            listener_ = open_endpoint(setup_.line_listen, 0, error);
            if (!listener_) note("cannot listen for callers: " + error);
        }

        const bool room = to_computer_.size() < kMaxWaitingBytes && to_line_.size() < kMaxWaitingBytes;
        pollfd fds[4];
        nfds_t count = 0;
        fds[count++] = pollfd{wake_[0], POLLIN, 0};
        int computer_slot = -1, line_slot = -1, listener_slot = -1;
        if (computer_) {
            short events = room ? POLLIN : 0;
            if (!to_computer_.empty()) events |= POLLOUT;
            computer_slot = static_cast<int>(count);
            // A descriptor with nothing to wait for is left out, or its
            // hang-up would wake the loop again and again.
            fds[count++] = pollfd{events ? computer_->fd() : -1, events, 0};
        }
        if (line_) {
            short events = room ? POLLIN : 0;
            if (!to_line_.empty()) events |= POLLOUT;
            line_slot = static_cast<int>(count);
            fds[count++] = pollfd{events ? line_->fd() : -1, events, 0};
        }
        if (listener_) {
            listener_slot = static_cast<int>(count);
            fds[count++] = pollfd{listener_->fd(), POLLIN, 0};
        }
        const long deadline = modem_.next_deadline_ms();
        const int timeout = deadline < 0 ? -1 : static_cast<int>(std::clamp(deadline - now, 0L, 3600000L));
        if (::poll(fds, count, timeout) < 0) {
            if (errno == EINTR) continue;
            note("poll failed");
            break;
        }
        if (fds[0].revents & POLLIN) break;
        now = now_ms();
        // Time first: a byte that arrives when a deadline has passed comes
        // after it.
        modem_.tick(now);
        serve_requests(now);
        const auto readable = [&](int slot) {
            return slot >= 0 && (fds[slot].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        };
        if (readable(computer_slot) && computer_ && room) take_computer(now);
        if (readable(line_slot) && line_ && room) take_line(now);
        if (readable(listener_slot) && listener_) take_caller(now);
        serve_requests(now);
    }
    computer_.reset();
    listener_.reset();
    line_.reset();
    ended_ = true;
}

}  // namespace korvan::modem
