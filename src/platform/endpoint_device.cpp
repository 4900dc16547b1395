// A serial device (/dev/ttyUSB0, /dev/ttyS0, the /dev/pts/N of an
// emulator): raw 8N1 at the port's speed, receiver on, no software flow
// control, RTS/CTS flow control only where the port's options ask for it,
// DTR raised while the port is open; the carrier is looked at only by those
// who ask (a modem session), never by the kernel (CLOCAL). Guarded by a UUCP lock file in the HDB form and opened
// exclusively (TIOCEXCL), so that a program that takes no lock is kept off
// it too.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/endpoint_kinds.h"
#include "platform/format.h"
#include "platform/line_control.h"

namespace korvan {

namespace {

struct SpeedCode {
    int rate_bps;
    speed_t code;
};

constexpr std::array<SpeedCode, 8> kSpeeds = {{
    {300, B300},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {57600, B57600},
    {115200, B115200},
}};

// The lock directory can be moved for tests and for systems that keep
// locks elsewhere (KXLOCKDIR).
std::string lock_dir() {
    const char* dir = std::getenv("KXLOCKDIR");
    return (dir && *dir) ? dir : "/var/lock";
}

// The device a path leads to: a /dev/serial/by-id name (or any link) is
// locked as the device itself, the name every other program locks it by.
std::string real_device(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

// /dev/ttyUSB0 -> LCK..ttyUSB0; /dev/pts/7 -> LCK..pts_7.
std::string lock_path(const std::string& path) {
    const std::string device = real_device(path);
    std::string name = device.compare(0, 5, "/dev/") == 0 ? device.substr(5) : device;
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return lock_dir() + "/LCK.." + name;
}

// The PID a lock file holds, or 0 when it holds none readable.
long lock_owner(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char text[32] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    (void)std::fclose(f);  // opened for reading: nothing to lose
    text[n] = '\0';
    return std::strtol(text, nullptr, 10);
}

bool process_runs(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The lock is written to a private file and linked into place, so two
// programs racing for the device cannot both believe they hold it.
class DeviceLock {
public:
    // False with `error` set when another running program holds the
    // device. A lock directory this program cannot write to is no lock at
    // all (most systems keep it for root and the uucp group), and the device
    // is opened without one.
    bool acquire(const std::string& device, std::string& error) {
        const std::string path = lock_path(device);
        const std::string temp = strprintf("%s/LTMP.%d", lock_dir().c_str(), static_cast<int>(::getpid()));
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd) return true;
        const std::string pid = strprintf("%10d\n", static_cast<int>(::getpid()));
        const bool wrote = write_fully(fd.get(), pid);
        fd.reset();
        if (!wrote) {
            ::unlink(temp.c_str());
            return true;
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (::link(temp.c_str(), path.c_str()) == 0) {
                ::unlink(temp.c_str());
                path_ = path;
                return true;
            }
            if (errno != EEXIST) break;
            const long owner = lock_owner(path);
            if (owner == static_cast<long>(::getpid())) break;
            if (process_runs(owner)) {
                ::unlink(temp.c_str());
                error = strprintf("%s is in use by process %ld (%s)", device.c_str(), owner, path.c_str());
                return false;
            }
            ::unlink(path.c_str());  // stale: its program no longer runs
        }
        ::unlink(temp.c_str());
        return true;
    }
    ~DeviceLock() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    DeviceLock() = default;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    std::string path_;
};

bool configure_line(int fd, int rate_bps, LineOptions options, std::string& error) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        error = errno_message("cannot set up the line");
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    speed_t code = B9600;
    for (const SpeedCode& s : kSpeeds) {
        if (s.rate_bps == rate_bps) code = s.code;
    }
    ::cfsetispeed(&tio, code);
    ::cfsetospeed(&tio, code);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = errno_message("cannot set up the line");
        return false;
    }
    // Where the device cannot hand-shake (a pseudo-terminal) the line works
    // without it, as it would with the option off.
    line_control().set_rts_cts(fd, options.rts_cts);
    return true;
}

// What the line still holds to send may take this long beyond the time its
// bytes need at the line's rate before a close gives up on it: a device
// whose far end takes nothing does not hold the program.
constexpr int kDrainSlackMs = 1000;
constexpr int kDrainMaxMs = 5000;
constexpr int kDrainPollMs = 10;

// Waits until the output queue of `fd` is empty, as tcdrain() does, but for
// a bounded time: the last bytes written (the acknowledgement of a session's
// end) reach the far end before the line is closed.
void drain_output(int fd, int rate_bps) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    const int need_ms = rate_bps > 0 ? static_cast<int>(queued * 10LL * 1000 / rate_bps) : 0;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(need_ms + kDrainSlackMs, kDrainMaxMs));
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && std::chrono::steady_clock::now() < end)
        ::poll(nullptr, 0, kDrainPollMs);
}

class DeviceEndpoint : public FdEndpoint {
public:
    DeviceEndpoint(UniqueFd fd, std::string path, std::unique_ptr<DeviceLock> lock, int rate_bps, LineOptions options,
                   dev_t device)
        : FdEndpoint(std::move(fd), std::move(path)),
          lock_(std::move(lock)),
          rate_bps_(rate_bps),
          options_(options),
          device_(device) {
        line_control().set_dtr(fd_.get(), true);
    }
    ~DeviceEndpoint() override {
        drain_output(fd_.get(), rate_bps_);
        line_control().set_dtr(fd_.get(), false);
        // The exclusive mark outlives this descriptor while another one
        // holds the device (the far side's program on a pseudo-terminal):
        // left set, it would keep this program off its own port when host
        // mode opens it again for the next caller.
        ::ioctl(fd_.get(), TIOCNXCL);
        fd_.reset();
    }
    void set_speed(int rate_bps) override {
        std::string ignored;
        if (configure_line(fd_.get(), rate_bps, options_, ignored)) rate_bps_ = rate_bps;
    }
    void set_dtr(bool raised) override { line_control().set_dtr(fd_.get(), raised); }
    Carrier carrier() const override { return line_control().carrier(fd_.get()); }
    // The device has left the machine when its node is gone or is another
    // device now, or when the line was hung up under the descriptor (a USB
    // adapter pulled out, the master side of a pseudo-terminal closed).
    bool removed() const override {
        struct stat st {};
        if (::stat(name_.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != device_) return true;
        termios tio{};
        return ::tcgetattr(fd_.get(), &tio) != 0 && errno == EIO;
    }

private:
    std::unique_ptr<DeviceLock> lock_;  // released after the descriptor has closed
    int rate_bps_;
    LineOptions options_;
    dev_t device_;  // the device number the path named when it was opened
};

// Why the device could not be opened, naming the program that holds it
// when its lock file tells.
std::string busy_message(const std::string& path) {
    const long owner = lock_owner(lock_path(path));
    if (process_runs(owner) && owner != static_cast<long>(::getpid()))
        return strprintf("%s is in use by process %ld", path.c_str(), owner);
    return path + " is in use by another program";
}

}  // namespace

std::unique_ptr<Endpoint> open_device_endpoint(const std::string& path, int rate_bps, LineOptions options,
                                               std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A USB adapter that is not plugged in has no node at all.
        error = errno == ENOENT ? path + " is not connected" : errno_message(path);
        return nullptr;
    }
    if (!S_ISCHR(st.st_mode)) {
        error = path + ": not a serial device";
        return nullptr;
    }
    auto lock = std::make_unique<DeviceLock>();
    if (!lock->acquire(path, error)) return nullptr;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        error = errno == EBUSY ? busy_message(path) : errno_message(path);
        return nullptr;
    }
    if (!::isatty(fd.get())) {
        error = path + ": not a serial device";
        return nullptr;
    }
    if (::ioctl(fd.get(), TIOCEXCL) != 0) {
        error = errno_message(path + ": cannot open it exclusively");
        return nullptr;
    }
    if (!configure_line(fd.get(), rate_bps, options, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    // Only what came in before the line was opened is dropped: on a
    // pseudo-terminal, flushing the output would also discard what the
    // last close left for the far end to read.
    ::tcflush(fd.get(), TCIFLUSH);
    return std::make_unique<DeviceEndpoint>(std::move(fd), path, std::move(lock), rate_bps, options, st.st_rdev);
}

}  // namespace korvan
