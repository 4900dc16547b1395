// What the benchmarks of the program in a real terminal share: shell
// commands, a free loopback port, and a tmux server of their own with one
// session in which KORVAN runs, read back from its screen.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace korvan::bench {

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command and returns what it printed.
inline std::string capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// A loopback port that was free a moment ago.
inline int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

// A tmux server of the benchmark's own (its socket named after `name` and
// the process) with the session "bench" running `command` in 100x32 cells;
// the server goes with the object.
class TerminalSession {
public:
    using Clock = std::chrono::steady_clock;

    TerminalSession(const std::string& name, const std::string& command)
        : socket_(name + "-" + std::to_string(::getpid())) {
        tmux("new-session -d -s bench -x 100 -y 32 " + quoted(command));
    }
    ~TerminalSession() { tmux("kill-server"); }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    std::string tmux(const std::string& args) const {
        return capture("tmux -L " + socket_ + " " + args + " 2>/dev/null");
    }
    std::string screen() const { return tmux("capture-pane -p -t bench"); }
    void keys(const std::string& k) const { tmux("send-keys -t bench " + k); }
    // Waits up to `seconds` for `text` to show (or, with `shown` false, to
    // leave the screen); false when it did not.
    bool shows(const std::string& text, double seconds = 20, bool shown = true) const {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            if ((screen().find(text) != std::string::npos) == shown) return true;
            ::poll(nullptr, 0, 2);
        }
        return false;
    }
    bool loses(const std::string& text, double seconds = 20) const { return shows(text, seconds, false); }

private:
    std::string socket_;
};

}  // namespace korvan::bench
