// The line simulator: pacing at the line rate, latency, seeded faults and
// the end of the line, driven through socket pairs.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "line/line.h"
#include "platform_support.h"
#include "support/testenv.h"

namespace korvan::test {
namespace {

using line::LineOptions;
using line::make_socket_line;

// The library tests hold a simulated line in Ends, write into one end and check what comes out of
// the other, some of them also how long it took. The fault test uses through(), where closing end
// A after the last byte tells the reader at end B to stop. Large payloads are written from their
// own threads, because write_bytes blocks once the buffers are full and somebody must be reading
// meanwhile. The last test runs the korvan-line program through the shell.
Bytes pattern(size_t n, uint32_t salt = 0) {
    Bytes b(n);
    uint32_t x = 0x12345678u ^ salt;
    for (auto& v : b) {
        // The top byte is used because the low bits of a generator that wraps at 2^32 repeat after
        // very few steps.
        x = x * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

// Everything that reaches `fd` until the line closes it.
Bytes read_to_end(int fd, int timeout_ms) {
    Bytes all;
    for (;;) {
        Bytes part = read_bytes(fd, 65536, timeout_ms);
        // An empty part means the far side closed, a read failed or timeout_ms passed without a
        // byte, so a stalled line ends the loop too.
        if (part.empty()) return all;
        all.insert(all.end(), part.begin(), part.end());
    }
}

struct Ends {
    explicit Ends(const LineOptions& o) : line(make_socket_line(o)) {}
    ~Ends() {
        line.line.reset();
        if (line.a_fd >= 0) ::close(line.a_fd);
        if (line.b_fd >= 0) ::close(line.b_fd);
    }
    void close_a() {
        ::close(line.a_fd);
        // The -1 keeps the destructor from closing the same number twice, when it might already
        // belong to another descriptor.
        line.a_fd = -1;
    }
    line::SocketLine line;
};

// The line's pace, timed by the wall clock: these run alone (the suites
// named ...Timing run serially).
TEST(LineTiming, PacesEachDirectionAtTheLineRate) {
    LineOptions o;
    o.rate_bps = 115200;  // 11520 bytes a second
    Ends ends(o);
    // One second's worth in each direction, so the two would need about 2000 ms if they shared the
    // rate. The salts differ, so bytes returned to the wrong end would not compare equal.
    const Bytes ab = pattern(11520, 1), ba = pattern(11520, 2);
    const double t0 = now_ms();
    std::thread writer_a([&] { write_bytes(ends.line.a_fd, ab); });
    std::thread writer_b([&] { write_bytes(ends.line.b_fd, ba); });
    double at_b = 0, at_a = 0;
    Bytes got_b, got_a;
    // End B is read on its own thread so that the two arrival times are taken independently; got_b
    // and at_b are looked at after the join.
    std::thread reader_b([&] {
        got_b = read_bytes(ends.line.b_fd, ab.size(), 5000);
        at_b = now_ms() - t0;
    });
    got_a = read_bytes(ends.line.a_fd, ba.size(), 5000);
    at_a = now_ms() - t0;
    reader_b.join();
    writer_a.join();
    writer_b.join();
    EXPECT_EQ(got_b, ab);
    EXPECT_EQ(got_a, ba);
    // Both directions at once, each taking its own second.
    for (double elapsed : {at_a, at_b}) {
        EXPECT_GE(elapsed, 995.0);
        EXPECT_LE(elapsed, 1100.0);
    }
}

TEST(LineTest, ABurstAfterAPauseIsNotSentEarly) {
    LineOptions o;
    o.rate_bps = 9600;  // 960 bytes a second
    Ends ends(o);
    write_bytes(ends.line.a_fd, pattern(96));
    EXPECT_EQ(read_bytes(ends.line.b_fd, 96, 2000).size(), 96u);
    ::poll(nullptr, 0, 200);  // the line idles: no credit may build up
    // At 960 bytes a second the 200 ms pause would be worth 192 bytes, twice this burst. With such
    // credit it would arrive at once instead of after its own 100 ms.
    const double t0 = now_ms();
    write_bytes(ends.line.a_fd, pattern(96));
    EXPECT_EQ(read_bytes(ends.line.b_fd, 96, 2000).size(), 96u);
    EXPECT_GE(now_ms() - t0, 95.0);
}

TEST(LineTiming, LatencyDelaysEveryByte) {
    LineOptions o;
    o.latency_ms = 120;
    Ends ends(o);
    const double t0 = now_ms();
    write_bytes(ends.line.a_fd, {'x'});
    EXPECT_EQ(read_bytes(ends.line.b_fd, 1, 2000), Bytes{'x'});
    const double elapsed = now_ms() - t0;
    EXPECT_GE(elapsed, 119.0);
    EXPECT_LT(elapsed, 400.0);
}

TEST(LineTest, UnthrottledCarriesEverythingBothWays) {
    Ends ends(LineOptions{});
    const Bytes ab = pattern(3 << 20, 3), ba = pattern(1 << 20, 4);
    std::thread writer_a([&] { write_bytes(ends.line.a_fd, ab); });
    std::thread writer_b([&] { write_bytes(ends.line.b_fd, ba); });
    Bytes got_a;
    std::thread reader_a([&] { got_a = read_bytes(ends.line.a_fd, ba.size(), 10000); });
    const Bytes got_b = read_bytes(ends.line.b_fd, ab.size(), 10000);
    reader_a.join();
    writer_a.join();
    writer_b.join();
    EXPECT_TRUE(got_b == ab);
    EXPECT_TRUE(got_a == ba);
    const line::LineStats s = ends.line.line->stats();
    EXPECT_EQ(s.a_to_b.bytes_out, ab.size());
    EXPECT_EQ(s.b_to_a.bytes_in, ba.size());
}

TEST(LineTest, ClosingOneSideClosesTheOtherAfterDelivering) {
    Ends ends(LineOptions{});
    write_bytes(ends.line.a_fd, {'b', 'y', 'e'});
    ends.close_a();
    EXPECT_EQ(read_to_end(ends.line.b_fd, 3000), (Bytes{'b', 'y', 'e'}));
    // ended() may turn true a little after the reader has seen the close, so it is polled for up
    // to 300 times 10 ms.
    for (int i = 0; i < 300 && !ends.line.line->ended(); ++i) ::poll(nullptr, 0, 10);
    EXPECT_TRUE(ends.line.line->ended());
}

// Runs `sent` through a line with `o` and returns what arrived.
Bytes through(const LineOptions& o, const Bytes& sent, line::DirectionStats* stats = nullptr) {
    Ends ends(o);
    std::thread writer([&] {
        write_bytes(ends.line.a_fd, sent);
        ends.close_a();
    });
    Bytes got = read_to_end(ends.line.b_fd, 3000);
    // The join must come before the function returns: the writer changes a_fd, which the
    // destructor of Ends reads.
    writer.join();
    if (stats) {
        // Waiting for the end of the line lets the counters reach their final values before they
        // are copied.
        for (int i = 0; i < 300 && !ends.line.line->ended(); ++i) ::poll(nullptr, 0, 10);
        *stats = ends.line.line->stats().a_to_b;
    }
    return got;
}

// The XOR has a one wherever the two differ: 0x0F and 0x0B give 0x04, one bit apart.
int bits_apart(uint8_t a, uint8_t b) { return __builtin_popcount(static_cast<unsigned>(a ^ b)); }

TEST(LineTest, FaultsFollowTheSeedAndTheirKind) {
    Bytes sent(20000);
    // Neighbours differ by 7 modulo 251 (245 is followed by 1), so they are never equal; the
    // duplicate check below rests on that.
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>((i * 7) % 251);
    struct Case {
        const char* kind;
        double drop, flip, duplicate, burst;
    };
    constexpr Case cases[] = {
        {"drop", 0.01, 0, 0, 0},
        {"flip", 0, 0.01, 0, 0},
        {"duplicate", 0, 0, 0.01, 0},
        {"burst", 0, 0, 0, 0.002},
        {"all", 0.005, 0.005, 0.005, 0.001},
    };
    for (const Case& c : cases) {
        LineOptions o;
        o.seed = 42;
        o.drop = c.drop;
        o.flip = c.flip;
        o.duplicate = c.duplicate;
        o.burst = c.burst;
        o.burst_bytes = 5;
        line::DirectionStats s;
        const Bytes first = through(o, sent, &s);
        EXPECT_EQ(through(o, sent), first) << c.kind << ": the same seed must give the same faults";
        o.seed = 43;
        EXPECT_NE(through(o, sent), first) << c.kind << ": another seed, other faults";
        EXPECT_NE(first, sent) << c.kind;
        EXPECT_EQ(s.bytes_in, sent.size()) << c.kind;
        EXPECT_EQ(s.bytes_out, first.size()) << c.kind;
        // Flips and bursts change bytes in place; the length moves by drops and duplicates alone.
        // With 100 dropped and 90 duplicated, 20000 bytes become 19990.
        EXPECT_EQ(first.size(), sent.size() - s.dropped + s.duplicated) << c.kind;
        // Each counter must move exactly when its own rate is set, so one kind of fault is not
        // booked as another.
        EXPECT_EQ(s.dropped > 0, c.drop > 0) << c.kind;
        EXPECT_EQ(s.flipped > 0, c.flip > 0) << c.kind;
        EXPECT_EQ(s.duplicated > 0, c.duplicate > 0) << c.kind;
        EXPECT_EQ(s.bursts > 0, c.burst > 0) << c.kind;
        if (std::string(c.kind) == "flip") {
            size_t changed = 0;
            for (size_t i = 0; i < sent.size(); ++i) {
                if (first[i] == sent[i]) continue;
                ++changed;
                EXPECT_EQ(bits_apart(first[i], sent[i]), 1) << "byte " << i;
            }
            EXPECT_EQ(changed, s.flipped);
        }
        if (std::string(c.kind) == "duplicate") {
            // No two neighbours of `sent` are equal, so folding each run of
            // equal bytes undoes the doubling.
            Bytes folded;
            // For example 0, 7, 7, 14 folds back to 0, 7, 14.
            for (uint8_t b : first) {
                if (folded.empty() || folded.back() != b) folded.push_back(b);
            }
            EXPECT_EQ(folded, sent);
        }
    }
}

TEST(LineTest, ProgramJoinsTwoEndpoints) {
    TempDir dir;
    const std::string out = dir.file("out");
    const std::string cmd =
        bin_dir() + "/korvan-line --stats 'exec:printf hello' 'exec:cat > " + out + "' 2>" + dir.file("err");
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(out), "hello");
    EXPECT_NE(read_file(dir.file("err")).find("A to B: 5 bytes in, 5 out"), std::string::npos)
        << read_file(dir.file("err"));
    const std::string help = bin_dir() + "/korvan-line --help > " + dir.file("help");
    EXPECT_EQ(std::system(help.c_str()), 0);
    const std::string text = read_file(dir.file("help"));
    // The space after --burst matters: without it, the text of --burst-bytes would satisfy the
    // search.
    for (const char* option :
         {"--rate", "--latency", "--seed", "--drop", "--flip", "--dup", "--burst ", "--burst-bytes", "--stats"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    EXPECT_NE(std::system((bin_dir() + "/korvan-line --rate x a b 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace korvan::test
