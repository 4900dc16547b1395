// How much CPU the host's wait for a caller uses while nobody calls: runs
// hSync on a silent line for the given number of seconds (default 30), ends
// it with a break (SIGINT), and prints the CPU time as a share of one core.
//
//   build/release/bin/bench_idle_hsync [seconds]
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/keyboard.h"

using namespace korvan;

namespace {
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
    setenv("KXCOM1", ("fd:" + std::to_string(sv[0])).c_str(), 1);
    if (com_open(1, 8) != 0) {
        std::fprintf(stderr, "cannot open the port: %s\n", com_open_error());
        return 1;
    }
    install_break_handlers();
    alarm(static_cast<unsigned>(seconds));
    signal(SIGALRM, [](int) { raise(SIGINT); });

    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    int code = 0;
    try {
        hSync();
    } catch (const Unwind& u) {
        code = u.code;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpuSeconds() - cpu0;
    restore_break_handlers();
    com_close();
    std::printf("idle hSync: %.1f s waited, %.4f s CPU, %.4f%% of a core (ended with code %d)\n", wall, cpu,
                100.0 * cpu / wall, code);
    return code == kLinkDead ? 0 : 1;
}
