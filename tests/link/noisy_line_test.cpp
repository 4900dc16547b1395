// Blocks cross a line that loses and corrupts bytes (korvan-line with a fixed
// seed) and arrive intact, in order, exactly once, in both directions.
#include <gtest/gtest.h>

#include <random>

#include "line/line.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "support/link_fixture.h"

namespace korvan::test {
namespace {

constexpr int kBlocks = 40;

// Block i of a run: text of a length that varies from empty to 1 KiB. Text,
// because a lost STX in front of a raw ENQ data byte would rightly read as
// the peer restarting the session.
Bytes blockData(int i) {
    std::mt19937 rng(static_cast<unsigned>(1000 + i));
    Bytes d(rng() % 1025);
    for (auto& b : d) b = static_cast<uint8_t>(' ' + rng() % 95);
    return d;
}

int receiveAll(int blocks) {
    Bytes buf(1025);
    for (int i = 0; i < blocks; ++i) {
        int length = 1024;
        if (blkrecv(buf.data(), length, 1) != 'D') return 10;
        if (Bytes(buf.begin(), buf.begin() + length) != blockData(i)) return 11;
    }
    return 0;
}

void sendAll(int blocks) {
    for (int i = 0; i < blocks; ++i) {
        const Bytes d = blockData(i);
        blksend('D', d.data(), d.size());
    }
}

TEST(NoisyLine, BlocksArriveIntactThroughDropsAndFlips) {
    line::LineOptions opt;
    opt.seed = 20261222;
    // An additive 8-bit check misses two flips that cancel out, so flips are
    // kept rare enough that no frame is expected to carry two of them.
    opt.drop = 0.0003;
    opt.flip = 0.0001;
    auto sl = line::make_socket_line(opt);

    const int child = runChild(sl.b_fd, [] {
        ::setenv("KXTICKMS", "0.5", 1);
        clock_reset();
        const int rc = receiveAll(kBlocks);
        if (rc) return rc;
        sendAll(kBlocks);
        return 0;
    });
    openPortOn(sl.a_fd);
    ::setenv("KXTICKMS", "0.5", 1);
    clock_reset();
    sendAll(kBlocks);
    EXPECT_EQ(receiveAll(kBlocks), 0);
    com_close();
    EXPECT_EQ(waitChild(child), 0);

    const auto st = sl.line->stats();
    const uint64_t faults = st.a_to_b.dropped + st.a_to_b.flipped + st.b_to_a.dropped + st.b_to_a.flipped;
    EXPECT_GT(faults, 5u) << "the line must actually have damaged something";
    EXPECT_GT(theLink.blockStats.send_retries + theLink.blockStats.recv_failures, 0);
}

// On a slow line a long block takes longer to send than the wait for its
// acknowledgement: the wait begins when the frame has left, so the block
// goes through once. The wait (200 ticks of 5 ms) outlasts any stall of a
// busy machine, and the frame still takes twice as long to send.
TEST(SlowLine, ALongBlockIsNotTimedOutWhileItIsSent) {
    line::LineOptions opt;
    opt.rate_bps = 4800;  // 1000 bytes take about two seconds; the wait is one
    auto sl = line::make_socket_line(opt);
    constexpr int kSpeed4800 = 4;
    constexpr const char* kTickMs = "5";
    const Bytes data(1000, 'z');
    const int child = runChild(
        sl.b_fd,
        [&] {
            ::setenv("KXTICKMS", kTickMs, 1);
            clock_reset();
            Bytes buf(1001);
            for (int i = 0; i < 2; ++i) {
                int length = 1000;
                if (blkrecv(buf.data(), length, 1) != 'D' || length != 1000) return 10;
            }
            return theLink.blockStats.duplicates == 0 ? 0 : 11;
        },
        kSpeed4800);
    openPortOn(sl.a_fd, kSpeed4800);
    ::setenv("KXTICKMS", kTickMs, 1);
    clock_reset();
    for (int i = 0; i < 2; ++i) blksend('D', data.data(), data.size());
    EXPECT_EQ(theLink.blockStats.send_retries, 0);
    com_close();
    EXPECT_EQ(waitChild(child), 0) << "the far end got each block once";
}

}  // namespace
}  // namespace korvan::test
