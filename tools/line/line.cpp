// The line simulator's engine: per direction, bytes read from the sending
// end get their faults, then a place in the line's schedule (a byte takes
// 10 bit times after the one before it, and cannot start before it was
// sent), and leave for the receiving end when the schedule says they have
// arrived. The schedule is absolute, so late wake-ups never add up to lag.
#include "line/line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>
#include <vector>

#include "platform/endpoint.h"

namespace korvan::line {

namespace {

constexpr size_t kReadBytes = 65536;
// What one direction holds before it stops reading and lets the sender's
// writes wait, as a UART's transmitter holds its writer.
constexpr size_t kMaxQueuedBytes = 256 * 1024;
constexpr double kNever = std::numeric_limits<double>::infinity();
// At high rates a byte is due every few tens of microseconds; waking for
// each would cost a core. Waking at most this often sends bytes in small
// groups, each still no earlier than its time (and the first and the last
// byte of what the sender wrote exactly at their time).
constexpr double kMinWakeMs = 0.5;

double now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// splitmix64: small, fast, and the same everywhere for a seed.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    uint64_t state_;
};

// Bytes in flight. Byte j of a segment has arrived at
// start_ms + (j + 1) * byte_ms + latency.
struct Segment {
    std::vector<uint8_t> bytes;
    size_t sent = 0;
    double start_ms = 0;
};

int wait_in_poll(pollfd* fds, nfds_t n, double timeout_ms) {
#ifdef __linux__
    if (timeout_ms == kNever) return ::ppoll(fds, n, nullptr, nullptr);
    const double ms = std::max(0.0, timeout_ms);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ms / 1000.0);
    ts.tv_nsec = static_cast<long>((ms - static_cast<double>(ts.tv_sec) * 1000.0) * 1e6);
    return ::ppoll(fds, n, &ts, nullptr);
#else
    if (timeout_ms == kNever) return ::poll(fds, n, -1);
    return ::poll(fds, n, static_cast<int>(std::ceil(std::max(0.0, timeout_ms))));
#endif
}

}  // namespace

struct Line::Direction {
    Direction(Endpoint* from_end, Endpoint* to_end, uint64_t seed, DirectionStats* counts)
        : from(from_end), to(to_end), rng(seed), stats(counts) {}
    Endpoint* from;
    Endpoint* to;
    Rng rng;
    DirectionStats* stats;
    int burst_left = 0;
    std::deque<Segment> queue;
    size_t queued = 0;
    double line_free_ms = 0;  // when the last scheduled byte has been sent
    bool input_ended = false;
    bool output_failed = false;
    bool output_blocked = false;
};

Line::Line(std::unique_ptr<Endpoint> a, std::unique_ptr<Endpoint> b, LineOptions options)
    : a_(std::move(a)), b_(std::move(b)), options_(options) {
    if (options_.burst_bytes < 1) options_.burst_bytes = 1;
    ab_ = std::make_unique<Direction>(a_.get(), b_.get(), options_.seed, &stats_.a_to_b);
    ba_ = std::make_unique<Direction>(b_.get(), a_.get(), options_.seed ^ 0x5A5A5A5A5A5A5A5AULL, &stats_.b_to_a);
    if (::pipe(wake_) != 0) throw std::runtime_error("line: cannot make its wake-up pipe");
    for (int fd : wake_) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

Line::~Line() {
    stop();
    for (int fd : wake_) ::close(fd);
}

void Line::start() {
    if (thread_.joinable() || ended_) return;
    thread_ = std::thread([this] { run(); });
}

void Line::request_stop() {
    const uint8_t one = 1;
    const ssize_t ignored = ::write(wake_[1], &one, 1);
    (void)ignored;
}

void Line::stop() {
    request_stop();
    if (thread_.joinable()) thread_.join();
}

bool Line::ended() const { return ended_.load(); }

LineStats Line::stats() const {
    std::lock_guard<std::mutex> lock(stats_mutex_);
    return stats_;
}

// Every byte draws its chances in the same order, so the faults depend on
// the seed and the byte's position only, never on how reads were cut.
void Line::take_input(Direction& dir, double now) {
    if (dir.input_ended || dir.queued >= kMaxQueuedBytes) return;
    std::vector<uint8_t> in(kReadBytes);
    const ReadResult r = dir.from->read_some(in.data(), in.size());
    if (r.status == ReadStatus::Nothing || r.status == ReadStatus::Interrupted) return;
    if (r.status != ReadStatus::Data) {
        dir.input_ended = true;
        return;
    }
    in.resize(r.bytes);
    const LineOptions& o = options_;
    const bool faults = o.drop > 0 || o.flip > 0 || o.duplicate > 0 || o.burst > 0 || dir.burst_left > 0;
    DirectionStats delta;
    delta.bytes_in = in.size();
    Segment seg;
    if (!faults) {
        seg.bytes = std::move(in);
    } else {
        seg.bytes.reserve(in.size() + in.size() / 8);
        for (uint8_t byte : in) {
            if (dir.burst_left > 0) {
                --dir.burst_left;
                seg.bytes.push_back(static_cast<uint8_t>(dir.rng.next()));
                continue;
            }
            if (dir.rng.uniform() < o.burst) {
                ++delta.bursts;
                dir.burst_left = o.burst_bytes - 1;
                seg.bytes.push_back(static_cast<uint8_t>(dir.rng.next()));
                continue;
            }
            if (dir.rng.uniform() < o.drop) {
                ++delta.dropped;
                continue;
            }
            if (dir.rng.uniform() < o.flip) {
                byte ^= static_cast<uint8_t>(1u << (dir.rng.next() % 8));
                ++delta.flipped;
            }
            seg.bytes.push_back(byte);
            if (dir.rng.uniform() < o.duplicate) {
                seg.bytes.push_back(byte);
                ++delta.duplicated;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(stats_mutex_);
        dir.stats->bytes_in += delta.bytes_in;
        dir.stats->dropped += delta.dropped;
        dir.stats->flipped += delta.flipped;
        dir.stats->duplicated += delta.duplicated;
        dir.stats->bursts += delta.bursts;
    }
    if (seg.bytes.empty()) return;
    const double byte_ms = o.rate_bps > 0 ? 10000.0 / static_cast<double>(o.rate_bps) : 0.0;
    seg.start_ms = std::max(dir.line_free_ms, now);
    dir.line_free_ms = seg.start_ms + static_cast<double>(seg.bytes.size()) * byte_ms;
    dir.queued += seg.bytes.size();
    dir.queue.push_back(std::move(seg));
}

void Line::deliver(Direction& dir, double now) {
    const double byte_ms = options_.rate_bps > 0 ? 10000.0 / static_cast<double>(options_.rate_bps) : 0.0;
    dir.output_blocked = false;
    uint64_t delivered = 0;
    while (!dir.queue.empty() && !dir.output_failed) {
        Segment& seg = dir.queue.front();
        const double elapsed = now - static_cast<double>(options_.latency_ms) - seg.start_ms;
        size_t due = seg.bytes.size();
        if (byte_ms > 0) {
            // A millionth of a byte's time absorbs rounding in the schedule.
            const double arrived = std::floor(elapsed / byte_ms + 1e-6);
            due = arrived <= 0 ? 0 : std::min(seg.bytes.size(), static_cast<size_t>(arrived));
        } else if (elapsed < 0) {
            due = 0;
        }
        if (due <= seg.sent) break;
        const ssize_t n = dir.to->write_some(seg.bytes.data() + seg.sent, due - seg.sent);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            dir.output_blocked = true;
            break;
        }
        if (n <= 0) {
            dir.output_failed = true;
            break;
        }
        seg.sent += static_cast<size_t>(n);
        dir.queued -= static_cast<size_t>(n);
        delivered += static_cast<uint64_t>(n);
        if (seg.sent < due) {
            dir.output_blocked = true;
            break;
        }
        if (seg.sent == seg.bytes.size()) dir.queue.pop_front();
    }
    if (delivered) {
        std::lock_guard<std::mutex> lock(stats_mutex_);
        dir.stats->bytes_out += delivered;
    }
}

double Line::next_due_ms(const Direction& dir) const {
    if (dir.queue.empty() || dir.output_blocked) return kNever;
    const double byte_ms = options_.rate_bps > 0 ? 10000.0 / static_cast<double>(options_.rate_bps) : 0.0;
    const Segment& seg = dir.queue.front();
    return seg.start_ms + static_cast<double>(seg.sent + 1) * byte_ms + static_cast<double>(options_.latency_ms);
}

// How long until the direction next has a byte to deliver. The first byte
// of what the sender wrote and its last go at their time exactly: the far
// end waits on them (a frame's start after a turn of the line, its end
// before the answer), and a line that held them back would add a delay of
// its own to every turn. Between them the line wakes at most every
// kMinWakeMs.
double Line::wake_after_ms(const Direction& dir, double now) const {
    const double first = next_due_ms(dir);
    if (first == kNever) return kNever;
    const Segment& seg = dir.queue.front();
    if (seg.sent == 0) return std::max(first - now, 0.0);
    const double byte_ms = options_.rate_bps > 0 ? 10000.0 / static_cast<double>(options_.rate_bps) : 0.0;
    const double last =
        seg.start_ms + static_cast<double>(seg.bytes.size()) * byte_ms + static_cast<double>(options_.latency_ms);
    return std::max(first, std::min(now + kMinWakeMs, last)) - now;
}

// One round for a direction; false when it has finished the line: its
// sender closed and everything it sent has been delivered, or its receiver
// has gone.
bool Line::pump(Direction& dir, double now) {
    deliver(dir, now);
    if (dir.output_failed) return false;
    return !(dir.input_ended && dir.queue.empty());
}

void Line::run() {
    Direction* dirs[2] = {ab_.get(), ba_.get()};
    bool stopping = false;
    while (!stopping) {
        double now = now_ms();
        bool alive = true;
        for (Direction* dir : dirs) alive = pump(*dir, now) && alive;
        if (!alive) break;

        pollfd fds[5];
        nfds_t n = 0;
        fds[n++] = pollfd{wake_[0], POLLIN, 0};
        int in_slot[2] = {-1, -1};
        double timeout = kNever;
        for (int i = 0; i < 2; ++i) {
            Direction& dir = *dirs[i];
            if (!dir.input_ended && dir.queued < kMaxQueuedBytes) {
                in_slot[i] = static_cast<int>(n);
                fds[n++] = pollfd{dir.from->fd(), POLLIN, 0};
            }
            if (dir.output_blocked) fds[n++] = pollfd{dir.to->fd(), POLLOUT, 0};
            timeout = std::min(timeout, wake_after_ms(dir, now));
        }
        if (wait_in_poll(fds, n, timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) stopping = true;
        now = now_ms();
        for (int i = 0; i < 2; ++i) {
            if (in_slot[i] >= 0 && fds[in_slot[i]].revents) take_input(*dirs[i], now);
        }
    }
    a_.reset();
    b_.reset();
    ended_ = true;
}

SocketLine make_socket_line(const LineOptions& options, bool start) {
    int pa[2], pb[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pa) != 0) throw std::runtime_error("line: socketpair failed");
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pb) != 0) {
        ::close(pa[0]);
        ::close(pa[1]);
        throw std::runtime_error("line: socketpair failed");
    }
    std::string error;
    std::unique_ptr<Endpoint> a = open_endpoint("fd:" + std::to_string(pa[1]), 0, error);
    std::unique_ptr<Endpoint> b = open_endpoint("fd:" + std::to_string(pb[1]), 0, error);
    if (!a || !b) throw std::runtime_error("line: " + error);
    SocketLine out;
    out.line = std::make_unique<Line>(std::move(a), std::move(b), options);
    out.a_fd = pa[0];
    out.b_fd = pb[0];
    if (start) out.line->start();
    return out;
}

}  // namespace korvan::line
