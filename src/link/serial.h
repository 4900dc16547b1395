// The serial port driver: one open port, an 8192-byte receive ring, byte
// writes, in direct (UART) or BIOS mode, over the endpoint that the port is
// joined to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvan {

constexpr int kRingSize = 8192;

// Speed index 1-8 to bit/s; 0 for an index out of range.
int com_speed_bps(int speed_index);

void com_bios_mode(int flag);
// 0, or -1 when a port is already open or the port cannot be used.
int com_open(int port, int speed_index);
// Beyond the PC's driver: opens a line that is not one of COM1-COM4 on the
// endpoint `where` (any form KXCOMn takes), in direct mode: the companion
// emulator's line.
int com_open_endpoint(const std::string& where, int speed_index);
void com_close();
// Direct mode: 0 when written, -1 when the transmitter stayed busy (the line
// is gone). BIOS mode: the status word.
int com_putc(uint8_t byte);
// Direct mode: bytes in the ring; BIOS mode: 1 when data is ready. An
// empty ring is filled from the line first, so `while (com_avail())
// com_getc();` discards everything that has arrived.
int com_avail();
// The next byte; call com_avail first. BIOS mode: -1 on a receive error.
int com_getc();
// Beyond the PC's driver, in both modes: the bytes the ring holds from the
// next one up to its wrap (what follows the wrap comes once these are
// consumed). An empty ring is filled from the line unless the last read
// emptied it and no wait has seen it readable since: a reader that peeks
// and waits reads the line once a wake. Valid until the next other call.
std::span<const uint8_t> com_peek();
// Takes `bytes` of those com_peek showed as com_getc would, one by one.
void com_consume(size_t bytes);

// Beyond the PC's driver: puts every byte written so far on the line, then
// blocks in poll() until a byte is received, the line ends, a key may be
// waiting, a signal arrives or `timeout_ms` passes (-1: no limit). Returns
// what com_avail would, without another read. `gather_bytes`: the caller
// can act on nothing before that many more bytes have come (the rest of a
// frame's data), so on a line that keeps to its rate the wait first sleeps
// while most of them arrive, one wake for many bytes instead of one for
// every few; a key still wakes it.
int com_wait(int timeout_ms, int gather_bytes = 0);
// Puts every byte written so far on the line.
void com_flush();
// True while a port is open.
bool com_is_open();
// True once the open port has a caller: a byte has come since it was
// opened, or (listen:) a caller has connected.
bool com_caller_present();
// True while the open port waits for callers (listen:) rather than being a
// line of its own.
bool com_listens();
// True while the open port listens on an address other than loopback.
bool com_reachable_from_network();
// True when no port is open or the far end has closed the line and every
// byte it sent has been read: nothing more will arrive. An end that comes
// after the last read is seen once a wait has woken for it.
bool com_line_ended();
// The line rate the open port was opened at, in bit/s; 0 when closed.
int com_rate_bps();
// The open port's endpoint description, for messages; empty when closed.
const char* com_describe();
// Why the last com_open failed, for the user.
const char* com_open_error();
// "the serial port COM1 (/dev/ttyUSB0) was removed" once the open port's
// line ended because its device left the machine, until the next opening
// (also after the close); else "".
const char* com_removed_text();

// Beyond the PC's driver: the open port's DTR line raised or dropped (it is
// raised while the port is open); nothing where the line has none.
void com_set_dtr(bool raised);
// Beyond the PC's driver, for a modem session: from now until the port
// closes, a carrier that has been seen up and then drops ends the line at
// once (com_line_ended), with com_carrier_text telling why. A device that
// reports no carrier is never ended so.
void com_watch_carrier(bool watch);
// "the modem on COM1 (/dev/ttyUSB0) lost the carrier" once the line ended
// so, until the next opening; else "".
const char* com_carrier_text();

// The driver as in a program just started: an open port is let go without
// sending what waits, direct mode, no error.
void com_reset();

}  // namespace korvan
