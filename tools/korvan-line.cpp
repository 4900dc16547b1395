// korvan-line: a null-modem line simulator between two endpoints, with a
// line rate, a latency and seeded faults, for tests, benchmarks and trying
// the link over a poor line.
#include <signal.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "line/line.h"
#include "platform/endpoint.h"

#ifndef KORVAN_VERSION
#error "KORVAN_VERSION is the project's version, defined by the top-level CMakeLists.txt"
#endif

namespace {

using korvan::line::DirectionStats;
using korvan::line::Line;
using korvan::line::LineOptions;

// Parses the options and exactly two endpoint names, opens A and then B, and hands both to a Line
// whose run() carries the bytes until a side closes or a signal asks for a stop. A faulty command
// line ends the program before an endpoint is opened. The handler reaches the Line through
// running_line, which main sets before installing the handler and clears once run() is back. Help
// and version go to standard output, messages and statistics to standard error.
constexpr const char* kUsage =
    "usage: korvan-line [options] A B\n"
    "\n"
    "Joins endpoints A and B like a null-modem cable: every byte one side sends\n"
    "arrives at the other. A and B are named like KXCOM1..KXCOM4:\n"
    "  /dev/ttyUSB0, /dev/pts/7   a serial device (raw 8N1)\n"
    "  tcp:HOST:PORT              connect to HOST:PORT\n"
    "  listen:[HOST:]PORT         wait for one caller (loopback unless HOST is given)\n"
    "  pty                        a new pseudo-terminal (its path is printed)\n"
    "  exec:COMMAND               run COMMAND, its standard input and output the line\n"
    "  fd:N                       inherited descriptor N\n"
    "The line ends when either side closes; the other is closed then.\n"
    "\n"
    "options:\n"
    "  --rate BPS         line rate in bit/s, 10 bits a byte, each direction on\n"
    "                     its own (default 0: as fast as the endpoints go)\n"
    "  --latency MS       delay added to every byte (default 0)\n"
    "  --seed N           seed for the faults; the same seed gives the same faults\n"
    "                     for the same bytes (default 1)\n"
    "  --drop P           chance per byte that it is lost (0-1)\n"
    "  --flip P           chance per byte that one of its bits is inverted\n"
    "  --dup P            chance per byte that it arrives twice\n"
    "  --burst P          chance per byte that a burst of noise starts: this byte\n"
    "                     and the ones after it, --burst-bytes in all, become\n"
    "                     random bytes\n"
    "  --burst-bytes N    length of a burst (default 8)\n"
    "  --stats            print what the line carried and did, on exit\n"
    "  --help             this text\n"
    "  --version          the program's name and version\n"
    "\n"
    "environment:\n"
    "  KXLOCKDIR          where the locks of serial devices go (default /var/lock)\n"
    "\n"
    "Exit status: 0 when the line has ended, 1 when an endpoint cannot be opened,\n"
    "2 for a faulty command line.\n";

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A text that did not reach standard output (a closed pipe, a full disk)
// must not pass for printed.
int print(const char* text) {
    const bool written = std::fputs(text, stdout) != EOF;
    // fputs may only fill the buffer, so a full disk often shows first in fflush. The flush stands
    // before the && so that it runs even after a failed fputs.
    return std::fflush(stdout) == 0 && written ? 0 : kExitFailure;
}

Line* running_line = nullptr;

// Only asks for the stop; run() then returns in main, so the statistics are still printed.
// Whatever request_stop does must be allowed inside a signal handler.
extern "C" void on_signal(int) {
    if (running_line) running_line->request_stop();
}

// Accepts a number only if it runs to the end of the text and lies within low and high, both
// included; `out` stays untouched otherwise.
bool parse_number(const char* text, double low, double high, double& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // Written as a negated range test because strtod also reads "nan", for which both comparisons
    // are false; it is refused that way.
    if (errno != 0 || *end != '\0' || !(v >= low && v <= high)) return false;
    out = v;
    return true;
}

void print_stats(const char* name, const DirectionStats& s) {
    std::fprintf(stderr,
                 "%s: %" PRIu64 " bytes in, %" PRIu64 " out, %" PRIu64 " dropped, %" PRIu64 " flipped, %" PRIu64
                 " duplicated, %" PRIu64 " bursts\n",
                 name, s.bytes_in, s.bytes_out, s.dropped, s.flipped, s.duplicated, s.bursts);
}

}  // namespace

int main(int argc, char** argv) {
    LineOptions options;
    bool stats = false;
    std::string ends[2];
    int end_count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return print(kUsage);
        if (arg == "--version") return print("korvan-line " KORVAN_VERSION "\n");
        if (arg == "--stats") {
            stats = true;
            continue;
        }
        struct Numeric {
            const char* name;
            double low, high;
        };
        // The caps keep the casts below in range: 1e9 fits an int when the rate is handed to a
        // device, and 1.8e19 stays just under 2^64 for the seed.
        static constexpr Numeric kNumeric[] = {
            {"--rate", 0, 1e9}, {"--latency", 0, 3600000}, {"--seed", 0, 1.8e19}, {"--drop", 0, 1},
            {"--flip", 0, 1},   {"--dup", 0, 1},           {"--burst", 0, 1},     {"--burst-bytes", 1, 1e6},
        };
        const Numeric* option = nullptr;
        for (const Numeric& n : kNumeric) {
            if (arg == n.name) option = &n;
        }
        if (option) {
            double value = 0;
            if (i + 1 >= argc || !parse_number(argv[i + 1], option->low, option->high, value)) {
                std::fprintf(stderr, "korvan-line: %s needs a number from %g to %g\n", option->name, option->low,
                             option->high);
                return kExitUsage;
            }
            // Steps onto the value, so argv[i] in the seed line below is the number and the loop
            // does not take it for an endpoint.
            ++i;
            if (arg == "--rate") options.rate_bps = static_cast<long>(value);
            if (arg == "--latency") options.latency_ms = static_cast<int>(value);
            // Read again from the text because a double holds whole numbers exactly only up to
            // 2^53: 9007199254740993 would become 9007199254740992.
            if (arg == "--seed") options.seed = std::strtoull(argv[i], nullptr, 10);
            if (arg == "--drop") options.drop = value;
            if (arg == "--flip") options.flip = value;
            if (arg == "--dup") options.duplicate = value;
            if (arg == "--burst") options.burst = value;
            if (arg == "--burst-bytes") options.burst_bytes = static_cast<int>(value);
            continue;
        }
        // A lone "-" passes this test and counts as an endpoint name.
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "korvan-line: unknown option %s (see --help)\n", arg.c_str());
            return kExitUsage;
        }
        if (end_count == 2) {
            std::fprintf(stderr, "korvan-line: more than two endpoints (see --help)\n");
            return kExitUsage;
        }
        ends[end_count++] = arg;
    }
    if (end_count != 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }

    ::signal(SIGPIPE, SIG_IGN);
    // 0 means an unthrottled line, but a serial device still has to be set to some rate, hence
    // 115200; --rate 9600 gives 9600.
    const int device_rate = options.rate_bps > 0 ? static_cast<int>(options.rate_bps) : 115200;
    std::unique_ptr<korvan::Endpoint> endpoints[2];
    for (int i = 0; i < 2; ++i) {
        std::string error;
        endpoints[i] = korvan::open_endpoint(ends[i], device_rate, error);
        if (!endpoints[i]) {
            std::fprintf(stderr, "korvan-line: %s\n", error.c_str());
            return kExitFailure;
        }
        std::fprintf(stderr, "korvan-line: %s is %s\n", i == 0 ? "A" : "B", endpoints[i]->describe().c_str());
    }

    Line line(std::move(endpoints[0]), std::move(endpoints[1]), options);
    // Set before the handlers go in, so that a signal finds the Line; until then SIGINT and
    // SIGTERM keep the action they had.
    running_line = &line;
    // The braces zero sa_flags, so SA_RESTART is off and a blocking call interrupted by the signal
    // can return with EINTR instead of waiting on.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    line.run();
    // The handlers stay installed until the program ends, and after this a late signal finds null
    // and does nothing instead of reaching a finished Line.
    running_line = nullptr;
    if (stats) {
        const korvan::line::LineStats s = line.stats();
        print_stats("A to B", s.a_to_b);
        print_stats("B to A", s.b_to_a);
    }
    return 0;
}
