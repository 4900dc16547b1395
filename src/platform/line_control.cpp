// The kernel's control lines: the modem bits of TIOCMGET/TIOCMBIS/TIOCMBIC
// and CRTSCTS in the termios flags.
#include "platform/line_control.h"

#include <sys/ioctl.h>
#include <termios.h>

namespace korvan {

namespace {

class KernelLineControl : public LineControl {
public:
    bool set_dtr(int fd, bool raised) override {
        int bits = TIOCM_DTR;
        return ::ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &bits) == 0;
    }
    bool set_rts_cts(int fd, bool on) override {
        termios tio{};
        if (::tcgetattr(fd, &tio) != 0) return false;
        if (on) tio.c_cflag |= CRTSCTS;
        else tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        return ::tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    Carrier carrier(int fd) override {
        int bits = 0;
        if (::ioctl(fd, TIOCMGET, &bits) != 0) return Carrier::Unknown;
        return (bits & TIOCM_CD) != 0 ? Carrier::Up : Carrier::Down;
    }
};

// The seam a test has put in place of the kernel's.
struct LineSeam {
    LineControl* installed = nullptr;
    void reset() { *this = LineSeam{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
LineSeam lineSeam;

}  // namespace

LineControl& kernel_line_control() {
    static KernelLineControl kernel;
    return kernel;
}

LineControl& line_control() { return lineSeam.installed ? *lineSeam.installed : kernel_line_control(); }

void set_line_control(LineControl* seam) { lineSeam.installed = seam; }

void line_control_reset() { lineSeam.reset(); }

}  // namespace korvan
