// Host mode as a user runs it, screen included: korvan -A in a tmux terminal
// with COM1 on a pseudo-terminal, Start pressed, and korvan-peer calling as
// the Macintosh to store (send) and fetch a file of random data and one of
// text, through this program's line simulator at a line rate and latency,
// then straight on the pseudo-terminal with no rate at all. For every
// transfer it prints the throughput (as a share of the line rate, or in
// MiB/s on the unthrottled line) and the CPU time KORVAN's process used per
// MiB, from the kernel's own accounting of its threads.
//
//   build/release/bin/bench_e2e_host_terminal [--bytes N] [--rate BPS] [--latency MS]
//                                             [--unthrottled-bytes N] [--tcp]
//
// Without --latency it measures the line without latency and then with
// 50 ms; a --latency given measures that one only. --tcp puts COM1 on a
// loopback TCP port (listen:PORT, a socket) instead of a pseudo-terminal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench_files.h"
#include "bench_terminal.h"
#include "line/line.h"
#include "platform/endpoint.h"

using namespace korvan;
using namespace korvan::bench;
namespace stdfs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of every thread of a process, in seconds, from the scheduler's
// nanosecond accounting (the tick-based figures of /proc/PID/stat are too
// coarse for a fetch).
double processCpuSeconds(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : stdfs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns) total += static_cast<double>(ns) / 1e9;
    }
    return total;
}

// KORVAN in host mode in a tmux terminal of its own.
class HostInTerminal : public TerminalSession {
public:
    // `tcp_port` 0: COM1 on a pseudo-terminal; otherwise COM1 listens on
    // that loopback port for each call.
    HostInTerminal(const std::string& root, const std::string& pc, int tcp_port)
        : TerminalSession("korvan-bench", "cd " + quoted(root) + " && exec env KXCOM1=" +
                                              (tcp_port ? "listen:" + std::to_string(tcp_port) : std::string("pty")) +
                                              " KXDRIVES=C=" + quoted(pc) + " " +
                                              quoted(std::string(KORVAN_BIN_DIR) + "/korvan") + " -A 2>" +
                                              quoted(root + "/err")),
          err_(root + "/err"),
          tcp_port_(tcp_port) {
        pid_ = static_cast<pid_t>(std::atol(tmux("display-message -p -t bench '#{pane_pid}'").c_str()));
    }

    pid_t pid() const { return pid_; }
    // Waits up to `seconds` for `text` on the screen.
    bool shows(const std::string& text, double seconds = 10) const { return TerminalSession::shows(text, seconds); }
    // Where a caller reaches COM1: the pseudo-terminal KORVAN announced, or
    // its loopback port.
    std::string line() const {
        if (tcp_port_) return "tcp:127.0.0.1:" + std::to_string(tcp_port_);
        std::smatch m;
        const std::string err = readFile(err_);
        return std::regex_search(err, m, std::regex("/dev/pts/[0-9]+")) ? m.str() : std::string();
    }

private:
    std::string err_;
    int tcp_port_ = 0;
    pid_t pid_ = 0;
};

struct Mark {
    Clock::time_point at;
    double cpu = 0;
};

struct Measured {
    bool ok = false;
    double seconds = 0, cpu = 0;
    double peer_cpu = 0;  // the whole call, session opening included
};

// One call of korvan-peer as the Macintosh: the session's opening, one
// transfer, quit. The report comes through a pipe, each line stamped with
// the time and KORVAN's CPU when it arrives: the transfer runs from the
// line that ends the listing to the line that reports it.
Measured call(const HostInTerminal& host, const std::string& script_path, const std::string& transfer,
              const std::string& line_arg, int line_fd) {
    int report[2];
    if (::pipe(report) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        if (::dup2(report[1], 3) < 0 || (line_fd >= 0 && ::dup2(line_fd, 4) < 0)) ::_exit(127);
        const std::string peer = std::string(KORVAN_BIN_DIR) + "/korvan-peer";
        ::execl(peer.c_str(), "korvan-peer", "--master", script_path.c_str(), "--output", "/dev/fd/3", line_arg.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(report[1]);
    std::string pending;
    std::optional<Mark> start;
    Measured out;
    for (;;) {
        char buf[512];
        const ssize_t n = ::read(report[0], buf, sizeof buf);
        if (n <= 0) break;
        const Mark now{Clock::now(), processCpuSeconds(host.pid())};
        pending.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
            const std::string text = pending.substr(0, nl);
            if (text == "contents end") start = now;
            if (start && text.rfind(transfer + " ", 0) == 0) {
                out.ok = true;
                out.seconds = std::chrono::duration<double>(now.at - start->at).count();
                out.cpu = now.cpu - start->cpu;
            }
        }
    }
    ::close(report[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    out.peer_cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    out.ok = out.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

struct Transfer {
    const char* what;     // as printed
    const char* command;  // the script's word: fetch or send
    const char* pc_name;  // the file on the PC's side
    const std::string* data;
};

int measure(const HostInTerminal& host, const std::string& root, const std::vector<Transfer>& transfers, long rate,
            int latency_ms, size_t bytes) {
    int status = 0;
    for (const Transfer& t : transfers) {
        const bool fetch = std::strcmp(t.command, "fetch") == 0;
        const std::string mac_file = root + "/mac-" + t.pc_name;
        const std::string got = root + "/fetched";
        std::error_code ec;
        stdfs::remove(root + "/pc/STORED", ec);
        writeFile(mac_file, t.data->substr(0, bytes));
        const std::string script = root + "/script";
        writeFile(script, std::string("sync\nidentify\nparameters\ncontents\n") +
                              (fetch ? "fetch " + std::string(t.pc_name) + " " + got : "send " + mac_file + " STORED") +
                              "\nquit\n");

        Measured m;
        if (rate > 0) {
            int sv[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
            std::string error;
            auto com1 = open_endpoint(host.line(), static_cast<int>(rate), error);
            auto near = open_endpoint("fd:" + std::to_string(sv[0]), static_cast<int>(rate), error);
            if (!com1 || !near) {
                std::fprintf(stderr, "cannot open the line: %s\n", error.c_str());
                return 1;
            }
            line::LineOptions opt;
            opt.rate_bps = rate;
            opt.latency_ms = latency_ms;
            line::Line cable(std::move(com1), std::move(near), opt);
            cable.start();
            m = call(host, script, t.command, "fd:4", sv[1]);
            ::close(sv[1]);
            cable.stop();
        } else {
            m = call(host, script, t.command, host.line(), -1);
        }
        const std::string& arrived = readFile(fetch ? got : root + "/pc/STORED");
        const bool intact = m.ok && arrived == t.data->substr(0, bytes);
        const double mib = static_cast<double>(bytes) / (1 << 20);
        if (rate > 0) {
            std::printf(
                "%-13s %6ld bit/s %3d ms %8zu bytes: %7.2f s, %6.2f%% of the line, "
                "CPU per MiB: KORVAN %.3f s, peer %.3f s%s\n",
                t.what, rate, latency_ms, bytes, m.seconds,
                100.0 * static_cast<double>(bytes) * 10.0 / m.seconds / static_cast<double>(rate), m.cpu / mib,
                m.peer_cpu / mib, intact ? "" : "  FAILED");
        } else {
            std::printf(
                "%-13s unthrottled          %8zu bytes: %7.2f s, %6.2f MiB/s, "
                "CPU per MiB: KORVAN %.3f s, peer %.3f s%s\n",
                t.what, bytes, m.seconds, mib / m.seconds, m.cpu / mib, m.peer_cpu / mib, intact ? "" : "  FAILED");
        }
        (void)std::fflush(stdout);
        if (!intact) status = 1;
        // The host is back waiting before the next caller rings.
        if (!host.shows("Waiting for a call")) {
            std::fprintf(stderr, "the host did not go back to waiting:\n%s\n", host.screen().c_str());
            return 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    size_t bytes = 256 * 1024, unthrottled_bytes = 8 * 1024 * 1024;
    long rate = 115200;
    std::optional<int> latency;
    bool tcp = false;
    for (int i = 1; i < argc; ++i) {
        const auto number = [&] { return i + 1 < argc ? std::strtol(argv[++i], nullptr, 10) : 0L; };
        if (!std::strcmp(argv[i], "--bytes")) bytes = static_cast<size_t>(number());
        else if (!std::strcmp(argv[i], "--unthrottled-bytes")) unthrottled_bytes = static_cast<size_t>(number());
        else if (!std::strcmp(argv[i], "--rate")) rate = number();
        else if (!std::strcmp(argv[i], "--latency")) latency = static_cast<int>(number());
        else if (!std::strcmp(argv[i], "--tcp")) tcp = true;
        else {
            std::fprintf(stderr, "usage: %s [--bytes N] [--rate BPS] [--latency MS] [--unthrottled-bytes N] [--tcp]\n",
                         argv[0]);
            return 1;
        }
    }
    if (capture("command -v tmux").empty()) {
        std::fprintf(stderr, "tmux is needed: the benchmark runs KORVAN in a real terminal\n");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    const stdfs::path root_path = stdfs::temp_directory_path() / ("korvan-host-bench-" + std::to_string(getpid()));
    const std::string root = root_path.string(), pc = root + "/pc";
    stdfs::create_directories(pc);
    const size_t largest = std::max(bytes, unthrottled_bytes);
    const std::string text = makeText(largest), random = makeRandom(largest);
    // The fetches read the PC's files whole: one of each size.
    writeFile(pc + "/RANDOM.BIN", random.substr(0, unthrottled_bytes));
    writeFile(pc + "/TEXTS.TXT", text.substr(0, bytes));
    writeFile(pc + "/RANDOMS.BIN", random.substr(0, bytes));

    int status = 0;
    {
        HostInTerminal host(root, pc, tcp ? freePort() : 0);
        if (!host.shows("KORVAN")) {
            std::fprintf(stderr, "KORVAN did not start:\n%s\n%s\n", host.screen().c_str(),
                         readFile(root + "/err").c_str());
            return 1;
        }
        host.tmux("send-keys -t bench Enter");  // Start, the default button
        if (!host.shows("Waiting for a call") || host.line().empty()) {
            std::fprintf(stderr, "host mode did not start:\n%s\n", host.screen().c_str());
            return 1;
        }
        const std::vector<Transfer> small = {
            {"store random", "send", "RANDOMS.BIN", &random},
            {"store text", "send", "TEXTS.TXT", &text},
            {"fetch random", "fetch", "RANDOMS.BIN", &random},
            {"fetch text", "fetch", "TEXTS.TXT", &text},
        };
        const std::vector<int> latencies = latency ? std::vector<int>{*latency} : std::vector<int>{0, 50};
        for (int ms : latencies) status |= measure(host, root, small, rate, ms, bytes);
        const std::vector<Transfer> large = {
            {"store random", "send", "RANDOM.BIN", &random},
            {"fetch random", "fetch", "RANDOM.BIN", &random},
        };
        status |= measure(host, root, large, 0, 0, unthrottled_bytes);
    }
    std::error_code ec;
    stdfs::remove_all(root_path, ec);
    return status;
}
