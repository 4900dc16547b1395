// The block protocol against a scripted far end: frame bytes, escaping,
// sequence numbers, acknowledgement and retry rules, and the session start.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "support/link_fixture.h"
#include "support/testenv.h"
#include "support/wire.h"

namespace korvan::test {
namespace {

constexpr int kWaitMs = 2000;  // generous upper bound for anything the far end awaits

using MsgTest = LinkTest;

// For the few tests that wait out every try over the real port: 200 ticks
// take 10 ms. The fixture sets the usual tick again for the next test.
void useShortTick() {
    ::setenv("KXTICKMS", "0.05", 1);
    clock_reset();
}

int unwindCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const Unwind& u) {
        return u.code;
    }
    return 0;
}

TEST_F(MsgTest, WireFormOfAnEscapedBlock) {
    Bytes seen;
    std::jthread peer([&] {
        for (int c; (c = wire.recvByte(kWaitMs)) >= 0;) {
            seen.push_back(static_cast<uint8_t>(c));
            if (seen.size() >= 2 && seen[seen.size() - 2] == ETX) break;
        }
        wire.send(ACK);
    });
    const Bytes data{0x02, 0x1B, 0x05, 0x04, 0x03, 0x06, 0x15};
    blksend('X', data.data(), data.size());
    peer.join();
    const unsigned sum = '0' + 8 + 'X' + 0x02 + 0x1B + 0x05 + 0x04 + 0x03 + 0x06 + 0x15;
    const Bytes expected{STX,  '0',  8,    'X',  0x1B, 0x23, 0x1B, 0x3A, 0x05,
                         0x04, 0x1B, 0x22, 0x1B, 0x27, 0x1B, 0x34, ETX,  static_cast<uint8_t>(sum & 0xFF)};
    EXPECT_EQ(seen, expected);
}

TEST_F(MsgTest, LengthByteCountsTheTypeModulo256) {
    struct Case {
        size_t dataBytes;
        uint8_t lengthByte;
    };
    for (const Case c : {Case{0, 1}, Case{300, 45}, Case{254, 255}, Case{255, 0}}) {
        Bytes data(c.dataBytes);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
        std::optional<Frame> got;
        std::jthread peer([&] {
            got = wire.recvFrame(kWaitMs);
            wire.send(ACK);
        });
        blksend('D', data.data(), data.size());
        peer.join();
        ASSERT_TRUE(got) << c.dataBytes;
        EXPECT_EQ(got->lengthByte, c.lengthByte) << c.dataBytes;
        EXPECT_TRUE(got->checksOut);
        EXPECT_EQ(got->data, data);

        // And the same frame is accepted in the other direction.
        wire.send(encodeFrame(static_cast<uint8_t>(next_seq(theLink.recv_seq)), 'R', data));
        Bytes buf(c.dataBytes + 1);
        int length = static_cast<int>(c.dataBytes);
        EXPECT_EQ(blkrecv(buf.data(), length, 1), 'R');
        EXPECT_EQ(length, static_cast<int>(c.dataBytes));
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + length), data);
        EXPECT_EQ(wire.recvByte(kWaitMs), ACK);
    }
}

TEST_F(MsgTest, SequenceWrapsFromSevenToZeroBothWays) {
    std::string sent, acked;
    std::jthread peer([&] {
        for (int i = 0; i < 10; ++i) {
            auto f = wire.recvFrame(kWaitMs);
            if (!f) return;
            sent += static_cast<char>(f->seq);
            wire.send(ACK);
        }
    });
    for (int i = 0; i < 10; ++i) blksend('D', nullptr, 0);
    peer.join();
    EXPECT_EQ(sent, "0123456701");

    for (char s : std::string("0123456701")) {
        wire.send(encodeFrame(static_cast<uint8_t>(s), 'R', bytesOf(std::string(1, s))));
        char buf[8];
        ASSERT_EQ(msgrecv(buf, sizeof buf, 1), 'R');
        EXPECT_EQ(buf[0], s);
        EXPECT_EQ(wire.recvByte(kWaitMs), ACK);
    }
    EXPECT_EQ(theLink.recv_seq, '1');
}

TEST_F(MsgTest, RepeatedBlockIsAcknowledgedButNotDelivered) {
    const Bytes first = encodeFrame('0', 'A', bytesOf("first"));
    wire.send(first);
    wire.send(first);  // its ACK was "lost": the sender repeats it
    wire.send(encodeFrame('1', 'B', bytesOf("second")));
    char buf[32];
    ASSERT_EQ(msgrecv(buf, sizeof buf, 1), 'A');
    ASSERT_EQ(msgrecv(buf, sizeof buf, 1), 'B');
    EXPECT_STREQ(buf, "second");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(wire.recvByte(kWaitMs), ACK);
    EXPECT_EQ(theLink.blockStats.duplicates, 1);
    EXPECT_EQ(theLink.blockStats.recv_failures, 1);
}

TEST_F(MsgTest, TenRepeatsExhaustTheAttempts) {
    const Bytes repeat = encodeFrame('7', 'A', bytesOf("old"));  // recv_seq starts at "7"
    for (int i = 0; i < 10; ++i) wire.send(repeat);
    char buf[16];
    EXPECT_EQ(msgrecv(buf, sizeof buf, 0), -1);
    EXPECT_EQ(theLink.blockStats.duplicates, 10);

    for (int i = 0; i < 10; ++i) wire.send(repeat);
    EXPECT_EQ(unwindCode([&] { msgrecv(buf, sizeof buf, 1); }), kLinkDead);
    EXPECT_EQ(theError.errorNo, 120);
    EXPECT_EQ(theError.errorSeverity, 3);
}

TEST_F(MsgTest, FrameOneByteOverTheMaximumGetsNoAnswer) {
    wire.send(encodeFrame('0', 'A', Bytes(11, 'x')));
    std::optional<bool> silent;
    std::jthread peer([&] {
        silent = wire.silentFor(300);  // longer than the receiver's character waits
        wire.send(encodeFrame('0', 'A', Bytes(10, 'y')));
    });
    Bytes buf(11);
    int length = 10;
    EXPECT_EQ(blkrecv(buf.data(), length, 1), 'A');
    peer.join();
    EXPECT_TRUE(silent.value_or(false));
    EXPECT_EQ(length, 10);
    EXPECT_EQ(buf[10], 0);
    EXPECT_EQ(theLink.blockStats.recv_failures, 1);
    EXPECT_EQ(theLink.blockStats.naks_sent, 0);
}

// The wiring of a send that fails: a frame on the line for each try, then
// error 106. How the tries' waits run out is the frame receiver's, tested
// tick by tick in frame_receiver_test.cpp; a short tick keeps these brief.
TEST_F(MsgTest, ClosingLinkGivesUpAfterTwoTries) {
    useShortTick();
    theLink.link_state = 9;
    EXPECT_EQ(unwindCode([] { blksend('D', nullptr, 0); }), kLinkDead);
    int frames = 0;
    while (wire.recvFrame(0)) ++frames;  // all on the line before the last wait
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(theError.errorNo, 106);
    EXPECT_EQ(theLink.blockStats.send_retries, 2);
}

TEST_F(MsgTest, NakAndGarbageDrawRetries) {
    std::jthread peer([&] {
        wire.recvFrame(kWaitMs);
        wire.send(NAK);
        wire.recvFrame(kWaitMs);
        wire.send(bytesOf("zz"));
        wire.recvFrame(kWaitMs);
        wire.send(ACK);
    });
    blksend('D', nullptr, 0);
    peer.join();
    EXPECT_EQ(theLink.blockStats.naks_received, 1);
    EXPECT_EQ(theLink.blockStats.send_retries, 2);
}

TEST_F(MsgTest, EnqAwaitingStxUnwindsWithCode4) {
    theError.errorNo = 0;
    wire.send(ENQ);
    char buf[16];
    EXPECT_EQ(unwindCode([&] { msgrecv(buf, sizeof buf, 1); }), kPeerRestarted);
    EXPECT_EQ(theError.errorNo, 0);
}

TEST_F(MsgTest, EnqInsideDataIsAnOrdinaryByte) {
    wire.send(encodeFrame('0', 'A', Bytes{ENQ, 'q', ENQ}));
    char buf[16];
    EXPECT_EQ(msgrecv(buf, sizeof buf, 1), 'A');
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{ENQ, 'q', ENQ}));
}

TEST_F(MsgTest, RejectedFramesDrawNakAndCountTheFailedCheck) {
    struct Case {
        const char* what;
        Bytes frame;
        uint16_t BlockStats::*counter;
    };
    const Bytes d = bytesOf("data");
    const Case cases[] = {
        {"bad length", encodeFrameRaw('0', 9, 'A', d, std::nullopt), &BlockStats::len_errors},
        {"bad check", encodeFrameRaw('0', 5, 'A', d, 0x00), &BlockStats::bcc_errors},
        {"bad sequence", encodeFrame('3', 'A', d), &BlockStats::seq_errors},
    };
    for (const Case& c : cases) {
        theLink.blockStats = {};
        wire.send(c.frame);
        wire.send(encodeFrame('0', 'A', d));
        char buf[16];
        EXPECT_EQ(msgrecv(buf, sizeof buf, 1), 'A') << c.what;
        EXPECT_EQ(wire.recvByte(kWaitMs), NAK) << c.what;
        EXPECT_EQ(wire.recvByte(kWaitMs), ACK) << c.what;
        EXPECT_EQ(theLink.blockStats.*c.counter, 1) << c.what;
        const int errors =
            theLink.blockStats.len_errors + theLink.blockStats.bcc_errors + theLink.blockStats.seq_errors;
        EXPECT_EQ(errors, 1) << c.what << ": only the failed check is counted";
        EXPECT_EQ(theLink.blockStats.naks_sent, 1);
        theLink.recv_seq = 0x37;
    }
}

// Frames that arrive in one piece larger than the receive ring, the first
// starting part way into it: they are read across the ring's wrap, a
// frame's data split between two runs, and what follows each event stays
// for the next receive.
TEST_F(MsgTest, BlocksAcrossTheRingsWrapArriveWholeAndInOrder) {
    wire.send(encodeFrame('0', 'A', bytesOf("start")));
    char small[16];
    ASSERT_EQ(msgrecv(small, sizeof small, 1), 'A');

    auto block = [](unsigned seed) {
        Bytes data(4096);  // every byte value, the escaped ones among them
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * seed + i / 256);
        return data;
    };
    const Bytes b = block(13);
    const Bytes c = block(7);
    unsigned sum = '2' + 1 + 'C';
    for (uint8_t x : c) sum += x;
    Bytes burst = encodeFrame('1', 'B', b);
    const Bytes bad = encodeFrameRaw('2', 1, 'C', c, static_cast<uint8_t>(~sum));
    const Bytes good = encodeFrame('2', 'C', c);
    const Bytes last = encodeFrame('3', 'D', bytesOf("end"));
    for (const Bytes* part : {&bad, &good, &last}) burst.insert(burst.end(), part->begin(), part->end());
    ASSERT_GT(burst.size(), static_cast<size_t>(kRingSize));
    wire.send(burst);

    std::vector<uint8_t> buf(b.size() + 1);
    int length = static_cast<int>(b.size());
    ASSERT_EQ(blkrecv(buf.data(), length, 1), 'B');
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + length), b);
    length = static_cast<int>(c.size());
    ASSERT_EQ(blkrecv(buf.data(), length, 1), 'C');
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + length), c);
    ASSERT_EQ(msgrecv(small, sizeof small, 1), 'D');
    EXPECT_STREQ(small, "end");
    for (int answer : {ACK, ACK, NAK, ACK, ACK}) EXPECT_EQ(wire.recvByte(kWaitMs), answer);
    EXPECT_EQ(theLink.blockStats.bcc_errors, 1);
    EXPECT_EQ(theLink.blockStats.naks_sent, 1);
}

TEST_F(MsgTest, LongBlockWithBadCheckIsNotALengthError) {
    const Bytes d(300, 'k');
    Bytes frame = encodeFrame('0', 'A', d);
    frame.back() ^= 0x55;
    wire.send(frame);
    wire.send(encodeFrame('0', 'A', d));
    Bytes buf(301);
    int length = 300;
    EXPECT_EQ(blkrecv(buf.data(), length, 1), 'A');
    EXPECT_EQ(theLink.blockStats.bcc_errors, 1);
    EXPECT_EQ(theLink.blockStats.len_errors, 0);
}

TEST_F(MsgTest, CheckByteTimeOutDrawsNak) {
    Bytes frame = encodeFrame('0', 'A', bytesOf("abc"));
    frame.pop_back();  // the check byte never comes
    wire.send(frame);
    std::optional<int> answer;
    std::jthread peer([&] {
        answer = wire.recvByte(kWaitMs);
        wire.send(encodeFrame('0', 'A', bytesOf("abc")));
    });
    char buf[16];
    EXPECT_EQ(msgrecv(buf, sizeof buf, 1), 'A');
    peer.join();
    EXPECT_EQ(answer, NAK);
    EXPECT_EQ(theLink.blockStats.bcc_errors, 1);
}

// A stop check that answers one pending request, then none, and remembers
// who asked.
int pendingStop = 0;
std::vector<int> stopCallers;
int takeStop(int caller) {
    stopCallers.push_back(caller);
    return std::exchange(pendingStop, 0);
}

TEST_F(MsgTest, HostStopBeforeABlockUnwindsWithCode1) {
    theLink.role = LinkRole::Host;
    theLink.stop_check = takeStop;
    pendingStop = 1;
    stopCallers.clear();
    char buf[16];
    EXPECT_EQ(unwindCode([&] { msgrecv(buf, sizeof buf, 1); }), kRequestFailed);
    EXPECT_EQ(theError.errorNo, 105);
    EXPECT_EQ(stopCallers, std::vector<int>{kCallerBlockRecv});
}

TEST_F(MsgTest, AMasterAsksForStopsOnlyWhileALinkWindowIsOpen) {
    theLink.stop_check = takeStop;
    stopCallers.clear();
    char buf[16];
    wire.send(encodeFrame('0', 'A', bytesOf("x")));
    EXPECT_EQ(msgrecv(buf, sizeof buf, 1), 'A');
    EXPECT_TRUE(stopCallers.empty()) << "a master's waits leave the windows alone";
    theLink.link_windows_open = 1;
    pendingStop = 2;
    EXPECT_EQ(unwindCode([&] { msgrecv(buf, sizeof buf, 1); }), kLinkDead);
    EXPECT_EQ(theError.errorNo, 105);
    ASSERT_FALSE(stopCallers.empty());
    EXPECT_EQ(stopCallers.back(), kCallerRxchar);
}

class ScriptedKeys : public KeySource {
public:
    explicit ScriptedKeys(std::vector<int> keys) : keys_(std::move(keys)) {}
    int fd() const override { return -1; }
    std::optional<int> read_key() override {
        if (next_ >= keys_.size()) return std::nullopt;
        return keys_[next_++];
    }

private:
    std::vector<int> keys_;
    size_t next_ = 0;
};

TEST_F(MsgTest, CancelKeyDuringACharacterWait) {
    ScriptedKeys keys({'a', 0x18});
    set_key_source(&keys);
    EXPECT_EQ(unwindCode([] { rxchar(200); }), kLinkDead);
    EXPECT_EQ(theError.errorNo, 105);

    static int hookCalls;
    hookCalls = 0;
    ScriptedKeys again({0x18});
    set_key_source(&again);
    theLink.cancel_hook = [] { ++hookCalls; };
    EXPECT_EQ(rxchar(200), -1);
    EXPECT_EQ(hookCalls, 1);
    set_key_source(nullptr);
}

// A key read in part (an Esc the terminal holds back to tell it from the
// start of a sequence) is announced by no descriptor: the wait wakes when it
// is told apart, and the stop it stands for (the link window's Esc) ends the
// wait then, not when the wait would have ended on its own.
class HeldKey : public KeySource {
public:
    static inline std::chrono::steady_clock::time_point toldAt;
    int fd() const override { return -1; }
    int held_ms() const override {
        const auto now = std::chrono::steady_clock::now();
        if (now >= toldAt) return -1;
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(toldAt - now).count());
    }
    std::optional<int> read_key() override { return std::nullopt; }
    // The window's stop, once the toolkit has had the key.
    static int stopOnceTold(int) { return std::chrono::steady_clock::now() >= toldAt ? 2 : 0; }
};

TEST_F(MsgTest, AKeyHeldBackByTheTerminalWakesTheWaitWhenItIsToldApart) {
    HeldKey keys;
    HeldKey::toldAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    set_key_source(&keys);
    theLink.stop_check = HeldKey::stopOnceTold;
    theLink.link_windows_open = 1;
    const auto start = std::chrono::steady_clock::now();
    const int ticks = static_cast<int>(30'000 / tick_ms());  // a wait of 30 s
    EXPECT_EQ(unwindCode([&] { rxchar(ticks); }), kLinkDead);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    set_key_source(nullptr);
}

// A block whose bytes came before the cancel key was typed is received
// first, even though no wait has seen them yet; the key ends the wait after
// it, once the line has nothing more to give.
TEST_F(MsgTest, BytesThatCameBeforeTheCancelKeyAreTakenFirst) {
    char buf[32];
    wire.send(encodeFrame('0', 'A', bytesOf("first")));
    ASSERT_EQ(msgrecv(buf, sizeof buf, 1), 'A');  // its read emptied the line
    EXPECT_EQ(wire.recvByte(kWaitMs), ACK);
    wire.send(encodeFrame('1', 'B', bytesOf("before the key")));
    ScriptedKeys keys({0x18});
    set_key_source(&keys);
    ASSERT_EQ(msgrecv(buf, sizeof buf, 1), 'B');
    EXPECT_STREQ(buf, "before the key");
    EXPECT_EQ(wire.recvByte(kWaitMs), ACK);
    EXPECT_EQ(unwindCode([&] { msgrecv(buf, sizeof buf, 1); }), kLinkDead);
    EXPECT_EQ(theError.errorNo, 105);
    set_key_source(nullptr);
}

TEST_F(MsgTest, MasterSyncSendsEnqUntilAcknowledged) {
    theLink.send_seq = '5';
    theLink.recv_seq = '2';
    int enqs = 0;
    std::jthread peer([&] {
        for (int c; (c = wire.recvByte(kWaitMs)) >= 0;) {
            if (c == ENQ && ++enqs == 3) {
                wire.send(ACK);
                return;
            }
        }
    });
    mSync();
    peer.join();
    EXPECT_EQ(enqs, 3);
    EXPECT_EQ(theLink.send_seq, '0');
    EXPECT_EQ(theLink.recv_seq, '7');
}

TEST_F(MsgTest, MasterSyncFailsAfterTenEnqs) {
    useShortTick();
    EXPECT_EQ(unwindCode([] { mSync(); }), kLinkDead);
    int enqs = 0;
    for (int c; (c = wire.recvByte(0)) >= 0;) enqs += c == ENQ;
    EXPECT_EQ(enqs, 10);
    EXPECT_EQ(theError.errorNo, 106);
}

TEST_F(MsgTest, HostSyncDropsNoiseAndAnswersEnq) {
    wire.send(bytesOf("noise"));
    // Like a master, the far end repeats its ENQ until it is answered: an ENQ
    // that arrives before the host starts waiting is dropped with the noise.
    bool answered = false;
    std::jthread peer([&] {
        wire.send(bytesOf("more"));
        for (int i = 0; i < 200 && !answered; ++i) {
            wire.send(ENQ);
            answered = wire.recvByte(50) == ACK;
        }
    });
    hSync();
    peer.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(theLink.link_state, 1);
    EXPECT_TRUE(wire.silentFor(50)) << "one ACK for the session start";
}

TEST_F(MsgTest, HostSyncEndsOnAStopRequest) {
    theLink.stop_check = takeStop;
    pendingStop = 2;
    EXPECT_EQ(unwindCode([] { hSync(); }), kLinkDead);
    EXPECT_EQ(theError.errorNo, 105);
    EXPECT_EQ(theLink.link_state, 0);
}

// A far end that closed the line (a program or socket that ended) sends
// nothing more: the master fails at once with a dead link instead of waiting
// out its tries, or for STX without end. The tick is long here, so that
// waiting would not finish within the test's time.
TEST_F(MsgTest, MasterGivesUpAtOnceWhenTheFarEndHasClosedTheLine) {
    ::setenv("KXTICKMS", "100", 1);
    clock_reset();
    wire.send(encodeFrame('0', 'A', bytesOf("last")));
    ::shutdown(line.testEnd, SHUT_RDWR);
    char buf[16];
    EXPECT_EQ(msgrecv(buf, sizeof buf, 1), 'A') << "what arrived before the end is still delivered";
    EXPECT_EQ(unwindCode([&] { msgrecv(buf, sizeof buf, 0); }), kLinkDead);
    EXPECT_EQ(theError.errorNo, 120);
    EXPECT_EQ(unwindCode([] { blksend('D', nullptr, 0); }), kLinkDead);
    EXPECT_EQ(theError.errorNo, 106);
    EXPECT_EQ(unwindCode([] { mSync(); }), kLinkDead);
}

// A master's answer that never begins: after the bound of silence the link
// is dead with error 120, even for a receive that would otherwise return -1
// and be tried again. A host with the same setting waits on, period after
// period, for its next command until its user stops it.
int blockRecvStops = 0;
int stopAtTenthPeriod(int caller) { return caller == kCallerBlockRecv && ++blockRecvStops >= 10 ? 1 : 0; }

TEST_F(MsgTest, OnlyAMastersWaitForAnAnswerIsBounded) {
    useShortTick();
    theLink.answer_wait_ticks = kAnswerWaitTicks;
    char buf[16];
    for (const int fatal : {0, 1}) {
        SCOPED_TRACE(fatal);
        const uint32_t start = clock_ticks();
        EXPECT_EQ(unwindCode([&] { msgrecv(buf, sizeof buf, fatal); }), kLinkDead);
        EXPECT_EQ(theError.errorNo, 120);
        EXPECT_GE(clock_ticks() - start, static_cast<uint32_t>(kAnswerWaitTicks));
    }
    wire.send(encodeFrame('0', 'A', bytesOf("x")));
    EXPECT_EQ(msgrecv(buf, sizeof buf, 1), 'A') << "an answer within the bound is delivered";

    theLink.role = LinkRole::Host;
    theLink.stop_check = stopAtTenthPeriod;
    blockRecvStops = 0;
    const uint32_t start = clock_ticks();
    EXPECT_EQ(unwindCode([&] { msgrecv(buf, sizeof buf, 1); }), kRequestFailed);
    EXPECT_EQ(theError.errorNo, 105) << "the host was still waiting when its user stopped it";
    EXPECT_GE(clock_ticks() - start, static_cast<uint32_t>(9 * kAckTicks));
}

// The far end delivers our block but its ACK is lost, and it sends its answer
// at once: our retry crosses its answer on the line. Each side discards the
// other's block; the far end recognises our retry as a repeat and
// acknowledges it, and its own answer then arrives intact.
TEST_F(MsgTest, CrossingBlocksAreResolvedByTheDiscard) {
    LinePair far;
    const int child = runChild(far.korvanEnd, [] {
        char buf[64];
        if (msgrecv(buf, sizeof buf, 1) != 'Q') return 1;
        msgsend("Panswer");
        return theLink.blockStats.discarded == 1 && theLink.blockStats.send_retries == 1 ? 0 : 2;
    });
    // Relay between our wire end and the child's, losing the child's first ACK.
    std::jthread relay([&] {
        Wire ours(line.testEnd), theirs(far.testEnd);
        bool dropped = false;
        pollfd fds[2] = {{line.testEnd, POLLIN, 0}, {far.testEnd, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, 3000) <= 0) return;
            if (fds[0].revents & POLLIN) {
                int c = ours.recvByte(0);
                if (c < 0) return;
                theirs.send(static_cast<uint8_t>(c));
            }
            if (fds[1].revents & POLLIN) {
                int c = theirs.recvByte(0);
                if (c < 0) return;
                if (c == ACK && !dropped) {
                    dropped = true;
                    continue;
                }
                ours.send(static_cast<uint8_t>(c));
            }
            if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) return;
        }
    });
    msgsend("Qquestion");
    char buf[64];
    EXPECT_EQ(msgrecv(buf, sizeof buf, 1), 'P');
    EXPECT_STREQ(buf, "answer");
    EXPECT_EQ(theLink.blockStats.discarded, 1);
    EXPECT_EQ(theLink.blockStats.send_retries, 1);
    EXPECT_EQ(waitChild(child), 0);
    ::shutdown(line.testEnd, SHUT_RDWR);
}

}  // namespace
}  // namespace korvan::test

namespace korvan::test {
namespace {

// The frames the far end reads: the wire form of a checked frame and of
// its answers.
struct CheckedFrame {
    uint8_t seq = 0;
    Bytes data;
    Bytes wire;
};
std::optional<CheckedFrame> recvChecked(Wire& wire) {
    CheckedFrame f;
    int c = wire.recvByte(kWaitMs);
    if (c != SOH) return std::nullopt;
    f.wire.push_back(SOH);
    for (int k = 0; k < 4; ++k) f.wire.push_back(static_cast<uint8_t>(wire.recvByte(kWaitMs)));
    f.seq = f.wire[1];
    while ((c = wire.recvByte(kWaitMs)) >= 0 && c != ETX) {
        f.wire.push_back(static_cast<uint8_t>(c));
        if (c == ESC) {
            c = wire.recvByte(kWaitMs);
            f.wire.push_back(static_cast<uint8_t>(c));
            c ^= 0x21;
        }
        f.data.push_back(static_cast<uint8_t>(c));
    }
    for (int k = 0; k < 5; ++k) f.wire.push_back(static_cast<uint8_t>(k == 0 ? ETX : wire.recvByte(kWaitMs)));
    return f;
}

// On a checked link a block whose first try a NAK refused goes again with
// an eighth of its data (the far end has not taken that sequence). After a
// stray answer it goes again whole, since the far end may have taken it;
// so it does after a NAK to a later try, which may be a second NAK of the
// first try's damaged frame arriving after a try the far end has taken. On
// a plain link a block always goes again as it was.
TEST_F(MsgTest, FileDataRefusedOnACheckedLinkGoesAgainShorter) {
    const Bytes data = bytesOf(seeded_bytes(1024, 5));
    struct Case {
        const char* what;
        bool checked;
        Bytes answers;              // to the tries before the last, which is acknowledged
        std::vector<size_t> tries;  // their data bytes
    };
    const Case cases[] = {
        {"checked, NAK", true, {NAK}, {1024, 128}},
        {"checked, a stray answer", true, {'z'}, {1024, 1024}},
        {"checked, a stray answer, then NAK", true, {'z', NAK}, {1024, 1024, 1024}},
        {"plain, NAK", false, {NAK}, {1024, 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        theLink.send_seq = '0';
        theLink.checked_frames = c.checked;
        std::vector<size_t> tries;
        std::jthread peer([&] {
            for (size_t k = 0; k <= c.answers.size(); ++k) {
                if (c.checked) {
                    const std::optional<CheckedFrame> f = recvChecked(wire);
                    if (!f) return;
                    EXPECT_EQ(f->seq, '0');
                    EXPECT_EQ(f->data, Bytes(data.begin(), data.begin() + static_cast<ptrdiff_t>(f->data.size())));
                    EXPECT_EQ(f->wire, encodeCheckedFrame('0', 'D', f->data)) << "the frame of its data";
                    tries.push_back(f->data.size());
                } else {
                    const std::optional<Frame> f = wire.recvFrame(kWaitMs);
                    if (!f) return;
                    tries.push_back(f->data.size());
                }
                wire.send(k < c.answers.size() ? c.answers[k] : ACK);
            }
        });
        EXPECT_EQ(blksend_data('D', data.data(), data.size()), c.tries.back());
        peer.join();
        EXPECT_EQ(tries, c.tries);
        EXPECT_EQ(theLink.send_seq, '1');
    }
    theLink.checked_frames = false;
}

}  // namespace
}  // namespace korvan::test
