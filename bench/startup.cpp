// Start-up time and idle CPU of the korvan program: runs it on a
// pseudo-terminal in a fresh folder, measures the time until the
// controlling window has been drawn, then the CPU time it uses over an
// idle period, and quits it with Alt+Q.
//   bench_startup [idle seconds, default 10]
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// User plus system CPU time of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

std::string program_path() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "korvan";
    self[n] = '\0';
    std::string dir(self);
    return dir.substr(0, dir.rfind('/')) + "/korvan";
}

}  // namespace

int main(int argc, char** argv) {
    int idle_s = argc > 1 ? std::atoi(argv[1]) : 10;
    std::string program = program_path();
    char folder[] = "/tmp/korvan-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
    winsize size{25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    std::string slave = ptsname(master);

    Clock::time_point started = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fd = open(slave.c_str(), O_RDWR);
        ioctl(fd, TIOCSCTTY, 0);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir(folder) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    // The last text of the window to be drawn is the summary; the screen is
    // complete once the version and the summary are out.
    std::string seen;
    double drawn_ms = -1;
    while (ms_since(started) < 5000) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
        if (seen.find("KORVAN 6.00") != std::string::npos && seen.find("Direct cable") != std::string::npos) {
            drawn_ms = ms_since(started);
            break;
        }
    }
    if (drawn_ms < 0) {
        std::fprintf(stderr, "the controlling window did not appear\n");
        kill(pid, SIGKILL);
        return 1;
    }

    long before = cpu_ticks(pid);
    Clock::time_point idle_start = Clock::now();
    while (ms_since(idle_start) < idle_s * 1000.0) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char buf[4096];
            if (read(master, buf, sizeof buf) <= 0) break;
        }
    }
    long after = cpu_ticks(pid);
    long hz = sysconf(_SC_CLK_TCK);

    const char quit[] = "\x1bq";
    (void)!write(master, quit, sizeof quit - 1);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) poll(nullptr, 0, 20);
    if (waitpid(pid, &status, WNOHANG) == 0) kill(pid, SIGKILL);
    std::string cleanup = std::string("rm -rf ") + folder;
    (void)!std::system(cleanup.c_str());

    std::printf("start-up to first drawn screen: %.1f ms\n", drawn_ms);
    std::printf("idle CPU over %d s: %ld ticks (%.3f s, %.4f%%)\n", idle_s, after - before,
                static_cast<double>(after - before) / static_cast<double>(hz),
                100.0 * static_cast<double>(after - before) / static_cast<double>(hz) / idle_s);
    return 0;
}
