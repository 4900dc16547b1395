// A serial endpoint: the thing a COM port is joined to. One small interface,
// one file a kind: a device (termios), tcp:HOST:PORT, listen:[HOST:]PORT,
// pty, exec:COMMAND and fd:N (an inherited descriptor, for tests and for
// programs started by exec:).
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/line_control.h"

namespace korvan {

// What a read of an endpoint found.
enum class ReadStatus {
    Data,         // `bytes` bytes came in
    Nothing,      // nothing for now: the endpoint would block
    Interrupted,  // a signal cut the read short before anything came
    Ended,        // the far end closed the line
    Failed,       // the line failed (errno says why)
};
struct ReadResult {
    ReadStatus status = ReadStatus::Nothing;
    size_t bytes = 0;  // with Data, 1 or more
};
// What read(2) returning `n` (errno telling why when negative) found.
ReadResult read_result(ssize_t n);

class Endpoint {
public:
    virtual ~Endpoint() = default;
    // A descriptor that poll() reports readable when bytes (or end of line)
    // arrive, in non-blocking mode.
    virtual int fd() const = 0;
    // Non-blocking: what has come in, at most `len` bytes into `buf`.
    virtual ReadResult read_some(uint8_t* buf, size_t len);
    // Non-blocking; as write(2): -1 with errno EAGAIN when nothing moves.
    virtual ssize_t write_some(const uint8_t* buf, size_t len);
    // The line rate in bit/s; only a real device does anything with it.
    virtual void set_speed(int rate_bps) { (void)rate_bps; }
    // The control lines; only a real device has them, and on any other
    // endpoint (a pseudo-terminal, a socket) these calls do nothing.
    virtual void set_dtr(bool raised) { (void)raised; }
    virtual Carrier carrier() const { return Carrier::Unknown; }
    // What the endpoint is, for messages ("/dev/pts/7", "tcp:localhost:2000").
    virtual std::string describe() const = 0;
    // A device endpoint: true once the device has gone from the machine (a
    // USB adapter pulled out), which no waiting brings back on this
    // descriptor.
    virtual bool removed() const { return false; }
    // A listening endpoint: true once a caller has connected to it.
    virtual bool caller_connected() const { return false; }
    // True for an endpoint that waits for callers (listen:), which can take
    // the next caller at once after one has left.
    virtual bool listens() const { return false; }
    // True for a listening endpoint that callers from other machines can
    // reach (an address other than loopback).
    virtual bool reachable_from_network() const { return false; }
};

// How a device is to be driven beyond its speed.
struct LineOptions {
    bool rts_cts = false;  // RTS/CTS hardware flow control
};

// Opens the endpoint that `where` names. On failure returns nullptr and puts a
// message for the user into `error`.
std::unique_ptr<Endpoint> open_endpoint(const std::string& where, int rate_bps, std::string& error,
                                        LineOptions options = {});

// Writes all of buf, waiting in poll() while the endpoint is full. False
// when the line is gone or the user breaks (SIGINT) while it waits.
bool write_all(Endpoint& ep, const uint8_t* buf, size_t len);

enum class WriteResult {
    Done,         // every byte was taken
    Gone,         // the line is gone (peer closed, device error)
    Stalled,      // the endpoint took nothing for stall_ms
    Interrupted,  // a signal arrived with the break flag set
};
// Writes buf like write_all, but gives up when the endpoint takes nothing for
// `stall_ms` (-1: never) or the user breaks; `written` counts what went out.
WriteResult write_within(Endpoint& ep, const uint8_t* buf, size_t len, size_t& written, int stall_ms);

// The path of the run's pseudo-terminal (the pty endpoint) once it has been
// made; "" before.
std::string pty_endpoint_path();

// Where an endpoint's word to the user goes ("serial line on pseudo-terminal
// /dev/pts/7", which the program on the far end must be given): standard
// error, unless a program that draws on the terminal takes it (nullptr: back
// to standard error); a standard error that is not a terminal has it then
// as well. The sink is kept across endpoint_reset, as the screen
// that set it is.
using EndpointNoteSink = void (*)(const std::string& note);
void set_endpoint_note_sink(EndpointNoteSink sink);
EndpointNoteSink endpoint_note_sink();

// As in a program just started: the pseudo-terminal and the listening
// socket kept for the run while no port has them open are let go (the next
// pty or listen: endpoint makes a new one).
void endpoint_reset();
// Lets the listening socket kept between sessions go, so that a caller who
// comes once host mode has ended is refused rather than left unanswered.
void endpoint_release_listener();

}  // namespace korvan
