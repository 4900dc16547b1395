// The control lines of a serial device: DTR, RTS/CTS hardware flow control
// and the carrier (DCD). The device endpoint reaches them through one seam,
// so that tests can see the calls where no UART is there; the seam in use
// is the kernel's unless a test has put one of its own in its place. On a
// descriptor without such lines (a pseudo-terminal, a socket) every call
// does nothing and says so.
#pragma once

namespace korvan {

// The carrier as the device reports it; Unknown where it reports nothing.
enum class Carrier { Unknown, Up, Down };

class LineControl {
public:
    virtual ~LineControl() = default;
    // Raises or drops DTR; false where the device has no such line.
    virtual bool set_dtr(int fd, bool raised) = 0;
    // Switches RTS/CTS flow control on or off; false where it cannot.
    virtual bool set_rts_cts(int fd, bool on) = 0;
    virtual Carrier carrier(int fd) = 0;
};

// The seam in use.
LineControl& line_control();
// Puts `seam` in place of the kernel's (nullptr: the kernel's again). The
// seam must outlive its use; line_control_reset() puts the kernel's back.
void set_line_control(LineControl* seam);
void line_control_reset();

// The kernel's seam, for tests that show it harmless where the lines do
// not exist.
LineControl& kernel_line_control();

}  // namespace korvan
