// The block protocol's receive side as a byte-fed machine: the wait for a
// block's STX and its frame, the wait for the answer to a block or an ENQ we
// sent (with the discard of a block that crosses ours), and the quiet spell
// after a stray answer. Bytes and time-outs go in with the clock passed in;
// out comes what happened, what to answer and what to count. The caller does
// the waiting and the line's I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/msg.h"

namespace korvan {

// Tries of a block sent, or attempts at a block received: fewer while the
// session is closing at the user's quit.
constexpr int block_tries(uint16_t link_state) { return link_state == kSessionClosing ? 2 : 10; }
// ENQs of the master's session start.
constexpr int kEnqTries = 10;

class FrameReceiver {
public:
    enum class Event : uint8_t {
        None,  // nothing yet: more bytes, or the deadline

        // Receiving a block.
        NoStart,    // a period of the wait for STX ended: 200 silent ticks or a stray byte
        Restart,    // ENQ where STX was awaited: the peer has restarted the session
        Unheard,    // a bounded wait for STX heard nothing for its whole bound: the job has failed
        Delivered,  // a new block, now in the buffer
        Duplicate,  // the block delivered last, again (its ACK was lost): acknowledged, dropped
        Rejected,   // a frame that failed its length, check or sequence
        TooLong,    // more data than the buffer holds
        TimedOut,   // silence inside the frame's data

        // Waiting for the answer to a block we sent.
        Acked,
        Naked,       // the try has failed
        Crossing,    // STX: the peer's block crossed ours; it is read and dropped
        Reacked,     // the dropped block repeats the one delivered last
        Unanswered,  // silence, a stray answer or a dropped block, then a quiet line: the try has failed

        // Waiting for the answer to ENQ.
        Synced,
        EnqUnanswered,  // silence or another byte: the try has failed

        Quiet,  // the line has been quiet for a character wait
    };

    enum class Answer : uint8_t { None, Ack, Nak };

    // The frame of a block's last attempt. A header byte or check byte that
    // timed out is -1, and so fails the checks.
    struct Frame {
        int seq = -1, length_byte = -1, type = -1, check = -1;
        int data_bytes = 0;
        int computed_check = 0;  // of what arrived
        int expected_seq = 0;
        // The length is compared modulo 256, as the length byte carries it;
        // a checked frame's 16-bit length (in length_byte) exactly.
        bool length_ok = false, check_ok = false, seq_ok = false;
        // A checked frame: its CRC-32 as it came (check is 0 once all four
        // bytes have) and as computed over its sequence, length, type and
        // data.
        bool checked = false;
        uint32_t crc = 0, computed_crc = 0;
    };

    // blkrecv: a block into `buffer`, which holds maximum + 1 bytes, in up to
    // `attempts` attempts. A failed attempt starts the next at once. With
    // `bound_ticks` above 0 the wait for STX ends once the line has brought
    // no byte for that long (a master awaiting an answer); with 0 it goes on
    // until a byte or the caller ends it (a host awaiting its next command).
    void receive_block(uint8_t* buffer, int maximum, uint16_t recv_seq, int attempts, uint32_t now_ticks,
                       int bound_ticks = 0);
    // blksend: the answers to a block sent in up to `tries` tries. The caller
    // writes each try's frame and then calls sent().
    void send_block(uint16_t recv_seq, int tries);
    // Both ends have agreed to checked frames: a frame may begin with SOH
    // (a crossing one as well), and a plain frame is never delivered, only
    // acknowledged again when it repeats the block delivered last (the far
    // end lost our ACK just as the link turned checked). Set before the
    // job begins; off, the receiver knows only plain frames.
    void use_checked_frames(bool on) { checked_ = on; }
    // Whether an ENQ where STX is awaited restarts the session (the
    // default) or is a stray byte: a master on a checked link knows that a
    // host of ours never restarts a session, so an ENQ there can only be a
    // byte the line has damaged.
    void take_restarts(bool on) { restarts_ = on; }
    // mSync: the answers to up to `tries` ENQs, each followed by sent().
    void send_enq(int tries);
    // rxdrain: until the line has been quiet for a character wait.
    void drain(uint32_t now_ticks);
    // A try's frame or ENQ has gone to the line at `now_ticks`: its answer
    // wait begins, `extra_ticks` longer than 200 for the frame's own
    // transmission time.
    void sent(uint32_t now_ticks, int extra_ticks = 0);

    // Feeds one byte that arrived by `now_ticks`. The bulk of a frame, plain
    // data bytes with room left for them, is taken here, inline in the
    // caller's loop.
    Event add(uint8_t byte, uint32_t now_ticks) {
        if (state_ == State::Data && byte != ETX && byte != ESC && frame_.data_bytes < maximum_) {
            buffer_[frame_.data_bytes++] = byte;
            sum_ += byte;
            since_ticks_ = now_ticks;
            return Event::None;
        }
        return step(byte, now_ticks);
    }
    // Feeds bytes that arrived by `now_ticks` up to the first that makes an
    // event, which is returned with the number of bytes taken.
    struct Fed {
        size_t bytes;
        Event event;
    };
    Fed feed(std::span<const uint8_t> bytes, uint32_t now_ticks);
    // Called when no byte arrived until `now_ticks`: ends the current wait
    // once its deadline has passed.
    Event timeout(uint32_t now_ticks);
    // Ends the current wait at `now_ticks` whatever its deadline (the line has
    // ended, or the cancel key's hook was called).
    Event wait_ended(uint32_t now_ticks);
    // Starts the current wait again at `now_ticks`: the caller comes back to
    // the line after handling an event, and its own time is no silence of
    // the line.
    void resume(uint32_t now_ticks);
    // The tick at which the current wait runs out.
    uint32_t deadline() const;
    // The fewest bytes that must still arrive before the block being read
    // can end, if it is undamaged: its data as the length byte gives them
    // (modulo 256, and no more than the buffer's room; a checked frame's
    // length exactly), then ETX and the check. No byte before them makes an event, so a wait may let
    // them gather. 0 outside a frame's data.
    int bytes_before_event() const;

    // True while a wait is in progress; false once the job or its try is over.
    bool waiting() const { return state_ != State::Idle; }
    // True while STX is awaited (between the periods of that wait the caller
    // looks for the host's stop request and a line that has ended).
    bool awaiting_start() const { return state_ == State::Start; }
    // True when a try has failed and none is left (or none was given).
    bool spent() const { return spent_; }
    // After Delivered, Duplicate and Rejected: the frame.
    const Frame& frame() const { return frame_; }

    // The byte that answers an event on the line.
    static constexpr Answer answer(Event e) {
        switch (e) {
        case Event::Delivered:
        case Event::Duplicate:
        case Event::Reacked: return Answer::Ack;
        case Event::Rejected: return Answer::Nak;
        default: return Answer::None;
        }
    }
    // Adds an event to the statistics.
    void count(Event e, BlockStats& stats) const;

private:
    enum class Job : uint8_t { None, Block, Send, Enq, Drain };
    // clang-format off
    enum class State : uint8_t {
        Idle,
        // A block: the wait for STX, its header, its data, its check byte.
        Start, Seq, LengthHigh, Length, Type, Data, Escaped, Check,
        // The answer to a block or ENQ sent.
        Answer,
        // A crossing block, read and dropped.
        DropSeq, DropLengthHigh, DropLength, Drop, DropEscaped, DropCheck,
        // Until the line is quiet.
        Quiet,
    };
    // clang-format on

    Event step(uint8_t byte, uint32_t now_ticks);
    void begin_attempt(uint32_t now_ticks);
    Event await_data();
    Event store(uint8_t byte);
    Event judge(uint32_t now_ticks);
    Event fail_try(Event e, uint32_t now_ticks);
    bool unheard(uint32_t now_ticks) const;
    Event finish(Event e);
    void drop(uint8_t byte);

    Job job_ = Job::None;
    State state_ = State::Idle;
    uint32_t since_ticks_ = 0;  // when the current wait began: the last byte, or a (re)start
    // The bounded wait for STX: the last byte heard, or the attempt's start.
    // Neither the 200-tick periods nor the caller's resume move it.
    uint32_t heard_ticks_ = 0;
    int bound_ticks_ = 0;  // 0: unbounded
    int answer_ticks_ = kAckTicks;
    int tries_left_ = 0;  // tries not yet begun
    bool spent_ = false;
    bool checked_ = false;  // checked frames agreed
    bool restarts_ = true;  // ENQ where STX is awaited restarts the session
    int check_left_ = 0;    // check bytes still to come after ETX
    uint16_t recv_seq_ = 0;
    uint8_t* buffer_ = nullptr;
    int maximum_ = 0;
    uint32_t sum_ = 0;  // modulo 2^32; only its low byte counts
    Frame frame_;
    // A dropped block: its sequence byte, and the count its length byte gave,
    // taken down by each byte after it (once below zero it stays at -1: it
    // can no longer come back to 0).
    int drop_seq_ = -1;
    int drop_left_ = -1;
    bool drop_checked_ = false;
    uint32_t drop_crc_ = 0;  // running, over what follows its SOH up to ETX
    uint32_t drop_got_ = 0;  // its CRC-32 bytes so far
};

}  // namespace korvan
