// Modem control: a Hayes-compatible modem driven with AT commands and
// numeric result codes, between the serial port and the two link owners:
// initialisation, the five ways of dialling, the answer set-up of host mode
// and the hang-up at the end of a link.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvan {

// Error numbers of modem control beyond the link's own.
constexpr int kErrPeerNoMemory = 118;  // the peer ran out of memory: raised by other layers, it fails a link start too
constexpr int kErrNoConnection = 130;  // no accepted result within the dial's time limits

// The environment variables read at every initialisation.
constexpr const char* kModemInitVariable = "KXMODEM";
constexpr const char* kRingsVariable = "KXRINGS";

// Reply lines and the dial command are at most this long.
constexpr size_t kModemLineMax = 63;

// Waits in clock ticks. A reply must continue without a gap of kReplyGapTicks;
// the whole dial may take kDialLimitTicks. The hang-up's silence around
// "+++" is longer than a Hayes modem's factory guard time (S12 = 50, one
// second), so that a modem left at its defaults takes the escape.
constexpr int kReplyGapTicks = 40;
constexpr int kDialLimitTicks = 2400;
constexpr int kGuardTicks = 22;

// Sets up the line: dials as master (by `dial`), prepares auto-answer as
// host. 0 when the line is ready, else 105, 117 or 130. Called only when
// `via` is not 1.
int modem_connect();
// Hangs up with "+++" and "ATHZS0=0" after automatic dialling and in host
// mode; sends nothing on a cable or after manual or script dialling as
// master. Returns 0.
int modem_hangup();
// 1 for the numbers that mean the link could not be started: 117, 118, 130.
int is_link_failure(int number);
// Sends a dial script to the modem, showing it in the dialing terminal:
// "." a carriage return and a wait for quiet, ";" a wait for quiet, "^X" a
// control character, "\X" the character X itself.
void dial_script_send(std::string_view script);
// Reports failure `number`: alert, the text in status line 3, a log line,
// the error box.
void modem_fail(int number);
// Records error `number` as localError does, with modem control's own
// account of the failure as the text where it has one (a dial string that
// the dial command cannot hold, a result such as BUSY).
void modem_record_error(int number);

// The most characters of a number that the dial command of `dial` (1-3)
// holds after its prefix; 0 for the methods that build no dial command.
size_t dial_number_room(int dial);
// The text that refuses a number too long for the dial command of `dial`.
std::string dial_too_long_text(int dial);

// The number of rings before the modem answers in host mode: KXRINGS
// limited to 1-9, 1 when absent or not a positive number.
int modem_rings();

// The state of a program just started: no dial refused.
void modem_reset();

// The line operations; each traces the bytes it moves when the trace is on.
void modem_putc(uint8_t byte);
void modem_send(std::string_view text);
int modem_getc();
// A byte within `ticks`, or -1.
int modem_readc(int ticks);
// Drops what arrives until `ticks` pass with nothing (or a zero byte comes).
void modem_drain(int ticks);
// One reply line (carriage return ended, control bytes dropped, at most 63
// characters) into `line`; false on a time-out of `ticks` between bytes.
bool modem_read_line(std::string& line, int ticks);

}  // namespace korvan
