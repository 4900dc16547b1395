// Modem control: initialisation with AT commands, tone, pulse and plain
// dialling with the numeric result codes, manual and script dialling in the
// dialing terminal, the answer set-up of host mode, the hang-up, and the
// report of a failed dial.
#include "conn/modem.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "conn/dial_result.h"
#include "conn/dial_script.h"
#include "conn/dialing_terminal.h"
#include "conn/settings.h"
#include "conn/status.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/keyboard.h"
#include "platform/ui/toolkit.h"
#include "resources/colors.h"
#include "resources/strings.h"

namespace korvan {

namespace {

constexpr const char* kWakeUp = "AT\r";
constexpr const char* kMasterInit = "ATE0V0X0Q0S0=0\r";
constexpr const char* kHostInitFormat = "ATE0V0X0Q0S0=%d\r";
constexpr const char* kEscape = "+++";
constexpr const char* kHangUp = "ATHZS0=0\r";
constexpr uint8_t kCarriageReturn = 0x0D;

constexpr int kTextDialling = 1301;
constexpr int kTextPreparing = 1302;
constexpr int kFailureFormat = 1303;
constexpr int kTextDialTooLong = 1308;
constexpr int kTextHangingUp = 1315;
constexpr int kTextCancelled = 1316;
constexpr int kErrorTextBase = 3000;

constexpr int kWakeUpDrainTicks = 40;
constexpr int kBeforeDialDrainTicks = 20;
constexpr int kAfterHangUpDrainTicks = 60;
// A modem set to &D2 hangs up when DTR drops for this long (just over half
// a second): the hang-up of a modem that did not take the escape.
constexpr int kDtrDropTicks = 10;
constexpr int kDialByteTicks = 4;
constexpr int kMinRings = 1;
constexpr int kMaxRings = 9;
// A KXMODEM value is a modem command line; one longer than this is no
// command any modem takes.
constexpr size_t kInitValueMax = 255;
// While the user dials by hand, the wait for a byte or a key wakes at
// least this often, so that events queued without a keyboard are seen.
constexpr int kManualWaitTicks = 2;

constexpr const char* kDialPrefixes[] = {"ATDT", "ATDP", "ATD"};

// Modem control's state: set when the last dial failed for a reason of its
// own (refused before anything was sent, or a result such as BUSY), the
// text that tells why.
struct LastDial {
    std::string why;
    void reset() { *this = LastDial{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
LastDial lastDial;

bool isConfirmation(const std::string& line) { return line == "0" || line == "OK"; }

void modem_init() {
    if (const char* value = std::getenv(kModemInitVariable)) {
        modem_send(std::string_view(value, ::strnlen(value, kInitValueMax)));
        modem_send("\r");
        return;
    }
    const int rings = modem_rings();
    modem_send(kWakeUp);
    modem_drain(kWakeUpDrainTicks);
    if (theSettings.link_role == kLinkMaster) modem_send(kMasterInit);
    else if (theSettings.link_role == kLinkHost) modem_send(strprintf(kHostInitFormat, rings));
}

// Reads reply lines until one confirms the last command; false when a line
// does not come within the gap.
bool confirmed() {
    std::string line;
    for (;;) {
        if (!modem_read_line(line, kReplyGapTicks)) return false;
        if (isConfirmation(line)) return true;
    }
}

// Shows what arrives until the line has been quiet for the reply gap.
void waitForQuiet() {
    for (;;) {
        const int c = modem_readc(kReplyGapTicks);
        if (c < 0) return;
        term_putc(static_cast<uint8_t>(c));
    }
}

std::string_view dialString() {
    return {theSettingsFile.dial_string, ::strnlen(theSettingsFile.dial_string, sizeof theSettingsFile.dial_string)};
}

std::string_view dialPrefix() {
    return kDialPrefixes[std::clamp<int>(theSettings.dial, kDialTone, kDialPlain) - kDialTone];
}

// The dial command for `dial` 1-3, or nothing when the dial string would not
// fit in it.
std::optional<std::string> dialCommand() {
    if (dialString().size() > dial_number_room(theSettings.dial)) return std::nullopt;
    std::string command(dialPrefix());
    command += dialString();
    return command;
}

// From the initialisation to the dial's result: 0 when connected, else 105,
// 117 or 130.
int initialiseAndDial(const std::string& command) {
    modem_init();
    if (!confirmed()) return kErrNoModem;
    modem_drain(kBeforeDialDrainTicks);
    conn_status_line(1, get_string(kTextDialling));
    conn_status_line(2, dialString());
    modem_send(command);
    modem_putc(kCarriageReturn);
    DialResult result;
    result.start(clock_ticks());
    for (;;) {
        if (cancel_check(kCallerDial) != 0) return kErrCancelled;
        const int c = modem_readc(kDialByteTicks);
        if (c < 0) {
            // A line that has ended brings no result: waiting out the limit
            // would only spin.
            if (result.timeout(clock_ticks()) == DialResult::Event::TimedOut || com_line_ended())
                return kErrNoConnection;
            continue;
        }
        switch (result.add(static_cast<uint8_t>(c), clock_ticks())) {
        case DialResult::Event::Connected: return 0;
        case DialResult::Event::Refused: lastDial.why = get_string(result.cause()); return kErrNoConnection;
        default: break;
        }
    }
}

int automaticDial() {
    conn_status_open();
    const std::optional<std::string> command = dialCommand();
    if (!command) {
        // Cut short, the number would reach somebody else.
        lastDial.why = dial_too_long_text(theSettings.dial);
        modem_fail(kErrNoConnection);
        return kErrNoConnection;
    }
    conn_status_line(1, get_string(kTextPreparing));
    // The status window is watching the line: stop requests reach the
    // character waits too, for as long as the dial runs.
    ++theLink.link_windows_open;
    struct WindowWatch {
        ~WindowWatch() { --theLink.link_windows_open; }
    } watch;

    int result = 0;
    try {
        result = initialiseAndDial(*command);
    } catch (const Unwind&) {
        // A stop taken inside a character wait: the window says so before
        // the hang-up that follows keeps the user waiting.
        if (theError.errorNo == kErrCancelled) conn_status_line(1, get_string(kTextCancelled));
        throw;
    }
    if (result == kErrCancelled) conn_status_line(1, get_string(kTextCancelled));
    if (result != 0) modem_fail(result);
    return result;
}

// Waits for Alt+A or Alt+X in the dialing terminal, showing what the modem
// sends meanwhile.
int terminalWait() {
    while (term_state() == kTermWaiting) {
        flush_events();
        if (term_state() != kTermWaiting) break;
        // Without its window nobody can end the wait; a quit ends it too.
        if (term_window() == 0 || app_terminated() || quit_signalled()) return kErrCancelled;
        while (com_avail() > 0) term_putc(static_cast<uint8_t>(modem_getc()));
        com_wait(ms_until_tick(clock_ticks() + kManualWaitTicks));
    }
    return term_state() == kTermConnected ? 0 : kErrCancelled;
}

int manualDial() {
    set_term_state(kTermWaiting);
    set_term_hint(1);
    term_open(kDialManual);
    if (theSettings.via == kViaHayesType2 || theSettings.via == kViaHayesType3) dial_script_send("\r");
    return terminalWait();
}

int scriptDial() {
    set_term_state(kTermWaiting);
    set_term_hint(0);
    term_open(kDialScript);
    dial_script_send(dialString());
    set_term_hint(1);
    if (const Window w = term_window(); w != 0) {
        invalidate_rect(w, nullptr);
        update_window(w);
    }
    return terminalWait();
}

// Reads the replies to the escape until the line has been quiet for
// `ticks`; true once one of them confirms it (the modem is in command mode).
bool escapeTaken(int ticks) {
    std::string line;
    while (modem_read_line(line, ticks)) {
        if (isConfirmation(line)) return true;
    }
    return false;
}

// Drops DTR for kDtrDropTicks, dropping what arrives meanwhile (NO
// CARRIER), then raises it again for the commands that follow.
void dropDtr() {
    com_set_dtr(false);
    // Raised again however the wait ends, a cancel unwinding through it too.
    struct RaiseAgain {
        ~RaiseAgain() { com_set_dtr(true); }
    } raiseAgain;
    const uint32_t until = clock_ticks() + kDtrDropTicks;
    for (uint32_t now = clock_ticks(); now < until; now = clock_ticks()) {
        if (modem_readc(static_cast<int>(until - now)) < 0 && com_line_ended()) {
            // An ended line answers at once: the rest of the time is slept.
            ::poll(nullptr, 0, ms_until_tick(until));
            break;
        }
    }
}

int answerSetUp() {
    modem_init();
    return confirmed() ? 0 : kErrNoModem;
}

}  // namespace

void modem_reset() { lastDial.reset(); }

size_t dial_number_room(int dial) {
    if (dial < kDialTone || dial > kDialPlain) return 0;
    return kModemLineMax - std::string_view(kDialPrefixes[dial - kDialTone]).size();
}

std::string dial_too_long_text(int dial) {
    return format_resource(get_string(kTextDialTooLong), {static_cast<long>(dial_number_room(dial))});
}

int modem_rings() {
    const char* value = std::getenv(kRingsVariable);
    if (!value) return kMinRings;
    // A decimal number as a C program would read it: leading blanks, a sign,
    // then digits up to the first other character; large values saturate.
    const char* p = value;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) n = std::min<long>(n * 10 + (*p - '0'), kMaxRings + 1);
    if (negative) n = -n;
    return static_cast<int>(std::clamp<long>(n, kMinRings, kMaxRings));
}

void modem_putc(uint8_t byte) {
    if (trace_is_on()) {
        trace_byte(byte, kSent);
        trace_commit();
    }
    com_putc(byte);
}

void modem_send(std::string_view text) {
    for (const char c : text) modem_putc(static_cast<uint8_t>(c));
}

int modem_getc() {
    const int c = com_getc();
    if (trace_is_on() && c >= 0) {
        trace_byte(static_cast<uint8_t>(c), kReceived);
        trace_commit();
    }
    return c;
}

int modem_readc(int ticks) {
    const int c = rxchar(ticks);
    if (trace_is_on() && c > 0) {
        trace_byte(static_cast<uint8_t>(c), kReceived);
        trace_commit();
    }
    return c;
}

void modem_drain(int ticks) {
    while (modem_readc(ticks) > 0) {
    }
}

bool modem_read_line(std::string& line, int ticks) {
    line.clear();
    for (;;) {
        const int c = modem_readc(ticks);
        if (c < 0) return false;
        if (c == kCarriageReturn) return true;
        if (c < 0x20) continue;
        line.push_back(static_cast<char>(c));
        if (line.size() >= kModemLineMax) return true;
    }
}

void dial_script_send(std::string_view script) {
    DialScript steps(script);
    for (;;) {
        const DialScript::Step step = steps.next(com_avail() > 0);
        switch (step.kind) {
        case DialScript::Step::Kind::Done: return;
        case DialScript::Step::Kind::WaitForQuiet: waitForQuiet(); break;
        case DialScript::Step::Kind::Send:
            modem_putc(step.byte);
            for (const char c : step.shown) term_putc(static_cast<uint8_t>(c));
            break;
        }
    }
}

int modem_connect() {
    lastDial.why.clear();
    // A call that drops (the far end hangs up, the line fails) ends the
    // session at once where the device reports the carrier.
    com_watch_carrier(true);
    if (theSettings.link_role == kLinkHost) return answerSetUp();
    switch (theSettings.dial) {
    case kDialManual: return manualDial();
    case kDialScript: return scriptDial();
    default: return automaticDial();
    }
}

int modem_hangup() {
    if (theSettings.via == kViaCable) return 0;
    const bool dialled = theSettings.dial >= kDialTone && theSettings.dial <= kDialPlain;
    if (!dialled && theSettings.link_role != kLinkHost) return 0;
    // The hang-up takes seconds of quiet around the escape: as master, the
    // status window tells why nothing else happens meanwhile (the link's
    // request closes it when it ends).
    if (theSettings.link_role == kLinkMaster) {
        conn_status_open();
        conn_status_line(1, get_string(kTextHangingUp));
        conn_status_line(2, "");
        conn_status_line(3, "");
    }
    modem_drain(kGuardTicks);
    modem_send(kEscape);
    // A modem that stays on line (its escape switched off, or the pluses
    // lost) is hung up by DTR, which a modem set to &D2 obeys.
    if (!escapeTaken(kReplyGapTicks)) dropDtr();
    modem_send(kHangUp);
    modem_drain(kAfterHangUpDrainTicks);
    return 0;
}

int is_link_failure(int number) {
    return number == kErrNoModem || number == kErrPeerNoMemory || number == kErrNoConnection ? 1 : 0;
}

void modem_fail(int number) {
    const std::string text = lastDial.why.empty() ? get_string(kErrorTextBase + number) : lastDial.why;
    sound_beep();
    conn_status_line(3, text);
    const std::string message =
        format_resource(get_string(kFailureFormat), {static_cast<long>(number), std::string_view(text)});
    // The panes leave modem failures to this report: the log hears of them here.
    log_write(message, kLogTimed);
    select_colors(kColorsError);
    show_error(message);
}

void modem_record_error(int number) {
    localError(number);
    if (number != kErrNoConnection || lastDial.why.empty()) return;
    const size_t n = std::min(lastDial.why.size(), sizeof theError.errorText - 1);
    std::memcpy(theError.errorText, lastDial.why.data(), n);
    theError.errorText[n] = '\0';
}

}  // namespace korvan
