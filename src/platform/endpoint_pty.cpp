// pty: a new pseudo-terminal whose far end an emulator opens as its serial
// device (Basilisk II "seriala /dev/pts/N", QEMU and 86Box host devices).
// Its path is announced on stderr (or to the screen that owns the terminal)
// and by describe(). The endpoint keeps the
// far end open itself, so the line stays up while the emulator starts, stops
// or reopens it, as a cable stays plugged in; such a line never reports an
// end. The pseudo-terminal is made once a run and kept when the port is
// closed: host mode closes and opens its port between callers, and the
// emulator on the far end must keep the path it was given.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/endpoint_kinds.h"

namespace korvan {

namespace {

// The pseudo-terminal of the run: its ends while no port has it open, and
// its path once it has been made (whether a port has it open or not).
struct KeptPty {
    UniqueFd master, slave;
    std::string path;
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
KeptPty keptPty;

// Who hears of a new pseudo-terminal: set by the program that owns the
// terminal, so that the note never lands over its screen.
struct EndpointNotes {
    EndpointNoteSink sink = nullptr;
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
EndpointNotes theEndpointNotes;

// Standard error has it too unless it is the terminal the sink's screen is
// drawn on: a script that redirected it reads the path there.
void announce(const std::string& note) {
    if (theEndpointNotes.sink) theEndpointNotes.sink(note);
    if (!theEndpointNotes.sink || ::isatty(STDERR_FILENO) == 0) std::fprintf(stderr, "%s\n", note.c_str());
}

class PtyEndpoint : public FdEndpoint {
public:
    PtyEndpoint(UniqueFd master, UniqueFd slave, std::string path)
        : FdEndpoint(std::move(master), std::move(path)), slave_(std::move(slave)) {}
    ~PtyEndpoint() override {
        KeptPty& k = keptPty;
        if (!k.master) k = {std::move(fd_), std::move(slave_), name_};
    }

    ReadResult read_some(uint8_t* buf, size_t len) override {
        const ssize_t n = ::read(fd_.get(), buf, len);
        // Linux reports EIO on the master while no one has the far end open;
        // with our own copy held open that cannot mean the end of the line.
        if (n < 0 && errno == EIO) return {ReadStatus::Nothing};
        return read_result(n);
    }

private:
    UniqueFd slave_;
};

}  // namespace

std::string pty_endpoint_path() { return keptPty.path; }

void set_endpoint_note_sink(EndpointNoteSink sink) { theEndpointNotes.sink = sink; }
EndpointNoteSink endpoint_note_sink() { return theEndpointNotes.sink; }

void endpoint_reset() {
    keptPty = KeptPty{};
    listen_endpoint_reset();
    line_control_reset();
}

std::unique_ptr<Endpoint> open_pty_endpoint(std::string& error) {
    if (KeptPty& k = keptPty; k.master) {
        UniqueFd master = std::move(k.master);
        UniqueFd slave = std::move(k.slave);
        return std::make_unique<PtyEndpoint>(std::move(master), std::move(slave), k.path);
    }
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        error = errno_message("cannot make a pseudo-terminal");
        return nullptr;
    }
    const char* name = ::ptsname(master.get());
    if (!name) {
        error = errno_message("cannot name the pseudo-terminal");
        return nullptr;
    }
    const std::string path = name;
    UniqueFd slave(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) {
        error = errno_message(path);
        return nullptr;
    }
    // The far end is raw, so that the program on it sees every byte as sent.
    termios tio{};
    if (::tcgetattr(slave.get(), &tio) != 0) {
        error = errno_message("cannot read the pseudo-terminal's settings");
        return nullptr;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(slave.get(), TCSANOW, &tio) != 0) {
        error = errno_message("cannot make the pseudo-terminal raw");
        return nullptr;
    }
    if (!prepare_fd(master.get())) {
        error = errno_message("cannot set up the pseudo-terminal");
        return nullptr;
    }
    announce("serial line on pseudo-terminal " + path);
    keptPty.path = path;
    return std::make_unique<PtyEndpoint>(std::move(master), std::move(slave), path);
}

}  // namespace korvan
