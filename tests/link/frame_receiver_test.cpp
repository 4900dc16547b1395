// The frame receiver fed bytes and ticks directly, with no line and no real
// waits: frames and their checks, escapes, attempts and tries, the answer
// waits, the discard of a crossing block and the quiet spell, each time-out
// at its exact tick. Frames come from the tests' own encoder.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <vector>

#include "link/frame_receiver.h"
#include "support/wire.h"

namespace korvan {

void PrintTo(FrameReceiver::Event e, std::ostream* os) {
    static constexpr const char* kNames[] = {
        "None",  "NoStart", "Restart",  "Unheard", "Delivered",  "Duplicate", "Rejected",      "TooLong", "TimedOut",
        "Acked", "Naked",   "Crossing", "Reacked", "Unanswered", "Synced",    "EnqUnanswered", "Quiet",
    };
    const auto i = static_cast<size_t>(e);
    *os << (i < std::size(kNames) ? kNames[i] : "?");
}

}  // namespace korvan

namespace korvan::test {
namespace {

using Event = FrameReceiver::Event;
using Answer = FrameReceiver::Answer;
using Events = std::vector<Event>;

using Counter = uint16_t BlockStats::*;
using Counters = std::vector<Counter>;

// Statistics with each of `counted` at 1.
BlockStats bumped(const Counters& counted) {
    BlockStats s{};
    for (const Counter c : counted) ++(s.*c);
    return s;
}

// Every counter, in the order of the statistics report.
std::array<int, 11> counters(const BlockStats& s) {
    return {s.blocks_sent, s.naks_received, s.send_retries, s.blocks_requested, s.naks_sent, s.recv_failures,
            s.len_errors,  s.seq_errors,    s.bcc_errors,   s.duplicates,       s.discarded};
}

// Feeds bytes one at a time at `now_ticks`; the events they make, each
// counted into `stats`.
Events addAll(FrameReceiver& rx, const Bytes& bytes, uint32_t now_ticks, BlockStats& stats) {
    Events out;
    for (uint8_t b : bytes) {
        if (const Event e = rx.add(b, now_ticks); e != Event::None) {
            rx.count(e, stats);
            out.push_back(e);
        }
    }
    return out;
}

Events addAll(FrameReceiver& rx, const Bytes& bytes, uint32_t now_ticks = 0) {
    BlockStats unused{};
    return addAll(rx, bytes, now_ticks, unused);
}

// The same through feed(), a span at a time: each call stops at its event.
Events feedAll(FrameReceiver& rx, const Bytes& bytes, uint32_t now_ticks, BlockStats& stats) {
    Events out;
    std::span<const uint8_t> left(bytes);
    while (!left.empty()) {
        const FrameReceiver::Fed fed = rx.feed(left, now_ticks);
        EXPECT_GT(fed.bytes, 0u);
        EXPECT_LE(fed.bytes, left.size());
        if (fed.bytes == 0 || fed.bytes > left.size()) break;
        left = left.subspan(fed.bytes);
        if (fed.event == Event::None) {
            EXPECT_TRUE(left.empty()) << "feed() stops early only at an event";
            break;
        }
        rx.count(fed.event, stats);
        out.push_back(fed.event);
    }
    return out;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bytes that run through every value.
Bytes ramp(size_t n) {
    Bytes d(n);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i * 7);
    return d;
}

constexpr uint16_t kLast = '7';  // the last block delivered: "0" is expected next

TEST(FrameReceiver, BlocksAndWhatTheyDraw) {
    const Bytes d = bytesOf("data");
    const Bytes escaped{STX, ETX, ACK, NAK, ESC, ENQ, 'x'};
    Bytes badCheck300 = encodeFrame('0', 'A', Bytes(300, 'k'));
    badCheck300.back() ^= 0x55;
    // ESC followed by ETX: the byte 0x22 (any byte may follow ESC).
    const Bytes escEtx{STX, '0', 2, 'A', ESC, ETX, ETX, static_cast<uint8_t>('0' + 2 + 'A' + 0x22)};
    struct Case {
        const char* what;
        Bytes line;
        int maximum;
        Events events;
        Answer answer;         // to the last event
        Counters counted;      // by all of them, once each
        Bytes delivered = {};  // when the last event is Delivered
    };
    using S = BlockStats;
    constexpr Event kDelivered = Event::Delivered, kRejected = Event::Rejected, kNoStart = Event::NoStart;
    // clang-format off
    const Case cases[] = {
        {"a good frame", encodeFrame('0', 'A', d), 16, {kDelivered}, Answer::Ack, {}, d},
        {"escaped bytes, and ENQ raw", encodeFrame('0', 'A', escaped), 16, {kDelivered}, Answer::Ack, {}, escaped},
        {"an empty block", encodeFrame('0', 'A', {}), 16, {kDelivered}, Answer::Ack, {}, {}},
        {"ESC before ETX", escEtx, 16, {kDelivered}, Answer::Ack, {}, Bytes{0x22}},
        {"300 bytes: length byte 45", encodeFrame('0', 'A', ramp(300)), 300, {kDelivered}, Answer::Ack, {},
         ramp(300)},
        {"exactly the maximum", encodeFrame('0', 'A', Bytes(10, 'y')), 10, {kDelivered}, Answer::Ack, {},
         Bytes(10, 'y')},
        {"stray bytes before STX", cat(bytesOf("zz"), encodeFrame('0', 'A', d)), 16,
         {kNoStart, kNoStart, kDelivered}, Answer::Ack, {}, d},
        {"the block delivered last", encodeFrame(kLast, 'A', d), 16, {Event::Duplicate}, Answer::Ack,
         {&S::recv_failures, &S::duplicates}},
        {"a bad check", encodeFrameRaw('0', 5, 'A', d, 0x00), 16, {kRejected}, Answer::Nak,
         {&S::naks_sent, &S::recv_failures, &S::bcc_errors}},
        {"a bad length", encodeFrameRaw('0', 9, 'A', d, std::nullopt), 16, {kRejected}, Answer::Nak,
         {&S::naks_sent, &S::recv_failures, &S::len_errors}},
        {"a wrong sequence", encodeFrame('3', 'A', d), 16, {kRejected}, Answer::Nak,
         {&S::naks_sent, &S::recv_failures, &S::seq_errors}},
        {"the last block with a bad check", encodeFrameRaw(kLast, 5, 'A', d, 0x00), 16, {kRejected}, Answer::Nak,
         {&S::naks_sent, &S::recv_failures, &S::seq_errors, &S::bcc_errors}},
        {"300 bytes, bad check: no length error", badCheck300, 300, {kRejected}, Answer::Nak,
         {&S::naks_sent, &S::recv_failures, &S::bcc_errors}},
        // The rest of the frame is read as stray bytes by the next attempt.
        {"one byte over the maximum", encodeFrame('0', 'A', Bytes(11, 'x')), 10,
         {Event::TooLong, kNoStart, kNoStart}, Answer::None, {&S::recv_failures}},
        {"maximum 0, an empty block", encodeFrame('0', 'A', {}), 0, {kDelivered}, Answer::Ack, {}, {}},
        {"maximum 0, one byte", encodeFrame('0', 'A', Bytes{'x'}), 0,
         {Event::TooLong, kNoStart, kNoStart}, Answer::None, {&S::recv_failures}},
        {"ENQ where STX is awaited", Bytes{ENQ}, 16, {Event::Restart}, Answer::None, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const bool bulk : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (bulk ? ", fed as one span" : ", fed byte by byte"));
            Bytes buf(static_cast<size_t>(c.maximum) + 1, 0xEE);
            FrameReceiver rx;
            rx.receive_block(buf.data(), c.maximum, kLast, 10, 0);
            BlockStats stats{};
            const Events got = bulk ? feedAll(rx, c.line, 0, stats) : addAll(rx, c.line, 0, stats);
            EXPECT_EQ(got, c.events);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(FrameReceiver::answer(got.back()), c.answer);
            EXPECT_EQ(counters(stats), counters(bumped(c.counted)));
            if (got.back() == Event::Delivered) {
                EXPECT_EQ(rx.frame().type, 'A');
                EXPECT_EQ(rx.frame().seq, '0');
                ASSERT_EQ(rx.frame().data_bytes, static_cast<int>(c.delivered.size()));
                EXPECT_EQ(Bytes(buf.begin(), buf.begin() + rx.frame().data_bytes), c.delivered);
                EXPECT_EQ(buf[c.delivered.size()], 0) << "a NUL follows the data";
                EXPECT_FALSE(rx.waiting());
            }
        }
    }
}

// Once both ends have agreed to them, frames begin with SOH and carry a
// 16-bit length and a CRC-32; a plain frame is no longer delivered.
TEST(FrameReceiver, CheckedFramesAndWhatTheyDraw) {
    const Bytes d = bytesOf("data");
    const Bytes escaped{SOH, STX, ETX, ACK, NAK, ESC, ENQ, 'x'};
    Bytes flipped = encodeCheckedFrame('0', 'A', d);
    flipped[6] ^= 0x10;  // inside the data
    // Two flips of one bit in opposite directions: the sum stays as it was.
    Bytes cancelling = encodeCheckedFrame('0', 'A', bytesOf("AB"));
    cancelling[5] ^= 0x01;  // 'A' - 1
    cancelling[6] ^= 0x01;  // 'B' + 1
    Bytes longer = encodeCheckedFrame('0', 'A', d);
    longer[2] ^= 0x01;  // 256 more in the length: no modulo-256 count sees it
    struct Case {
        const char* what;
        Bytes line;
        int maximum;
        Events events;
        Answer answer;
        Counters counted;
        Bytes delivered = {};
    };
    using S = BlockStats;
    constexpr Event kDelivered = Event::Delivered, kRejected = Event::Rejected;
    const Counters kBadCheck{&S::naks_sent, &S::recv_failures, &S::bcc_errors};
    // clang-format off
    const Case cases[] = {
        {"a good frame", encodeCheckedFrame('0', 'A', d), 16, {kDelivered}, Answer::Ack, {}, d},
        {"escaped bytes, SOH among them", encodeCheckedFrame('0', 'A', escaped), 16, {kDelivered}, Answer::Ack, {},
         escaped},
        {"an empty block", encodeCheckedFrame('0', 'A', {}), 16, {kDelivered}, Answer::Ack, {}, {}},
        {"4096 bytes", encodeCheckedFrame('0', 'D', ramp(4096)), 4096, {kDelivered}, Answer::Ack, {}, ramp(4096)},
        {"a flipped data bit", flipped, 16, {kRejected}, Answer::Nak, kBadCheck},
        {"two flips that cancel in a sum", cancelling, 16, {kRejected}, Answer::Nak, kBadCheck},
        {"a bad CRC", encodeCheckedFrame('0', 'A', d, 0x12345678u), 16, {kRejected}, Answer::Nak, kBadCheck},
        {"a length 256 too long", longer, 300, {kRejected}, Answer::Nak,
         {&S::naks_sent, &S::recv_failures, &S::len_errors, &S::bcc_errors}},
        {"a wrong sequence", encodeCheckedFrame('3', 'A', d), 16, {kRejected}, Answer::Nak,
         {&S::naks_sent, &S::recv_failures, &S::seq_errors}},
        {"the block delivered last", encodeCheckedFrame(kLast, 'A', d), 16, {Event::Duplicate}, Answer::Ack,
         {&S::recv_failures, &S::duplicates}},
        // The far end lost our ACK as the link turned checked, and sends its
        // last plain block again: acknowledged, never delivered.
        {"a plain repeat of the last block", encodeFrame(kLast, 'A', d), 16, {Event::Duplicate}, Answer::Ack,
         {&S::recv_failures, &S::duplicates}},
        {"a plain new block", encodeFrame('0', 'A', d), 16, {kRejected}, Answer::Nak,
         {&S::naks_sent, &S::recv_failures}},
        {"one byte over the maximum", encodeCheckedFrame('0', 'A', Bytes(11, 'x')), 10,
         {Event::TooLong, Event::NoStart, Event::NoStart, Event::NoStart, Event::NoStart, Event::NoStart},
         Answer::None, {&S::recv_failures}},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const bool bulk : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (bulk ? ", fed as one span" : ", fed byte by byte"));
            Bytes buf(static_cast<size_t>(c.maximum) + 1, 0xEE);
            FrameReceiver rx;
            rx.use_checked_frames(true);
            rx.receive_block(buf.data(), c.maximum, kLast, 10, 0);
            BlockStats stats{};
            const Events got = bulk ? feedAll(rx, c.line, 0, stats) : addAll(rx, c.line, 0, stats);
            EXPECT_EQ(got, c.events);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(FrameReceiver::answer(got.back()), c.answer);
            EXPECT_EQ(counters(stats), counters(bumped(c.counted)));
            if (got.back() == Event::Delivered) {
                EXPECT_TRUE(rx.frame().checked);
                ASSERT_EQ(rx.frame().data_bytes, static_cast<int>(c.delivered.size()));
                EXPECT_EQ(Bytes(buf.begin(), buf.begin() + rx.frame().data_bytes), c.delivered);
                EXPECT_EQ(buf[c.delivered.size()], 0) << "a NUL follows the data";
            }
        }
    }
}

// The fault the CRC mends: two flips that cancel in the sum pass the
// additive check of a plain frame. And until both ends have agreed, a
// checked frame is only stray bytes.
TEST(FrameReceiver, APlainLinkKnowsNoCheckedFrames) {
    Bytes cancelling = encodeFrame('0', 'A', bytesOf("AB"));
    cancelling[4] ^= 0x01;
    cancelling[5] ^= 0x01;
    uint8_t buf[17];
    FrameReceiver rx;
    rx.receive_block(buf, 16, kLast, 10, 0);
    ASSERT_EQ(addAll(rx, cancelling), Events{Event::Delivered});
    EXPECT_EQ(Bytes(buf, buf + 2), bytesOf("@C")) << "changed, and accepted";

    FrameReceiver plain;
    plain.receive_block(buf, 16, kLast, 10, 0);
    for (uint8_t b : encodeCheckedFrame('0', 'A', bytesOf("AB"))) {
        const Event e = plain.add(b, 0);
        EXPECT_NE(e, Event::Delivered);
        EXPECT_EQ(FrameReceiver::answer(e), Answer::None);
    }
}

// A master on a checked link takes an ENQ where STX is awaited for a stray
// byte: a host of ours never restarts a session, and a byte the line
// damaged must not end it.
TEST(FrameReceiver, AnEnqIsAStrayByteWhereRestartsAreNotTaken) {
    for (const bool restarts : {true, false}) {
        SCOPED_TRACE(restarts);
        uint8_t buf[17];
        FrameReceiver rx;
        rx.use_checked_frames(true);
        rx.take_restarts(restarts);
        rx.receive_block(buf, 16, kLast, 10, 0);
        const Events expected = restarts ? Events{Event::Restart} : Events{Event::NoStart, Event::Delivered};
        const Bytes line = cat(Bytes{ENQ}, encodeCheckedFrame('0', 'A', bytesOf("data")));
        EXPECT_EQ(addAll(rx, restarts ? Bytes{ENQ} : line), expected);
    }
}

// What the trace notes of a rejected frame are made of.
TEST(FrameReceiver, ARejectedFrameSaysWhatFailed) {
    uint8_t buf[17];
    FrameReceiver rx;
    rx.receive_block(buf, 16, kLast, 10, 0);
    ASSERT_EQ(addAll(rx, encodeFrameRaw('3', 9, 'A', bytesOf("data"), 0x42)), Events{Event::Rejected});
    const FrameReceiver::Frame& f = rx.frame();
    EXPECT_EQ(f.length_byte, 9);
    EXPECT_EQ(f.data_bytes, 4);
    EXPECT_EQ(f.check, 0x42);
    EXPECT_EQ(f.computed_check, ('3' + 9 + 'A' + 'd' + 'a' + 't' + 'a') & 0xFF);
    EXPECT_EQ(f.seq, '3');
    EXPECT_EQ(f.expected_seq, '0');
    EXPECT_FALSE(f.length_ok);
    EXPECT_FALSE(f.check_ok);
    EXPECT_FALSE(f.seq_ok);
    EXPECT_EQ(Bytes(buf, buf + 4), bytesOf("data")) << "the frame's data stay for the trace";
}

TEST(FrameReceiver, SilenceInsideAFrameEndsTheAttemptAtTheTwentiethTick) {
    uint8_t buf[17];
    FrameReceiver rx;
    rx.receive_block(buf, 16, kLast, 10, 0);
    const Bytes frame = encodeFrame('0', 'A', bytesOf("data"));
    // Silent after the second data byte, and after the ESC of an escape.
    uint32_t t = 100;
    for (const Bytes& part : {Bytes(frame.begin(), frame.begin() + 6), Bytes{STX, '0', 2, 'A', ESC}}) {
        ASSERT_TRUE(addAll(rx, part, t).empty());
        EXPECT_EQ(rx.deadline(), t + kCharTicks);
        EXPECT_EQ(rx.timeout(t + kCharTicks - 1), Event::None);
        ASSERT_EQ(rx.timeout(t + kCharTicks), Event::TimedOut);
        EXPECT_EQ(FrameReceiver::answer(Event::TimedOut), Answer::None);
        EXPECT_TRUE(rx.awaiting_start()) << "the next attempt begins at once";
        EXPECT_EQ(rx.deadline(), t + kCharTicks + kAckTicks);
        t += 1000;
    }
}

// A byte that timed out takes its place as -1: the frame reads on and fails
// its checks instead of the attempt ending.
TEST(FrameReceiver, AHeaderOrCheckByteThatTimesOutFailsTheChecks) {
    uint8_t buf[17];
    FrameReceiver rx;
    rx.receive_block(buf, 16, kLast, 10, 0);
    const Bytes frame = encodeFrame('0', 'A', bytesOf("abc"));

    ASSERT_TRUE(addAll(rx, {STX}, 100).empty());
    EXPECT_EQ(rx.timeout(119), Event::None);
    EXPECT_EQ(rx.timeout(120), Event::None) << "the sequence byte is given up, the length byte awaited";
    EXPECT_EQ(rx.deadline(), 140u);
    BlockStats stats{};
    EXPECT_EQ(addAll(rx, Bytes(frame.begin() + 2, frame.end()), 130, stats), Events{Event::Rejected});
    EXPECT_EQ(rx.frame().seq, -1);
    EXPECT_FALSE(rx.frame().length_ok);
    EXPECT_FALSE(rx.frame().check_ok);
    EXPECT_EQ(counters(stats),
              counters(bumped({&BlockStats::naks_sent, &BlockStats::recv_failures, &BlockStats::len_errors,
                               &BlockStats::seq_errors, &BlockStats::bcc_errors})));

    stats = {};
    ASSERT_TRUE(addAll(rx, Bytes(frame.begin(), frame.end() - 1), 300).empty());
    EXPECT_EQ(rx.timeout(319), Event::None);
    ASSERT_EQ(rx.timeout(320), Event::Rejected);
    rx.count(Event::Rejected, stats);
    EXPECT_EQ(rx.frame().check, -1);
    EXPECT_EQ(counters(stats),
              counters(bumped({&BlockStats::naks_sent, &BlockStats::recv_failures, &BlockStats::bcc_errors})));
    EXPECT_EQ(FrameReceiver::answer(Event::Rejected), Answer::Nak);
}

TEST(FrameReceiver, TheWaitForStxComesInPeriodsThatUseNoAttempt) {
    uint8_t buf[17];
    FrameReceiver rx;
    rx.receive_block(buf, 16, kLast, 2, 1000);
    EXPECT_TRUE(rx.awaiting_start());
    EXPECT_EQ(rx.deadline(), 1200u);
    EXPECT_EQ(rx.timeout(1199), Event::None);
    EXPECT_EQ(rx.timeout(1200), Event::NoStart);
    EXPECT_EQ(rx.deadline(), 1400u);
    EXPECT_EQ(addAll(rx, bytesOf("q"), 1250), Events{Event::NoStart}) << "a stray byte ends a period too";
    EXPECT_EQ(rx.deadline(), 1450u);
    for (uint32_t t = 1450; t < 1450 + 100 * kAckTicks; t += kAckTicks) ASSERT_EQ(rx.timeout(t), Event::NoStart);
    EXPECT_TRUE(rx.awaiting_start());
    EXPECT_FALSE(rx.spent());
    EXPECT_EQ(addAll(rx, encodeFrame('0', 'A', {}), 30000), Events{Event::Delivered});
}

// A master's wait for an answer: silence for the whole bound ends the job at
// its last tick, whatever attempts are left; the 200-tick periods and the
// caller's resume do not move it, a byte from the line or a new attempt does.
TEST(FrameReceiver, ABoundedWaitForStxEndsAfterItsSilence) {
    constexpr int kBound = 600;
    struct Case {
        const char* what;
        uint32_t last_heard;  // the tick from which the silence counts
        std::function<void(FrameReceiver&)> before;
    };
    const Case cases[] = {
        {"silence from the start", 1000, [](FrameReceiver& rx) { rx.resume(1500); }},
        {"a stray byte", 1250,
         [](FrameReceiver& rx) { ASSERT_EQ(addAll(rx, bytesOf("q"), 1250), Events{Event::NoStart}); }},
        {"a rejected frame begins a new attempt", 1300,
         [](FrameReceiver& rx) {
             Bytes bad = encodeFrame('0', 'A', bytesOf("x"));
             bad.back() ^= 1;
             ASSERT_EQ(addAll(rx, bad, 1300), Events{Event::Rejected});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t buf[17];
        FrameReceiver rx;
        rx.receive_block(buf, 16, kLast, 10, 1000, kBound);
        c.before(rx);
        const uint32_t end = c.last_heard + kBound;
        // Every deadline before the end is a period of the wait for STX.
        while (rx.deadline() < end) ASSERT_EQ(rx.timeout(rx.deadline()), Event::NoStart);
        EXPECT_EQ(rx.deadline(), end);
        EXPECT_EQ(rx.timeout(end - 1), Event::None);
        EXPECT_TRUE(rx.waiting());
        ASSERT_EQ(rx.timeout(end), Event::Unheard);
        EXPECT_FALSE(rx.waiting());
        EXPECT_TRUE(rx.spent()) << "attempts were left, but the bound ends the job";
        BlockStats stats{};
        rx.count(Event::Unheard, stats);
        EXPECT_EQ(counters(stats), counters(bumped({&BlockStats::recv_failures})));
        EXPECT_TRUE(addAll(rx, encodeFrame('0', 'A', {}), end + 1).empty()) << "nothing is read after it";
    }
    // A line that ends early, one tick before the bound, is only a period.
    uint8_t buf[17];
    FrameReceiver rx;
    rx.receive_block(buf, 16, kLast, 10, 0, kBound);
    EXPECT_EQ(rx.wait_ended(kBound - 1), Event::NoStart);
    EXPECT_EQ(rx.wait_ended(kBound), Event::Unheard);
}

TEST(FrameReceiver, FailedAttemptsUseUpTheAttempts) {
    for (const uint16_t state : {kSessionActive, kSessionClosing}) {
        const int attempts = block_tries(state);
        uint8_t buf[17];
        FrameReceiver rx;
        rx.receive_block(buf, 16, kLast, attempts, 0);
        const Bytes repeat = encodeFrame(kLast, 'A', bytesOf("old"));
        for (int i = 1; i <= attempts; ++i) {
            ASSERT_EQ(addAll(rx, repeat), Events{Event::Duplicate});
            EXPECT_EQ(rx.spent(), i == attempts) << i;
            EXPECT_EQ(rx.waiting(), i < attempts) << i;
        }
        EXPECT_TRUE(addAll(rx, encodeFrame('0', 'A', {})).empty()) << "nothing is read once the attempts are spent";
    }
    EXPECT_EQ(block_tries(kSessionActive), 10);
    EXPECT_EQ(block_tries(kSessionClosing), 2);
}

TEST(FrameReceiver, AnswersToASentBlock) {
    const uint32_t t0 = 500;
    const int extra = 7;  // the frame's own time on the line
    struct Case {
        const char* what;
        Bytes line;  // at t0 + 10
        Event event;
        uint32_t at;  // the tick of the event
        Counters counted;
    };
    const Case cases[] = {
        {"ACK", {ACK}, Event::Acked, t0 + 10, {}},
        {"NAK", {NAK}, Event::Naked, t0 + 10, {&BlockStats::naks_received, &BlockStats::send_retries}},
        {"a stray answer, then quiet",
         bytesOf("zz"),
         Event::Unanswered,
         t0 + 10 + kCharTicks,
         {&BlockStats::send_retries}},
        {"silence", {}, Event::Unanswered, t0 + kAckTicks + extra + kCharTicks, {&BlockStats::send_retries}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameReceiver rx;
        rx.send_block(kLast, 10);
        rx.sent(t0, extra);
        EXPECT_EQ(rx.deadline(), t0 + kAckTicks + extra);
        BlockStats stats{};
        Events got = addAll(rx, c.line, t0 + 10, stats);
        for (uint32_t t = t0; got.empty() && t <= c.at; ++t) {
            if (const Event e = rx.timeout(t); e != Event::None) {
                EXPECT_EQ(t, c.at);
                rx.count(e, stats);
                got.push_back(e);
            }
        }
        EXPECT_EQ(got, Events{c.event});
        EXPECT_EQ(counters(stats), counters(bumped(c.counted)));
        EXPECT_FALSE(rx.waiting());
        EXPECT_FALSE(rx.spent());
    }
}

// A silent peer: each try waits 200 ticks and the frame's time for an answer,
// then 20 for the line to be quiet, and the block is given up after the
// session's tries.
TEST(FrameReceiver, ASilentPeerGetsTheSessionsTries) {
    for (const uint16_t state : {kSessionActive, kSessionClosing}) {
        FrameReceiver rx;
        rx.send_block(kLast, block_tries(state));
        BlockStats stats{};
        int frames = 0;
        uint32_t now = 0;
        while (!rx.spent() && frames < 100) {
            ++frames;  // the frame goes to the line
            rx.sent(now, 3);
            ASSERT_EQ(rx.timeout(now + kAckTicks + 2), Event::None);
            now += kAckTicks + 3;
            ASSERT_EQ(rx.timeout(now), Event::None);
            ASSERT_EQ(rx.deadline(), now + kCharTicks) << "the quiet spell after no answer";
            ASSERT_EQ(rx.timeout(now + kCharTicks - 1), Event::None);
            now += kCharTicks;
            const Event e = rx.timeout(now);
            ASSERT_EQ(e, Event::Unanswered);
            rx.count(e, stats);
        }
        EXPECT_EQ(frames, state == kSessionClosing ? 2 : 10);
        EXPECT_EQ(stats.send_retries, frames);
    }
}

// A block that answers ours with STX is read to the end of the line's
// activity and dropped; a repeat of the block delivered last is acknowledged
// on the way.
TEST(FrameReceiver, ACrossingBlockIsDropped) {
    const Bytes d = bytesOf("answer");
    Bytes badCheck = encodeFrame(kLast, 'P', d);
    badCheck.back() ^= 1;
    struct Case {
        const char* what;
        Bytes line;
        Events events;
        bool checked = false;  // checked frames agreed
    };
    const Case cases[] = {
        {"the block delivered last", encodeFrame(kLast, 'P', d), {Event::Crossing, Event::Reacked}},
        {"with escaped bytes", encodeFrame(kLast, 'P', Bytes{STX, ESC, 'a', ETX}), {Event::Crossing, Event::Reacked}},
        {"a new block", encodeFrame(next_seq(kLast), 'P', d), {Event::Crossing}},
        {"a bad check", badCheck, {Event::Crossing}},
        {"a bad length", encodeFrameRaw(kLast, 3, 'P', d, std::nullopt), {Event::Crossing}},
        // Its count and sum run on past the first ETX.
        {"twice in one burst",
         cat(encodeFrame(kLast, 'P', d), encodeFrame(kLast, 'P', d)),
         {Event::Crossing, Event::Reacked}},
        {"checked, the block delivered last",
         encodeCheckedFrame(kLast, 'P', d),
         {Event::Crossing, Event::Reacked},
         true},
        {"checked, with escaped bytes",
         encodeCheckedFrame(kLast, 'P', Bytes{SOH, ESC, 'a', ETX}),
         {Event::Crossing, Event::Reacked},
         true},
        {"checked, a bad CRC", encodeCheckedFrame(kLast, 'P', d, 0u), {Event::Crossing}, true},
        {"checked, a new block", encodeCheckedFrame(next_seq(kLast), 'P', d), {Event::Crossing}, true},
        {"plain on a checked link, the block delivered last",
         encodeFrame(kLast, 'P', d),
         {Event::Crossing, Event::Reacked},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameReceiver rx;
        rx.use_checked_frames(c.checked);
        rx.send_block(kLast, 10);
        rx.sent(0);
        BlockStats stats{};
        EXPECT_EQ(addAll(rx, c.line, 40, stats), c.events);
        EXPECT_EQ(FrameReceiver::answer(Event::Reacked), Answer::Ack);
        EXPECT_EQ(rx.timeout(59), Event::None);
        const Event end = rx.timeout(60);
        rx.count(end, stats);
        EXPECT_EQ(end, Event::Unanswered) << "the try ends once the line is quiet";
        EXPECT_EQ(counters(stats), counters(bumped({&BlockStats::send_retries, &BlockStats::discarded})));
    }
}

TEST(FrameReceiver, ACrossingBlockMissingItsHeaderIsNoRepeat) {
    const Bytes frame = encodeFrame(kLast, 'P', bytesOf("x"));
    FrameReceiver rx;
    rx.send_block(kLast, 10);
    rx.sent(0);
    ASSERT_EQ(addAll(rx, {STX}, 10), Events{Event::Crossing});
    EXPECT_EQ(rx.timeout(30), Event::None) << "its sequence byte is given up";
    EXPECT_EQ(addAll(rx, Bytes(frame.begin() + 2, frame.end()), 35), Events{});
    EXPECT_EQ(rx.timeout(55), Event::Unanswered);
}

// The caller's own time between two events is no silence of the line.
TEST(FrameReceiver, AWaitResumesWhenTheCallerComesBack) {
    FrameReceiver rx;
    rx.send_block(kLast, 10);
    rx.sent(0);
    ASSERT_EQ(addAll(rx, {STX}, 10), Events{Event::Crossing});
    rx.resume(50);
    EXPECT_EQ(rx.deadline(), 70u);
    EXPECT_EQ(rx.timeout(69), Event::None);
}

TEST(FrameReceiver, TheAnswerToEnq) {
    struct Case {
        const char* what;
        Bytes line;
        Event event;
    };
    for (const Case& c : {Case{"ACK", {ACK}, Event::Synced}, Case{"another byte", {NAK}, Event::EnqUnanswered},
                          Case{"a block", encodeFrame('0', 'A', {}), Event::EnqUnanswered}}) {
        SCOPED_TRACE(c.what);
        FrameReceiver rx;
        rx.send_enq(kEnqTries);
        rx.sent(100);
        EXPECT_EQ(addAll(rx, c.line, 150), Events{c.event}) << "the first byte ends the try, with no quiet spell";
        EXPECT_FALSE(rx.waiting());
    }
}

TEST(FrameReceiver, MasterSyncFailsAfterTenSilentEnqs) {
    FrameReceiver rx;
    rx.send_enq(kEnqTries);
    int enqs = 0;
    uint32_t now = 0;
    while (!rx.spent() && enqs < 100) {
        ++enqs;
        rx.sent(now);
        ASSERT_EQ(rx.timeout(now + kAckTicks - 1), Event::None);
        now += kAckTicks;
        ASSERT_EQ(rx.timeout(now), Event::EnqUnanswered);
    }
    EXPECT_EQ(enqs, 10);
    BlockStats stats{};
    rx.count(Event::EnqUnanswered, stats);
    EXPECT_EQ(counters(stats), counters(BlockStats{})) << "the session start counts nothing";
}

TEST(FrameReceiver, TheLineIsQuietAfterTwentyTicksWithoutAByte) {
    FrameReceiver rx;
    rx.drain(0);
    EXPECT_EQ(rx.timeout(19), Event::None);
    EXPECT_TRUE(addAll(rx, bytesOf("noise"), 19).empty());
    EXPECT_TRUE(addAll(rx, bytesOf("more"), 30).empty());
    EXPECT_EQ(rx.timeout(49), Event::None);
    EXPECT_EQ(rx.timeout(50), Event::Quiet);
    EXPECT_FALSE(rx.waiting());
}

// A wait that the line's end or the cancel hook cuts short ends as its
// deadline would.
TEST(FrameReceiver, AWaitEndedEarlyIsATimeOut) {
    uint8_t buf[17];
    FrameReceiver rx;
    rx.receive_block(buf, 16, kLast, 10, 0);
    EXPECT_EQ(rx.wait_ended(5), Event::NoStart);
    ASSERT_TRUE(addAll(rx, {STX, '0'}, 6).empty());
    EXPECT_EQ(rx.wait_ended(7), Event::None);
    EXPECT_EQ(rx.wait_ended(7), Event::None);
    EXPECT_EQ(rx.wait_ended(7), Event::TimedOut) << "after the header, silence in the data";

    FrameReceiver tx;
    tx.send_block(kLast, 10);
    tx.sent(0);
    EXPECT_EQ(tx.wait_ended(1), Event::None) << "no answer: the quiet spell follows";
    EXPECT_EQ(tx.wait_ended(1), Event::Unanswered);
}

TEST(FrameReceiver, FeedTakesBytesUpToTheEvent) {
    const Bytes first = encodeFrame('0', 'A', bytesOf("one"));
    const Bytes both = cat(first, encodeFrame('1', 'B', bytesOf("two")));
    uint8_t buf[17];
    FrameReceiver rx;
    rx.receive_block(buf, 16, kLast, 10, 0);
    const FrameReceiver::Fed fed = rx.feed(both, 0);
    EXPECT_EQ(fed.event, Event::Delivered);
    EXPECT_EQ(fed.bytes, first.size()) << "the next block's bytes are left for the next job";

    rx.receive_block(buf, 16, '0', 10, 0);
    const FrameReceiver::Fed rest = rx.feed(std::span(both).subspan(fed.bytes), 0);
    EXPECT_EQ(rest.event, Event::Delivered);
    EXPECT_EQ(rest.bytes, both.size() - first.size());
    EXPECT_EQ(Bytes(buf, buf + rx.frame().data_bytes), bytesOf("two"));

    rx.receive_block(buf, 16, '1', 10, 0);
    const Bytes partial(first.begin(), first.end() - 2);
    EXPECT_EQ(rx.feed(partial, 40).event, Event::None);
    EXPECT_EQ(rx.deadline(), 40u + kCharTicks);
}

// What a wait may let gather inside a frame: at every byte of a frame, the
// receiver's count of bytes still needed is never more than the bytes that
// actually come before its event, and on a plain frame it is exact for the
// last 255 data bytes (the length byte tells no more than that).
TEST(FrameReceiver, BytesBeforeAnEventNeverOverstateWhatTheFrameStillNeeds) {
    struct Case {
        const char* what;
        Bytes frame;
        int maximum;
        bool exact_at_end;
        bool checked = false;  // its length is exact, not modulo 256: exact all through
    };
    const Bytes plain(700, 'p');
    const Case cases[] = {
        {"empty data", encodeFrame('0', 'A', {}), 4096, true},
        {"short", encodeFrame('0', 'A', bytesOf("hello")), 4096, true},
        {"longer than the length byte counts", encodeFrame('0', 'D', plain), 4096, true},
        {"escaped bytes", encodeFrame('0', 'D', ramp(600)), 4096, false},
        {"more than the buffer holds", encodeFrame('0', 'D', plain), 300, false},
        {"full buffer", encodeFrame('0', 'D', Bytes(300, 'q')), 300, false},
        {"checked, longer than 256", encodeCheckedFrame('0', 'D', Bytes(3000, 'c')), 4096, true, true},
        {"checked, empty data", encodeCheckedFrame('0', 'A', {}), 4096, true, true},
        {"checked, escaped bytes", encodeCheckedFrame('0', 'D', ramp(600)), 4096, false, true},
        {"checked, more than the buffer holds", encodeCheckedFrame('0', 'D', plain), 300, false, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf(static_cast<size_t>(c.maximum) + 1);
        FrameReceiver rx;
        rx.use_checked_frames(c.checked);
        rx.receive_block(buf.data(), c.maximum, kLast, 10, 0);
        std::vector<int> needed;
        size_t event_at = 0;
        for (size_t i = 0; i < c.frame.size() && event_at == 0; ++i) {
            needed.push_back(rx.bytes_before_event());
            if (rx.add(c.frame[i], 0) != Event::None) event_at = i + 1;
        }
        ASSERT_GT(event_at, 0u) << c.what;
        bool some_gathering = false;
        for (size_t i = 0; i < needed.size(); ++i) {
            EXPECT_LE(needed[i], static_cast<int>(event_at - i)) << c.what << " at byte " << i;
            if (c.exact_at_end && (c.checked || event_at - i <= 257) && needed[i] > 0) {
                EXPECT_EQ(needed[i], static_cast<int>(event_at - i)) << c.what << " at byte " << i;
            }
            some_gathering = some_gathering || needed[i] >= 16;
        }
        EXPECT_EQ(needed.front(), 0) << c.what << ": no frame has begun";
        if (c.frame.size() > 64) {
            EXPECT_TRUE(some_gathering) << c.what;
        }
    }
}

}  // namespace
}  // namespace korvan::test
