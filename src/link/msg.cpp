// msg: frames, escaping, the block check, acknowledgements and retries, the
// discard of a block that crosses our own, and the ENQ/ACK session start.
// What arrives is read by the frame receiver; this file waits for the line
// around it, and answers and counts as the receiver says.
// Strictly stop-and-wait: one block outstanding, each answered by exactly
// one acknowledgement character.
#include "link/msg.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "diag/log.h"
#include "diag/trace.h"
#include "link/crc32.h"
#include "link/errors.h"
#include "link/frame_receiver.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/keyboard.h"
#include "resources/strings.h"

namespace korvan {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
LinkState theLink;

namespace {

constexpr const char* kModule = "msg";

// Raising positions, as they appear in the trace's LongJump records.
enum Position : int {
    kPosSendFailed = 1,
    kPosRecvFailed = 2,
    kPosPeerRestarted = 3,
    kPosHostStop = 4,
    kPosKeyCancel = 5,
    kPosWindowCancel = 6,
    kPosSyncFailed = 7,
    kPosHostSyncKey = 8,
    kPosHostSyncWindow = 9,
    kPosLineEnded = 10,
    kPosNoAnswer = 11,
};

constexpr int kIdentification = '1';  // carries the password: masked in the trace
constexpr int kHostSyncWaitMs = 500;  // poll period of the host's ENQ wait
// A block whose first try was refused goes again with this share of its
// data: a line that damaged one frame of that length will likely damage the
// next as well.
constexpr size_t kRefusedShare = 8;

// Bytes that travel as ESC, byte XOR 0x21. ENQ is deliberately not among
// them. A checked frame escapes SOH as well, so that its start cannot occur
// inside a frame.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> t{};
    for (uint8_t b : {STX, ETX, ACK, NAK, ESC}) t[b] = true;
    return t;
}();
// ENQ too: a checked frame damaged at its start is read as stray bytes, and
// an ENQ among them would restart the session.
constexpr std::array<bool, 256> kCheckedEscaped = [] {
    std::array<bool, 256> t = kEscaped;
    t[SOH] = true;
    t[ENQ] = true;
    return t;
}();

// String resources of the statistics report.
constexpr int kReportTitle = 521;
constexpr int kReportSent = 522;
constexpr int kReportReceived = 523;
constexpr int kReportErrors = 524;

int tries() { return block_tries(theLink.link_state); }

// The far end has closed the line for good (a socket or a program that
// ended): nothing more can arrive, so the master's waits end at once and
// the request fails with a dead link instead of waiting for the user to
// cancel. The host keeps waiting, as it does on a silent cable, for the
// user's stop.
bool masterLineEnded() { return !theLink.host() && com_line_ended(); }

// The user's pending stop request, through the hook the program handed in.
int stopRequested(int caller) { return theLink.stop_check ? theLink.stop_check(caller) : 0; }

void put(uint8_t b) { com_putc(b); }

// Returns the bytes it put on the line.
size_t putData(uint8_t b, const std::array<bool, 256>& escaped) {
    if (escaped[b]) {
        put(ESC);
        put(static_cast<uint8_t>(b ^ kEscapeXor));
        return 2;
    }
    put(b);
    return 1;
}

// Ticks the line needs to carry `bytes` at the port's rate (10 bits a byte).
// The driver hands a whole frame to the line at once, where the UART sent it
// byte by byte before the wait for its answer began; the wait is lengthened
// by this much, so that a long block on a slow line is not timed out while
// it is still being sent.
int transmitTicks(size_t bytes) {
    const int rate_bps = com_rate_bps();
    if (rate_bps <= 0) return 0;
    const double ms = static_cast<double>(bytes) * 10.0 * 1000.0 / rate_bps;
    return static_cast<int>(ms / tick_ms()) + 1;
}

void dumpBlock(int type, const uint8_t* data, size_t length, int direction) {
    trace_byte(static_cast<uint8_t>(type), direction);
    const bool masked = type == kIdentification;
    for (size_t i = 0; i < length; ++i) trace_byte(masked ? '*' : data[i], direction);
    trace_commit();
}

// A checked frame: SOH, the sequence, the length (data bytes + 1) in 16
// bits high byte first, the type, the escaped data, ETX, and the CRC-32 of
// the sequence, length, type and data, high byte first. Returns the bytes
// of the frame on the line.
size_t writeCheckedFrame(int type, const uint8_t* data, size_t length) {
    const uint8_t seq = static_cast<uint8_t>(theLink.send_seq);
    const uint16_t count = static_cast<uint16_t>(length + 1);
    const uint8_t header[] = {seq, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count),
                              static_cast<uint8_t>(type)};
    const uint32_t crc = crc32_final(crc32_update(crc32_update(kCrc32Start, header, sizeof header), data, length));
    put(SOH);
    for (uint8_t b : header) put(b);
    size_t bytes = 2 + sizeof header + kCrcBytes;  // SOH, header, ETX, CRC
    for (size_t i = 0; i < length; ++i) bytes += putData(data[i], kCheckedEscaped);
    put(ETX);
    for (int shift = 24; shift >= 0; shift -= 8) put(static_cast<uint8_t>(crc >> shift));
    return bytes;
}

// Returns the bytes of the frame on the line.
size_t writeFrame(int type, const uint8_t* data, size_t length) {
    if (theLink.checked_frames) return writeCheckedFrame(type, data, length);
    const uint8_t seq = static_cast<uint8_t>(theLink.send_seq);
    const uint8_t lenByte = static_cast<uint8_t>((length + 1) & 0xFF);
    unsigned sum = seq + lenByte + static_cast<uint8_t>(type);
    put(STX);
    put(seq);
    put(lenByte);
    put(static_cast<uint8_t>(type));
    size_t bytes = 6;  // STX, sequence, length, type, ETX, check
    for (size_t i = 0; i < length; ++i) {
        bytes += putData(data[i], kEscaped);
        sum += data[i];
    }
    put(ETX);
    put(static_cast<uint8_t>(sum & 0xFF));
    return bytes;
}

[[noreturn]] void userCancel(int position, int code) {
    localError(105);
    unwindTo(kModule, position, code);
}

// One turn of a character wait that found no byte: what every wait looks at
// each time it wakes, then the sleep until the next byte or `deadline`.
// False when the wait is over: the deadline has passed, the master's line
// has ended, or the cancel key has gone to the cancel hook.
bool waitTurn(uint32_t deadline, int gather_bytes = 0) {
    if (masterLineEnded()) return false;
    if (const int cancel = kbd_cancel_in_wait(); cancel != 0) {
        // A read only follows a wait that saw the line readable, so bytes
        // may have come since the last one: they are taken first, as they
        // arrived before the key was looked at, and the key is looked at
        // again once the line has nothing more to give.
        if (com_wait(0) > 0) {
            kbd_cancel_defer(cancel);
            return true;
        }
        if (theLink.cancel_hook) {
            theLink.cancel_hook();
            return false;
        }
        userCancel(kPosKeyCancel, kLinkDead);
    }
    if ((theLink.host() || theLink.link_windows_open != 0) && stopRequested(kCallerRxchar) != 0)
        userCancel(kPosWindowCancel, kLinkDead);
    const int wait_ms = ms_until_tick(deadline);
    if (wait_ms <= 0) return false;
    com_wait(wait_ms, gather_bytes);
    return true;
}

// The next byte of the ring, or -1 when a wait must come first.
int takeByte() {
    const std::span<const uint8_t> run = com_peek();
    if (run.empty()) return -1;
    const uint8_t c = run[0];
    com_consume(1);
    return c;
}

using Event = FrameReceiver::Event;

// Hands the port's bytes to the receiver until one makes an event, waiting
// between them up to the receiver's deadline. The bytes the ring holds are
// taken at one clock reading, a run up to the ring's wrap at a time;
// whatever follows an event stays in the ring.
Event awaitEvent(FrameReceiver& rx) {
    if (!rx.waiting()) return Event::None;
    rx.resume(clock_ticks());
    for (;;) {
        if (std::span<const uint8_t> run = com_peek(); !run.empty()) {
            const uint32_t now = clock_ticks();
            for (; !run.empty(); run = com_peek()) {
                const FrameReceiver::Fed fed = rx.feed(run, now);
                com_consume(fed.bytes);
                if (fed.event != Event::None) return fed.event;
            }
            continue;
        }
        if (!waitTurn(rx.deadline(), rx.bytes_before_event())) {
            if (const Event e = rx.wait_ended(clock_ticks()); e != Event::None) return e;
        }
    }
}

// Puts the receiver's answer to an event on the line at once: the caller may
// go on to slow work before it next touches the line.
void putAnswer(Event e) {
    switch (FrameReceiver::answer(e)) {
    case FrameReceiver::Answer::Ack: put(ACK); break;
    case FrameReceiver::Answer::Nak: put(NAK); break;
    case FrameReceiver::Answer::None: return;
    }
    com_flush();
}

void traceRejected(const FrameReceiver::Frame& f, const uint8_t* data) {
    dumpBlock(f.type < 0 ? 0 : f.type, data, static_cast<size_t>(f.data_bytes), kReceived);
    if (!f.length_ok) trace_note(strprintf("LEN Error Got %d, Expect %d", f.length_byte, f.data_bytes + 1));
    if (!f.check_ok && f.checked)
        trace_note(strprintf("CRC Error Got %08x Expect %08x", static_cast<unsigned>(f.crc),
                             static_cast<unsigned>(f.computed_crc)));
    else if (!f.check_ok) trace_note(strprintf("BCC Error Got %02x Expect %02x", f.check, f.computed_check));
    if (!f.seq_ok) trace_note(strprintf("SEQ Error Got %02x Expect %02x", f.seq, f.expected_seq));
}

}  // namespace

namespace {

// Sends the block; with `shrink`, on a checked link, a NAK to its first try
// makes the next try carry an eighth of the data. Returns the bytes of the
// data that went in the acknowledged frame. Only that NAK may shrink it:
// arriving before any other answer, it can only be the far end's refusal of
// the first try (a NAK of an earlier block comes before that block's "Y"
// answer and is read as a stray byte there), so the sequence is still free
// for a shorter frame. A later NAK may be a second one for the first try
// (its damaged frame read as two), arriving after a second try the far end
// has taken; a frame that met silence or a stray answer may have been taken
// too. Either goes again as it was, so that a repeat the far end takes for
// a duplicate is always the block it has.
size_t sendBlock(int type, const uint8_t* data, size_t length, bool shrink) {
    ++theLink.blockStats.blocks_sent;
    FrameReceiver rx;
    rx.use_checked_frames(theLink.checked_frames);
    rx.send_block(theLink.recv_seq, tries());
    theLink.last_send_tries = 0;
    while (!rx.spent()) {
        ++theLink.last_send_tries;
        if (trace_is_on()) dumpBlock(type, data, length, kSent);
        const size_t bytes = writeFrame(type, data, length);
        com_flush();  // the answer wait begins once the frame has gone to the line
        rx.sent(clock_ticks(), transmitTicks(bytes));
        while (rx.waiting()) {
            const Event e = awaitEvent(rx);
            rx.count(e, theLink.blockStats);
            if (e == Event::Acked) {
                theLink.send_seq = next_seq(theLink.send_seq);
                return length;
            }
            if (e == Event::Naked && shrink && theLink.checked_frames && theLink.last_send_tries == 1 &&
                length > kLeastDataBytes) {
                length = std::max(kLeastDataBytes, length / kRefusedShare);
                if (theLink.data_bytes > length) theLink.data_bytes = length;  // and the blocks after it
            }
            // A block that answered ours with STX is read and dropped; only a
            // repeat of the block we delivered last (its sender lost our ACK)
            // is acknowledged.
            if (e == Event::Crossing && trace_is_on()) trace_note("<--- Message Discarded");
            putAnswer(e);
        }
    }
    raiseError(kModule, kPosSendFailed, 106);
}

}  // namespace

int blksend(int type, const uint8_t* data, size_t length) {
    sendBlock(type, data, length, false);
    return theLink.send_seq;
}

size_t blksend_data(int type, const uint8_t* data, size_t length) { return sendBlock(type, data, length, true); }

int blkrecv(uint8_t* buffer, int& length, int fatal) {
    ++theLink.blockStats.blocks_requested;
    FrameReceiver rx;
    // Only a master bounds the wait: a host waits for its next command as
    // long as its user lets it.
    const int bound = theLink.host() ? 0 : theLink.answer_wait_ticks;
    rx.use_checked_frames(theLink.checked_frames);
    // Only a master's bounded wait for an answer: whoever waits for the next
    // command (KORVAN's host, the peer's host role) takes the master's ENQ.
    rx.take_restarts(!theLink.checked_frames || bound == 0);
    rx.receive_block(buffer, length, theLink.recv_seq, tries(), clock_ticks(), bound);
    while (rx.waiting()) {
        // Before each period of the wait for STX, and so before each stray
        // byte; the wait itself never uses up an attempt.
        if (rx.awaiting_start()) {
            if (theLink.host() && stopRequested(kCallerBlockRecv) != 0) userCancel(kPosHostStop, kRequestFailed);
            if (masterLineEnded()) raiseError(kModule, kPosLineEnded, 120);
        }
        const Event e = awaitEvent(rx);
        rx.count(e, theLink.blockStats);
        if (e == Event::Restart) unwindTo(kModule, kPosPeerRestarted, kPeerRestarted);
        // The far end has lost its place in the exchange (or the line is
        // gone): a dead link, even where a failed receive would be retried,
        // since each retry would wait out the bound again.
        if (e == Event::Unheard) {
            if (trace_is_on()) trace_note("No answer");
            raiseError(kModule, kPosNoAnswer, 120);
        }
        const FrameReceiver::Frame& f = rx.frame();
        if (e == Event::Rejected && trace_is_on()) traceRejected(f, buffer);
        putAnswer(e);
        if (e == Event::Delivered) {
            theLink.recv_seq = static_cast<uint16_t>(f.seq);
            if (trace_is_on()) dumpBlock(f.type, buffer, static_cast<size_t>(f.data_bytes), kReceived);
            length = f.data_bytes;
            return f.type;
        }
    }
    if (fatal == 1) raiseError(kModule, kPosRecvFailed, 120);
    return -1;
}

int msgsend(std::string_view text) {
    if (text.empty()) return theLink.send_seq;  // nothing to say: no type, no block
    return blksend(static_cast<uint8_t>(text[0]), reinterpret_cast<const uint8_t*>(text.data()) + 1, text.size() - 1);
}

int msgrecv(char* buffer, int size, int fatal) {
    if (size < 1) return -1;  // no room even for the terminator
    int length = size - 1;
    return blkrecv(reinterpret_cast<uint8_t*>(buffer), length, fatal);
}

int rxchar(int ticks) {
    if (const int c = takeByte(); c >= 0) return c;
    const uint32_t deadline = clock_ticks() + static_cast<uint32_t>(ticks);
    for (;;) {
        if (const int c = takeByte(); c >= 0) return c;
        if (!waitTurn(deadline)) return -1;
    }
}

void rxdrain() {
    FrameReceiver rx;
    rx.drain(clock_ticks());
    awaitEvent(rx);
}

void mSync() {
    theLink.send_seq = 0x30;
    theLink.recv_seq = 0x37;
    link_go_plain();  // a new session agrees afresh
    rxdrain();
    FrameReceiver rx;
    rx.send_enq(kEnqTries);
    while (!rx.spent()) {
        put(ENQ);
        com_flush();
        rx.sent(clock_ticks());
        if (awaitEvent(rx) == Event::Synced) return;
    }
    raiseError(kModule, kPosSyncFailed, 106);
}

void hSync() {
    while (com_avail()) com_getc();
    for (;;) {
        if (const int c = takeByte(); c >= 0) {
            if (c == ENQ) break;
            continue;
        }
        if (kbd_cancel()) {
            trace_note("Ctl-brk in hSync");
            userCancel(kPosHostSyncKey, kLinkDead);
        }
        if (stopRequested(kCallerHostSync) != 0) userCancel(kPosHostSyncWindow, kLinkDead);
        // The wait wakes for the line, the keyboard and signals; the period
        // only bounds how long a missed wake-up could go unnoticed.
        com_wait(kHostSyncWaitMs);
    }
    theLink.link_state = kSessionActive;
    link_go_plain();  // a new session agrees afresh
    put(ACK);
    com_flush();
}

void link_go_plain() {
    theLink.checked_frames = false;
    theLink.data_bytes = 0;
    theLink.clean_blocks = 0;
}

size_t link_data_bytes(size_t maximum) {
    LinkState& l = theLink;
    if (!l.checked_frames || maximum <= kLeastDataBytes) return maximum;
    if (l.data_bytes == 0 || l.data_bytes > maximum) {
        l.data_bytes = maximum;
        l.clean_blocks = 0;
    } else if (l.last_send_tries > 1) {
        l.data_bytes = std::max(kLeastDataBytes, l.data_bytes >> std::min(l.last_send_tries - 1, 8));
        l.clean_blocks = 0;
    } else if (++l.clean_blocks >= kCleanBlocksToGrow) {
        l.data_bytes = std::min(maximum, l.data_bytes * 2);
        l.clean_blocks = 0;
    }
    return l.data_bytes;
}

namespace {
// KXLINKEXT's value, in either case, is `word`.
bool link_extension_is(std::string_view word) {
    const char* v = std::getenv(kLinkExtensionVariable);
    if (!v) return false;
    const std::string_view text(v);
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) { return (a | 0x20) == (b | 0x20); });
}
}  // namespace

bool link_extension_wanted() { return !link_extension_is("off"); }

bool link_extension_offered() { return link_extension_is("on"); }

void blkreport(int bias) {
    (void)bias;  // every caller passes 0
    const BlockStats& s = theLink.blockStats;
    auto v = [](uint16_t x) { return FormatArg{static_cast<long>(x)}; };
    log_write(get_string(kReportTitle), kLogTimed);
    const std::string lines[] = {
        format_resource(get_string(kReportSent), {v(s.blocks_sent), v(s.naks_received), v(s.send_retries)}),
        format_resource(get_string(kReportReceived), {v(s.blocks_requested), v(s.naks_sent), v(s.recv_failures)}),
        format_resource(get_string(kReportErrors),
                        {v(s.len_errors), v(s.seq_errors), v(s.bcc_errors), v(s.duplicates), v(s.discarded)}),
    };
    for (const std::string& line : lines) {
        log_write(line, kLogContinued);
        trace_note(line);
    }
}

}  // namespace korvan
