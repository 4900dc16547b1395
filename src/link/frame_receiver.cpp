// The block protocol's receive side, byte by byte: frames, their checks and
// escapes, the answer waits, the discard of a crossing block and the quiet
// spell, as transitions with the clock passed in.
#include "link/frame_receiver.h"

#include <algorithm>

#include "link/crc32.h"

namespace korvan {

void FrameReceiver::receive_block(uint8_t* buffer, int maximum, uint16_t recv_seq, int attempts, uint32_t now_ticks,
                                  int bound_ticks) {
    job_ = Job::Block;
    bound_ticks_ = std::max(bound_ticks, 0);
    buffer_ = buffer;
    maximum_ = maximum;
    recv_seq_ = recv_seq;
    tries_left_ = attempts;
    spent_ = attempts < 1;
    frame_ = Frame{};
    state_ = State::Idle;
    if (!spent_) begin_attempt(now_ticks);
}

void FrameReceiver::send_block(uint16_t recv_seq, int tries) {
    job_ = Job::Send;
    bound_ticks_ = 0;
    recv_seq_ = recv_seq;
    tries_left_ = tries;
    spent_ = tries < 1;
    state_ = State::Idle;
}

void FrameReceiver::send_enq(int tries) {
    job_ = Job::Enq;
    bound_ticks_ = 0;
    tries_left_ = tries;
    spent_ = tries < 1;
    state_ = State::Idle;
}

void FrameReceiver::drain(uint32_t now_ticks) {
    job_ = Job::Drain;
    bound_ticks_ = 0;
    spent_ = false;
    state_ = State::Quiet;
    since_ticks_ = now_ticks;
}

void FrameReceiver::sent(uint32_t now_ticks, int extra_ticks) {
    if (tries_left_ < 1 || (job_ != Job::Send && job_ != Job::Enq)) return;
    --tries_left_;
    answer_ticks_ = kAckTicks + std::max(extra_ticks, 0);
    state_ = State::Answer;
    since_ticks_ = now_ticks;
}

void FrameReceiver::begin_attempt(uint32_t now_ticks) {
    --tries_left_;
    state_ = State::Start;
    since_ticks_ = heard_ticks_ = now_ticks;
}

bool FrameReceiver::unheard(uint32_t now_ticks) const {
    return bound_ticks_ > 0 && now_ticks - heard_ticks_ >= static_cast<uint32_t>(bound_ticks_);
}

// Before each data byte: a frame that has already stored more than the
// maximum fails without reading further.
FrameReceiver::Event FrameReceiver::await_data() {
    state_ = State::Data;
    return frame_.data_bytes > maximum_ ? fail_try(Event::TooLong, since_ticks_) : Event::None;
}

FrameReceiver::Event FrameReceiver::store(uint8_t byte) {
    buffer_[frame_.data_bytes++] = byte;
    sum_ += byte;
    return await_data();
}

FrameReceiver::Event FrameReceiver::judge(uint32_t now_ticks) {
    Frame& f = frame_;
    const bool header_ok = f.seq >= 0 && f.length_byte >= 0 && f.type >= 0;
    if (f.checked) {
        const uint8_t header[] = {static_cast<uint8_t>(f.seq), static_cast<uint8_t>(f.length_byte >> 8),
                                  static_cast<uint8_t>(f.length_byte), static_cast<uint8_t>(f.type)};
        uint32_t crc = crc32_update(kCrc32Start, header, sizeof header);
        f.computed_crc = crc32_final(crc32_update(crc, buffer_, static_cast<size_t>(f.data_bytes)));
        f.length_ok = header_ok && f.length_byte == f.data_bytes + 1;
        f.check_ok = f.check >= 0 && f.crc == f.computed_crc;
    } else {
        f.computed_check = static_cast<int>(sum_ & 0xFF);
        // The length counts as wrong only when the modulo-256 check fails,
        // so that a long block with a bad check byte is not also reported
        // as a length error.
        f.length_ok = header_ok && f.length_byte == ((f.data_bytes + 1) & 0xFF);
        f.check_ok = f.check >= 0 && f.check == f.computed_check;
    }
    f.expected_seq = next_seq(recv_seq_);
    f.seq_ok = f.seq == f.expected_seq;
    // On a checked link a plain frame's additive check cannot vouch for its
    // data: it may only be acknowledged again.
    const bool trusted = f.checked || !checked_;
    if (f.length_ok && f.check_ok && f.seq == recv_seq_) return fail_try(Event::Duplicate, now_ticks);
    if (f.length_ok && f.check_ok && f.seq_ok && trusted) return finish(Event::Delivered);
    return fail_try(Event::Rejected, now_ticks);
}

// A block's failed attempt begins the next, if one is left; a sent block's or
// ENQ's failed try waits for the caller to send again.
FrameReceiver::Event FrameReceiver::fail_try(Event e, uint32_t now_ticks) {
    state_ = State::Idle;
    if (job_ == Job::Block && tries_left_ > 0) begin_attempt(now_ticks);
    else spent_ = tries_left_ < 1;
    return e;
}

FrameReceiver::Event FrameReceiver::finish(Event e) {
    state_ = State::Idle;
    return e;
}

void FrameReceiver::drop(uint8_t byte) {
    sum_ += byte;
    drop_crc_ = crc32_byte(drop_crc_, byte);
    if (drop_left_ >= 0) --drop_left_;
}

FrameReceiver::Event FrameReceiver::step(uint8_t byte, uint32_t now_ticks) {
    since_ticks_ = now_ticks;
    switch (state_) {
    case State::Idle: return Event::None;

    case State::Start:
        if (byte == STX || (checked_ && byte == SOH)) {
            frame_ = Frame{};
            frame_.checked = byte == SOH;
            sum_ = 0;
            state_ = State::Seq;
            return Event::None;
        }
        // The peer starting a session again. ENQ is not escaped, so inside a
        // frame it is only a data byte; here it ends the wait.
        if (byte == ENQ && restarts_) return finish(Event::Restart);
        // A stray byte is the far end still talking: the bound starts again.
        heard_ticks_ = now_ticks;
        return Event::NoStart;
    case State::Seq:
        frame_.seq = byte;
        sum_ += byte;
        state_ = frame_.checked ? State::LengthHigh : State::Length;
        return Event::None;
    case State::LengthHigh:
        frame_.length_byte = byte << 8;
        state_ = State::Length;
        return Event::None;
    case State::Length:
        // A checked length whose high byte timed out stays -1.
        frame_.length_byte = frame_.checked ? frame_.length_byte | byte : byte;
        sum_ += byte;
        state_ = State::Type;
        return Event::None;
    case State::Type:
        frame_.type = byte;
        sum_ += byte;
        return await_data();
    case State::Data:
        if (byte == ETX) {
            buffer_[frame_.data_bytes] = '\0';
            state_ = State::Check;
            check_left_ = frame_.checked ? kCrcBytes : 1;
            return Event::None;
        }
        if (byte == ESC) {
            state_ = State::Escaped;
            return Event::None;
        }
        return store(byte);
    case State::Escaped: return store(static_cast<uint8_t>(byte ^ kEscapeXor));  // any byte may follow ESC
    case State::Check:
        if (frame_.checked) {
            frame_.crc = (frame_.crc << 8) | byte;
            if (--check_left_ > 0) return Event::None;
            frame_.check = 0;
        } else {
            frame_.check = byte;
        }
        return judge(now_ticks);

    case State::Answer:
        if (job_ == Job::Enq) return byte == ACK ? finish(Event::Synced) : fail_try(Event::EnqUnanswered, now_ticks);
        if (byte == ACK) return finish(Event::Acked);
        if (byte == NAK) return fail_try(Event::Naked, now_ticks);
        if (byte == STX || (checked_ && byte == SOH)) {
            drop_checked_ = byte == SOH;
            state_ = State::DropSeq;
            return Event::Crossing;
        }
        state_ = State::Quiet;
        return Event::None;

    // The dropped block's type counts as one of the bytes its length byte
    // covers; the reading goes on past its ETX until the line is quiet.
    case State::DropSeq:
        drop_seq_ = byte;
        drop_crc_ = crc32_byte(kCrc32Start, byte);
        state_ = drop_checked_ ? State::DropLengthHigh : State::DropLength;
        return Event::None;
    case State::DropLengthHigh:
        drop_left_ = byte << 8;
        drop_crc_ = crc32_byte(drop_crc_, byte);
        state_ = State::DropLength;
        return Event::None;
    case State::DropLength:
        drop_left_ = drop_checked_ ? drop_left_ | byte : byte;
        drop_crc_ = crc32_byte(drop_crc_, byte);
        sum_ = static_cast<uint32_t>(drop_seq_ + byte);
        state_ = State::Drop;
        return Event::None;
    case State::Drop:
        if (byte == ESC) state_ = State::DropEscaped;
        else if (byte == ETX) {
            state_ = State::DropCheck;
            check_left_ = drop_checked_ ? kCrcBytes : 1;
            drop_got_ = 0;
        } else {
            drop(byte);
        }
        return Event::None;
    case State::DropEscaped:
        drop(static_cast<uint8_t>(byte ^ kEscapeXor));
        state_ = State::Drop;
        return Event::None;
    case State::DropCheck: {
        drop_got_ = (drop_got_ << 8) | byte;
        if (--check_left_ > 0) return Event::None;
        state_ = State::Drop;
        const bool check_ok = drop_checked_ ? drop_got_ == crc32_final(drop_crc_) : byte == (sum_ & 0xFF);
        if (check_ok && drop_left_ == 0 && drop_seq_ == recv_seq_) return Event::Reacked;
        return Event::None;
    }

    case State::Quiet: return Event::None;
    }
    return Event::None;
}

int FrameReceiver::bytes_before_event() const {
    if (state_ != State::Data || frame_.length_byte < 0) return 0;
    const int room_left = maximum_ - frame_.data_bytes + 1;  // the byte past the room ends the frame
    if (frame_.checked) {
        const int data_left = std::max(frame_.length_byte - 1 - frame_.data_bytes, 0);
        return std::min(data_left + 1 + kCrcBytes, room_left);
    }
    const int data_left = (frame_.length_byte - 1 - frame_.data_bytes) & 0xFF;
    return std::min(data_left + 2, room_left);
}

FrameReceiver::Fed FrameReceiver::feed(std::span<const uint8_t> bytes, uint32_t now_ticks) {
    size_t i = 0;
    while (i < bytes.size()) {
        if (state_ == State::Data) {
            // The bulk of a frame: plain data bytes, stored and summed in one
            // pass, up to the one that would make the frame too long.
            const size_t room = static_cast<size_t>(maximum_ - frame_.data_bytes) + 1;
            const size_t end = i + std::min(room, bytes.size() - i);
            uint8_t* out = buffer_ + frame_.data_bytes;
            uint32_t sum = sum_;
            size_t j = i;
            for (; j < end && bytes[j] != ETX && bytes[j] != ESC; ++j) {
                *out++ = bytes[j];
                sum += bytes[j];
            }
            if (j > i) {
                sum_ = sum;
                frame_.data_bytes += static_cast<int>(j - i);
                since_ticks_ = now_ticks;
                i = j;
                if (const Event e = await_data(); e != Event::None) return {i, e};
                continue;
            }
        }
        if (const Event e = step(bytes[i++], now_ticks); e != Event::None) return {i, e};
    }
    return {i, Event::None};
}

FrameReceiver::Event FrameReceiver::timeout(uint32_t now_ticks) {
    if (state_ == State::Idle || now_ticks < deadline()) return Event::None;
    return wait_ended(now_ticks);
}

FrameReceiver::Event FrameReceiver::wait_ended(uint32_t now_ticks) {
    since_ticks_ = now_ticks;
    switch (state_) {
    case State::Idle: return Event::None;

    // Silence for the whole bound ends the job, attempts left or not: a peer
    // that has lost its place in the exchange would never answer.
    case State::Start:
        if (unheard(now_ticks)) {
            tries_left_ = 0;
            spent_ = true;
            return finish(Event::Unheard);
        }
        return Event::NoStart;
    // A header byte that timed out takes its place as -1: the reading goes
    // on, and the frame fails its checks.
    case State::Seq:
        frame_.seq = -1;
        sum_ -= 1;
        state_ = frame_.checked ? State::LengthHigh : State::Length;
        return Event::None;
    case State::LengthHigh:
        frame_.length_byte = -1;
        state_ = State::Length;
        return Event::None;
    case State::Length:
        frame_.length_byte = -1;
        sum_ -= 1;
        state_ = State::Type;
        return Event::None;
    case State::Type:
        frame_.type = -1;
        sum_ -= 1;
        return await_data();
    case State::Data:
    case State::Escaped: return fail_try(Event::TimedOut, now_ticks);
    case State::Check: frame_.check = -1; return judge(now_ticks);

    case State::Answer:
        if (job_ == Job::Enq) return fail_try(Event::EnqUnanswered, now_ticks);
        state_ = State::Quiet;
        return Event::None;

    case State::DropSeq:
        drop_seq_ = -1;
        state_ = drop_checked_ ? State::DropLengthHigh : State::DropLength;
        return Event::None;
    case State::DropLengthHigh:
        drop_left_ = -1;
        state_ = State::DropLength;
        return Event::None;
    case State::DropLength:
        drop_left_ = -1;
        sum_ = static_cast<uint32_t>(drop_seq_ - 1);
        state_ = State::Drop;
        return Event::None;
    case State::Drop:
    case State::DropEscaped:
    case State::DropCheck: return fail_try(Event::Unanswered, now_ticks);

    case State::Quiet: return job_ == Job::Send ? fail_try(Event::Unanswered, now_ticks) : finish(Event::Quiet);
    }
    return Event::None;
}

void FrameReceiver::resume(uint32_t now_ticks) { since_ticks_ = now_ticks; }

uint32_t FrameReceiver::deadline() const {
    switch (state_) {
    case State::Start:
        if (bound_ticks_ > 0)
            return std::min(since_ticks_ + kAckTicks, heard_ticks_ + static_cast<uint32_t>(bound_ticks_));
        return since_ticks_ + kAckTicks;
    case State::Answer: return since_ticks_ + static_cast<uint32_t>(answer_ticks_);
    default: return since_ticks_ + kCharTicks;
    }
}

void FrameReceiver::count(Event e, BlockStats& stats) const {
    switch (e) {
    case Event::Duplicate:
        ++stats.duplicates;
        ++stats.recv_failures;
        break;
    case Event::Rejected:
        if (!frame_.length_ok) ++stats.len_errors;
        if (!frame_.check_ok) ++stats.bcc_errors;
        if (!frame_.seq_ok) ++stats.seq_errors;
        ++stats.naks_sent;
        ++stats.recv_failures;
        break;
    case Event::TooLong:
    case Event::TimedOut:
    case Event::Unheard: ++stats.recv_failures; break;
    case Event::Naked:
        ++stats.naks_received;
        ++stats.send_retries;
        break;
    case Event::Crossing: ++stats.discarded; break;
    case Event::Unanswered: ++stats.send_retries; break;
    default: break;
    }
}

}  // namespace korvan
