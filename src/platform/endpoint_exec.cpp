// exec:COMMAND, a program run through /bin/sh -c and joined to the port by
// a socket pair. The program's standard input and standard output are both
// its end of the pair (one bidirectional socket, so a program that names
// its line like KXCOMn can use fd:0); its standard error is appended to
// KORVAN.ERR beside the log, since on the terminal it would write over the
// full-screen interface. Closing the port closes the socket and reaps the program,
// which should exit when its input ends; one that does not is sent SIGTERM,
// and then SIGKILL.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/endpoint_kinds.h"

namespace korvan {

namespace {

constexpr int kExitGraceMs = 1000;
constexpr char kErrorFile[] = "KORVAN.ERR";
constexpr int kMaxInheritedFd = 4096;

// Other descriptors of this program (the ends of other lines among them)
// must not live on in the child, or their far ends would never see the line
// close.
void close_inherited_from(int first) {
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
#endif
    for (int fd = first; fd < kMaxInheritedFd; ++fd) ::close(fd);
}
constexpr int kReapSliceMs = 10;

// True when the child has gone within `ms`.
bool reaped_within(pid_t pid, int ms) {
    for (int waited = 0;; waited += kReapSliceMs) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (waited >= ms) return false;
        ::poll(nullptr, 0, kReapSliceMs);
    }
}

class ExecEndpoint : public FdEndpoint {
public:
    ExecEndpoint(UniqueFd fd, std::string name, pid_t child)
        : FdEndpoint(std::move(fd), std::move(name)), child_(child) {}
    ~ExecEndpoint() override {
        fd_.reset();
        if (reaped_within(child_, kExitGraceMs)) return;
        ::kill(child_, SIGTERM);
        if (reaped_within(child_, kExitGraceMs)) return;
        ::kill(child_, SIGKILL);
        while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

private:
    pid_t child_;
};

}  // namespace

std::unique_ptr<Endpoint> open_exec_endpoint(const std::string& command, std::string& error) {
    if (command.empty()) {
        error = "exec: names no command";
        return nullptr;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        error = errno_message("cannot make a socket pair");
        return nullptr;
    }
    UniqueFd ours(pair[0]);
    UniqueFd theirs(pair[1]);
    if (!prepare_fd(ours.get())) {
        error = errno_message("cannot set up the socket pair");
        return nullptr;
    }
    // Where the program's diagnostics go: the file, or nowhere when it
    // cannot be had; never the terminal.
    UniqueFd diagnostics(::open(kErrorFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!diagnostics) diagnostics.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!diagnostics) {
        error = errno_message("cannot open " + std::string(kErrorFile));
        return nullptr;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = errno_message("cannot start " + command);
        return nullptr;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec. The program
        // gets a process group of its own, so that Ctrl-C typed at this
        // program's terminal breaks this program and not the line's far end.
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
        if (::dup2(theirs.get(), 0) < 0 || ::dup2(theirs.get(), 1) < 0 || ::dup2(diagnostics.get(), 2) < 0)
            ::_exit(127);
        close_inherited_from(3);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    theirs.reset();
    return std::make_unique<ExecEndpoint>(std::move(ours), "exec:" + command, pid);
}

}  // namespace korvan
