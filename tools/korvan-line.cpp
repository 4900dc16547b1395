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
#include <string_view>
#include <vector>

#include "line/line.h"
#include "option_table.h"
#include "platform/endpoint.h"
#include "platform/format.h"

#ifndef KORVAN_VERSION
#error "KORVAN_VERSION is the project's version, defined by the top-level CMakeLists.txt"
#endif

namespace {

using korvan::line::DirectionStats;
using korvan::line::Line;
using korvan::line::LineOptions;

// Turns the command line into a LineCommand, opens the two named endpoints in order and hands them
// to a Line, whose run() then holds the main thread until one end closes, waiting fails or a
// signal asks it to stop. Parsing is driven by kOptions: a row's function stores its value in the
// LineCommand and returns an error text, empty when all is well. Requested help and version text
// go to standard output; errors, endpoint descriptions and counts go to standard error. The signal
// handler reaches the line through running_line, so that pointer has to be set before the handlers
// are installed and cleared before the line is destroyed.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A text that did not reach standard output (a closed pipe, a full disk)
// must not pass for printed.
int print(const char* text) {
    // fputs may merely fill stdio's buffer, so a full disk can first show at the flush; both
    // results count.
    const bool written = std::fputs(text, stdout) != EOF;
    return std::fflush(stdout) == 0 && written ? 0 : kExitFailure;
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal handler
Line* running_line = nullptr;

extern "C" void on_signal(int) {
    // request_stop() writes one byte to a non-blocking pipe that run() polls, which a signal
    // handler may do: write() is async-signal-safe and cannot block here.
    if (running_line) running_line->request_stop();
}

// Both bounds are inclusive, and `out` keeps its old value when the text is refused.
bool parse_number(const char* text, double low, double high, double& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a stale value would refuse a good
    // number.
    errno = 0;
    const double v = std::strtod(text, &end);
    // errno catches 1e999, the end pointer catches "12x", and the negated range test also refuses
    // "nan", for which every comparison is false.
    if (errno != 0 || *end != '\0' || !(v >= low && v <= high)) return false;
    out = v;
    return true;
}

// Once everything is delivered, bytes out equal bytes in minus dropped plus duplicated: 1000 in
// with 10 dropped and 5 duplicated gives 995 out. Burst noise replaces bytes one for one and is
// not counted as flipped.
void print_stats(const char* name, const DirectionStats& s) {
    std::fprintf(stderr,
                 "%s: %" PRIu64 " bytes in, %" PRIu64 " out, %" PRIu64 " dropped, %" PRIu64 " flipped, %" PRIu64
                 " duplicated, %" PRIu64 " bursts\n",
                 name, s.bytes_in, s.bytes_out, s.dropped, s.flipped, s.duplicated, s.bursts);
}

// What the command line asks for.
struct LineCommand {
    LineOptions line;
    bool stats = false;
    bool help = false;
    bool version = false;
    // In command-line order, A first; the parser never stores more than two.
    std::vector<std::string> ends;
};

// Reads a number from `low` to `high` into `field`.
template <class Field>
std::string number(std::string_view name, const std::string& v, double low, double high, Field& field) {
    double value = 0;
    if (!parse_number(v.c_str(), low, high, value))
        return korvan::strprintf("%s needs a number from %g to %g", std::string(name).c_str(), low, high);
    // For an integer field the cast cuts off the fraction, so 2.9 is stored as 2.
    field = static_cast<Field>(value);
    return {};
}

using LineOption = korvan::options::OptionRow<LineCommand>;

// Both the parser and the help text read this table, so a new row is accepted and documented at
// once.
constexpr LineOption kOptions[] = {
    {"", "", "options:"},
    {"--rate", "BPS",
     "line rate in bit/s, 10 bits a byte, each direction on\n"
     "its own (default 0: as fast as the endpoints go)",
     [](LineCommand& c, std::string_view n, const std::string& v) { return number(n, v, 0, 1e9, c.line.rate_bps); }},
    {"--latency", "MS", "delay added to every byte (default 0)",
     [](LineCommand& c, std::string_view n, const std::string& v) {
         return number(n, v, 0, 3600000, c.line.latency_ms);
     }},
    {"--seed", "N",
     "seed for the faults; the same seed gives the same faults\n"
     "for the same bytes (default 1)",
     [](LineCommand& c, std::string_view n, const std::string& v) {
         double checked = 0;
         std::string error = number(n, v, 0, 1.8e19, checked);
         // A double is exact to 53 bits, so the digits are read again as an integer:
         // 9007199254740993 would otherwise become 9007199254740992.
         if (error.empty()) c.line.seed = std::strtoull(v.c_str(), nullptr, 10);
         return error;
     }},
    {"--drop", "P", "chance per byte that it is lost (0-1)",
     [](LineCommand& c, std::string_view n, const std::string& v) { return number(n, v, 0, 1, c.line.drop); }},
    {"--flip", "P", "chance per byte that one of its bits is inverted",
     [](LineCommand& c, std::string_view n, const std::string& v) { return number(n, v, 0, 1, c.line.flip); }},
    {"--dup", "P", "chance per byte that it arrives twice",
     [](LineCommand& c, std::string_view n, const std::string& v) { return number(n, v, 0, 1, c.line.duplicate); }},
    {"--burst", "P",
     "chance per byte that a burst of noise starts: this byte\n"
     "and the ones after it, --burst-bytes in all, become\n"
     "random bytes",
     [](LineCommand& c, std::string_view n, const std::string& v) { return number(n, v, 0, 1, c.line.burst); }},
    {"--burst-bytes", "N", "length of a burst (default 8)",
     [](LineCommand& c, std::string_view n, const std::string& v) { return number(n, v, 1, 1e6, c.line.burst_bytes); }},
    {"--stats", "", "print what the line carried and did, on exit",
     [](LineCommand& c, std::string_view, const std::string&) -> std::string {
         c.stats = true;
         return {};
     }},
    {"--help", "", "this text",
     [](LineCommand& c, std::string_view, const std::string&) -> std::string {
         c.help = true;
         return {};
     }},
    {"--version", "", "the program's name and version",
     [](LineCommand& c, std::string_view, const std::string&) -> std::string {
         c.version = true;
         return {};
     }},
};

// Where the help text starts each option's own text.
constexpr size_t kHelpColumn = 21;

std::string usage() {
    return "usage: korvan-line [options] A B\n"
           "\n"
           "Joins endpoints A and B like a null-modem cable: every byte one side sends\n"
           "arrives at the other. A and B are named like KXCOM1..KXCOM4:\n"
           "  /dev/ttyUSB0, /dev/pts/7   a serial device (raw 8N1)\n"
           "  tcp:HOST:PORT              connect to HOST:PORT\n"
           "  listen:[HOST:]PORT         wait for one caller (loopback unless HOST is given)\n"
           "  pty                        a new pseudo-terminal (its path is printed)\n"
           "  exec:COMMAND               run COMMAND, its standard input and output the line\n"
           "  fd:N                       inherited descriptor N\n"
           "The line ends when either side closes; the other is closed then.\n" +
           korvan::options::option_help(kOptions, kHelpColumn) +
           "\n"
           "environment:\n"
           "  KXLOCKDIR          where the locks of serial devices go (default /var/lock)\n"
           "\n"
           "Exit status: 0 when the line has ended, 1 when an endpoint cannot be opened,\n"
           "2 for a faulty command line.\n";
}

// Reads the arguments after the program name into `out`, up to --help or
// --version. A text for the user when they are faulty, empty when good.
std::string parse_line_command(const std::vector<std::string>& args, LineCommand& out) {
    // Arguments after --help or --version are not looked at, but a fault before them is still
    // reported.
    for (size_t i = 0; i < args.size() && !out.help && !out.version; ++i) {
        const std::string& arg = args[i];
        if (const LineOption* option = korvan::options::find_option(kOptions, arg)) {
            // A missing number is as wrong as a faulty one.
            const std::string value = option->takes_value() && i + 1 < args.size() ? args[++i] : std::string();
            if (std::string error = option->apply(out, option->name, value); !error.empty()) return error;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is not taken for an option and falls through to the endpoints.
            return "unknown option " + arg + " (see --help)";
        } else if (out.ends.size() == 2) {
            return "more than two endpoints (see --help)";
        } else {
            out.ends.push_back(arg);
        }
    }
    // Fewer than two endpoints is no error here, so that --help and --version work alone; main
    // checks the count after them.
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    LineCommand command;
    const std::string error = parse_line_command(std::vector<std::string>(argv + 1, argv + argc), command);
    if (!error.empty()) {
        std::fprintf(stderr, "korvan-line: %s\n", error.c_str());
        return kExitUsage;
    }
    if (command.help) return print(usage().c_str());
    if (command.version) return print("korvan-line " KORVAN_VERSION "\n");
    if (command.ends.size() != 2) {
        std::fputs(usage().c_str(), stderr);
        return kExitUsage;
    }
    const LineOptions& options = command.line;
    const bool stats = command.stats;
    const std::vector<std::string>& ends = command.ends;

    ::signal(SIGPIPE, SIG_IGN);
    // Without --rate the endpoints are opened with 115200, while options.rate_bps stays 0 and the
    // line itself adds no pacing.
    const int device_rate = options.rate_bps > 0 ? static_cast<int>(options.rate_bps) : 115200;
    std::unique_ptr<korvan::Endpoint> endpoints[2];
    for (int i = 0; i < 2; ++i) {
        std::string error;
        endpoints[i] = korvan::open_endpoint(ends[i], device_rate, error);
        // If B fails to open, returning destroys A's endpoint through its unique_ptr.
        if (!endpoints[i]) {
            std::fprintf(stderr, "korvan-line: %s\n", error.c_str());
            return kExitFailure;
        }
        std::fprintf(stderr, "korvan-line: %s is %s\n", i == 0 ? "A" : "B", endpoints[i]->describe().c_str());
    }

    Line line(std::move(endpoints[0]), std::move(endpoints[1]), options);
    running_line = &line;
    // Zeroed flags leave out SA_RESTART; run() tolerates the interrupted wait and finds the pipe's
    // byte on its next round.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Runs on this thread, without start(); both endpoints are already destroyed when it returns.
    line.run();
    // The handlers stay installed, so a late signal must find null instead of a destroyed Line.
    running_line = nullptr;
    if (stats) {
        const korvan::line::LineStats s = line.stats();
        print_stats("A to B", s.a_to_b);
        print_stats("B to A", s.b_to_a);
    }
    return 0;
}
