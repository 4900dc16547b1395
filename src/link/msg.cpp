// msg: frames, escaping, the block check, acknowledgements and retries, the
// discard of a block that crosses our own, and the ENQ/ACK session start.
// Strictly stop-and-wait: one block outstanding, each answered by exactly
// one acknowledgement character.
#include "link/msg.h"

#include <array>

#include "diag/log.h"
#include "diag/trace.h"
#include "link/errors.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/keyboard.h"
#include "resources/strings.h"

namespace korvan {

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
};

constexpr int kTries = 10;
constexpr int kClosingTries = 2;  // while the session is closing
constexpr uint8_t kEscapeXor = 0x21;
constexpr int kIdentification = '1';  // carries the password: masked in the trace
constexpr int kHostSyncWaitMs = 500;  // poll period of the host's ENQ wait

// Bytes that travel as ESC, byte XOR 0x21. ENQ is deliberately not among them.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> t{};
    for (uint8_t b : {STX, ETX, ACK, NAK, ESC}) t[b] = true;
    return t;
}();

// String resources of the statistics report.
constexpr int kReportTitle = 521;
constexpr int kReportSent = 522;
constexpr int kReportReceived = 523;
constexpr int kReportErrors = 524;

int tries() { return theLink.link_state == kSessionClosing ? kClosingTries : kTries; }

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
size_t putData(uint8_t b) {
    if (kEscaped[b]) {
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

// Returns the bytes of the frame on the line.
size_t writeFrame(int type, const uint8_t* data, size_t length) {
    const uint8_t seq = static_cast<uint8_t>(theLink.send_seq);
    const uint8_t lenByte = static_cast<uint8_t>((length + 1) & 0xFF);
    unsigned sum = seq + lenByte + static_cast<uint8_t>(type);
    put(STX);
    put(seq);
    put(lenByte);
    put(static_cast<uint8_t>(type));
    size_t bytes = 6;  // STX, sequence, length, type, ETX, check
    for (size_t i = 0; i < length; ++i) {
        bytes += putData(data[i]);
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

// Reads the block that answered our own with STX and drops it, acknowledging
// it only when it repeats the block we delivered last (its sender lost our
// ACK). Ends when the line has been quiet for a character time.
void discardIncoming() {
    ++theLink.blockStats.discarded;
    if (trace_on) trace_note("<--- Message Discarded");
    const int s = rxchar(kCharTicks);
    int n = rxchar(kCharTicks);
    unsigned sum = static_cast<unsigned>(s + n);
    for (;;) {
        int c = rxchar(kCharTicks);
        if (c < 0) return;
        if (c == ESC) {
            c = rxchar(kCharTicks);
            if (c < 0) return;
            sum += static_cast<unsigned>(c ^ kEscapeXor);
            --n;
        } else if (c == ETX) {
            const int bcc = rxchar(kCharTicks);
            if (bcc < 0) return;
            if (static_cast<unsigned>(bcc) == (sum & 0xFF) && n == 0 && s == theLink.recv_seq) {
                put(ACK);
                com_flush();
            }
        } else {
            sum += static_cast<unsigned>(c);
            --n;
        }
    }
}

enum class Attempt { Delivered, Failed };

struct FrameChecks {
    bool lengthOk, bccOk;
};

// One receive attempt after STX has been seen.
Attempt receiveFrame(uint8_t* buffer, int maximum, int& length, int& type) {
    const int seq = rxchar(kCharTicks);
    const int lenByte = rxchar(kCharTicks);
    type = rxchar(kCharTicks);
    // A byte that timed out takes its place as -1 and fails the checks.
    int sum = seq + lenByte + type;
    int count = 0;
    for (;;) {
        if (count > maximum) return Attempt::Failed;  // too long: no answer
        int c = rxchar(kCharTicks);
        if (c < 0) return Attempt::Failed;            // silence inside a frame: no answer
        if (c == ETX) break;
        if (c == ESC) {
            c = rxchar(kCharTicks);
            if (c < 0) return Attempt::Failed;
            c ^= kEscapeXor;
        }
        buffer[count++] = static_cast<uint8_t>(c);
        sum += c;
    }
    buffer[count] = '\0';
    const int bcc = rxchar(kCharTicks);
    const bool headerOk = seq >= 0 && lenByte >= 0 && type >= 0;
    const FrameChecks checks{headerOk && lenByte == ((count + 1) & 0xFF), bcc >= 0 && bcc == (sum & 0xFF)};
    const int expected = next_seq(theLink.recv_seq);

    if (checks.lengthOk && checks.bccOk && seq == theLink.recv_seq) {
        put(ACK);
        com_flush();
        ++theLink.blockStats.duplicates;
        return Attempt::Failed;
    }
    if (checks.lengthOk && checks.bccOk && seq == expected) {
        put(ACK);
        com_flush();
        theLink.recv_seq = static_cast<uint16_t>(seq);
        if (trace_on) dumpBlock(type, buffer, static_cast<size_t>(count), kReceived);
        length = count;
        return Attempt::Delivered;
    }

    // The length counts as wrong only when the modulo-256 check failed, so
    // that a long block with a bad check byte is not also reported as a
    // length error.
    if (!checks.lengthOk) ++theLink.blockStats.len_errors;
    if (!checks.bccOk) ++theLink.blockStats.bcc_errors;
    if (seq != expected) ++theLink.blockStats.seq_errors;
    if (trace_on) {
        dumpBlock(type < 0 ? 0 : type, buffer, static_cast<size_t>(count), kReceived);
        if (!checks.lengthOk) trace_note(strprintf("LEN Error Got %d, Expect %d", lenByte, count + 1));
        if (!checks.bccOk) trace_note(strprintf("BCC Error Got %02x Expect %02x", bcc, sum & 0xFF));
        if (seq != expected) trace_note(strprintf("SEQ Error Got %02x Expect %02x", seq, expected));
    }
    put(NAK);
    com_flush();
    ++theLink.blockStats.naks_sent;
    return Attempt::Failed;
}

// Waits for the STX that starts a block; never uses up an attempt.
void awaitStart() {
    for (;;) {
        if (theLink.host() && stopRequested(kCallerBlockRecv) != 0)
            userCancel(kPosHostStop, kRequestFailed);
        if (masterLineEnded()) raiseError(kModule, kPosLineEnded, 120);
        const int c = rxchar(kAckTicks);
        if (c == STX) return;
        if (c == ENQ) unwindTo(kModule, kPosPeerRestarted, kPeerRestarted);
    }
}

}  // namespace

int blksend(int type, const uint8_t* data, size_t length) {
    ++theLink.blockStats.blocks_sent;
    const int n = tries();
    for (int t = 0; t < n; ++t) {
        if (trace_on) dumpBlock(type, data, length, kSent);
        const size_t bytes = writeFrame(type, data, length);
        const int c = rxchar(kAckTicks + transmitTicks(bytes));
        if (c == ACK) {
            theLink.send_seq = next_seq(theLink.send_seq);
            return theLink.send_seq;
        }
        if (c == STX)
            discardIncoming();
        else if (c == NAK)
            ++theLink.blockStats.naks_received;
        else
            rxdrain();
        ++theLink.blockStats.send_retries;
    }
    raiseError(kModule, kPosSendFailed, 106);
}

int blkrecv(uint8_t* buffer, int& length, int fatal) {
    ++theLink.blockStats.blocks_requested;
    const int maximum = length;
    const int n = tries();
    for (int a = 0; a < n; ++a) {
        awaitStart();
        int type = 0;
        if (receiveFrame(buffer, maximum, length, type) == Attempt::Delivered) return type;
        ++theLink.blockStats.recv_failures;
    }
    if (fatal == 1) raiseError(kModule, kPosRecvFailed, 120);
    return -1;
}

int msgsend(std::string_view text) {
    if (text.empty()) return theLink.send_seq;  // nothing to say: no type, no block
    return blksend(static_cast<uint8_t>(text[0]), reinterpret_cast<const uint8_t*>(text.data()) + 1,
                   text.size() - 1);
}

int msgrecv(char* buffer, int size, int fatal) {
    if (size < 1) return -1;  // no room even for the terminator
    int length = size - 1;
    return blkrecv(reinterpret_cast<uint8_t*>(buffer), length, fatal);
}

int rxchar(int ticks) {
    if (com_avail()) return com_getc();
    const uint32_t deadline = clock_ticks() + static_cast<uint32_t>(ticks);
    for (;;) {
        if (com_avail()) return com_getc();
        if (masterLineEnded()) return -1;
        if (kbd_cancel()) {
            if (theLink.cancel_hook) {
                theLink.cancel_hook();
                return -1;
            }
            userCancel(kPosKeyCancel, kLinkDead);
        }
        if ((theLink.host() || theLink.link_windows_open != 0) && stopRequested(kCallerRxchar) != 0)
            userCancel(kPosWindowCancel, kLinkDead);
        const int wait_ms = ms_until_tick(deadline);
        if (wait_ms <= 0) return -1;
        com_wait(wait_ms);
    }
}

void rxdrain() {
    while (rxchar(kCharTicks) >= 0) {
    }
}

void mSync() {
    theLink.send_seq = 0x30;
    theLink.recv_seq = 0x37;
    rxdrain();
    for (int t = 0; t < kTries; ++t) {
        put(ENQ);
        if (rxchar(kAckTicks) == ACK) return;
    }
    raiseError(kModule, kPosSyncFailed, 106);
}

void hSync() {
    while (com_avail()) com_getc();
    for (;;) {
        if (com_avail()) {
            if (com_getc() == ENQ) break;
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
    put(ACK);
    com_flush();
}

void blkreport(int bias) {
    (void)bias;  // every caller passes 0
    const BlockStats& s = theLink.blockStats;
    auto v = [](uint16_t x) { return FormatArg{static_cast<long>(x)}; };
    log_write(get_string(kReportTitle), kLogTimed);
    const std::string lines[] = {
        format_resource(get_string(kReportSent), {v(s.blocks_sent), v(s.naks_received), v(s.send_retries)}),
        format_resource(get_string(kReportReceived),
                        {v(s.blocks_requested), v(s.naks_sent), v(s.recv_failures)}),
        format_resource(get_string(kReportErrors), {v(s.len_errors), v(s.seq_errors), v(s.bcc_errors),
                                                    v(s.duplicates), v(s.discarded)}),
    };
    for (const std::string& line : lines) {
        log_write(line, kLogContinued);
        trace_note(line);
    }
}

}  // namespace korvan
