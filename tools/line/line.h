// The line simulator: a null-modem cable between two endpoints with a line
// rate (10 bits a byte, each direction on its own), a latency, and seeded
// faults per byte. It runs in a thread of its own, driven by poll(), and
// the same seed gives the same faults for the same bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/endpoint.h"

namespace korvan::line {

struct LineOptions {
    long rate_bps = 0;   // 0: as fast as the endpoints go
    int latency_ms = 0;  // added to every byte's arrival
    uint64_t seed = 1;
    // Chances per byte.
    double drop = 0;       // the byte is lost
    double flip = 0;       // one of its bits, chosen at random, is inverted
    double duplicate = 0;  // it arrives twice
    double burst = 0;      // noise: it and the burst_bytes - 1 after it become random bytes
    int burst_bytes = 8;
};

struct DirectionStats {
    uint64_t bytes_in = 0;   // taken from the sending end
    uint64_t bytes_out = 0;  // delivered to the receiving end
    uint64_t dropped = 0;
    uint64_t flipped = 0;
    uint64_t duplicated = 0;
    uint64_t bursts = 0;
};

struct LineStats {
    DirectionStats a_to_b;
    DirectionStats b_to_a;
};

class Line {
public:
    Line(std::unique_ptr<Endpoint> a, std::unique_ptr<Endpoint> b, LineOptions options);
    ~Line();  // stops the line and closes both endpoints
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Runs the line in its own thread.
    void start();
    // Ends the line (from any thread, or a signal handler through
    // request_stop) and waits for its thread.
    void stop();
    // Async-signal-safe: asks the line to end.
    void request_stop();
    // Runs the line in the calling thread until one side closes or a stop
    // is requested; both endpoints are closed then.
    void run();
    // True once the line has ended.
    bool ended() const;
    LineStats stats() const;

private:
    struct Direction;
    bool pump(Direction& dir, double now_ms);
    void take_input(Direction& dir, double now_ms);
    void deliver(Direction& dir, double now_ms);
    double next_due_ms(const Direction& dir) const;
    double wake_after_ms(const Direction& dir, double now_ms) const;

    std::unique_ptr<Endpoint> a_, b_;
    LineOptions options_;
    std::unique_ptr<Direction> ab_, ba_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex stats_mutex_;
    LineStats stats_;
    std::atomic<bool> ended_{false};
};

// A line between two socket pairs, for tests and benchmarks: the line holds
// one end of each pair, and `a_fd` and `b_fd` are the other ends (KXCOM1=fd:N
// on one side, the peer on the other). The line is already running; the
// caller owns both descriptors (an fd: endpoint given one takes it over).
struct SocketLine {
    std::unique_ptr<Line> line;
    int a_fd = -1;
    int b_fd = -1;
};
// `start` false: the line's thread is started later (line->start()), so
// that a test may fork its programs while it has no thread but its own.
SocketLine make_socket_line(const LineOptions& options, bool start = true);

}  // namespace korvan::line
