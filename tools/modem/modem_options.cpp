// korvan-modem's command line: its option table, read by the parse and the help.
#include "modem/modem_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "option_table.h"

#ifndef KORVAN_VERSION
#error "KORVAN_VERSION is the project's version, defined by the top-level CMakeLists.txt"
#endif

namespace korvan::modem {

namespace {

// Turns the argument list into a ModemOptions in two passes: the first looks only for --help and
// --version, the second applies the options in order and stops at the first error with a line for
// the user. Numbers go through a range-checked parser, phone book entries through PhoneBook,
// settings through apply_settings() and a number to dial through the AT parser, so a value is
// checked before the modem starts. What was read ahead of an error stays in `out`, so the caller
// must look at the returned text before using it.
bool parse_double(const std::string& text, double low, double high, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < low || v > high) return false;
    out = v;
    return true;
}

// A speed from `low` to `high` bit/s into `field`, or `error`.
template <class Field>
std::string speed(const std::string& v, double low, double high, Field& field, const char* error) {
    double bps = 0;
    if (!parse_double(v, low, high, bps)) return error;
    field = static_cast<Field>(bps);
    return {};
}

using ModemOption = options::OptionRow<ModemOptions>;

constexpr ModemOption kOptions[] = {
    {"", "", "options:"},
    {"--number", "NUMBER=TARGET",
     "what answers a dialled number (repeat for more).\n"
     "TARGET: an endpoint (exec:COMMAND, tcp:HOST:PORT,\n"
     "...), answering at once; modem:HOST:PORT, a second\n"
     "korvan-modem whose --line listens there, which\n"
     "rings and answers; busy; no-carrier; no-answer\n"
     "(NO CARRIER after S7 seconds); silent (nothing is\n"
     "ever reported). Numbers are their digits, * and #.\n"
     "A number not in the book does not answer.",
     [](ModemOptions& o, std::string_view, const std::string& v) -> std::string {
         std::string error;
         if (!o.book.add(v, error)) return "--number: " + error;
         return {};
     }},
    {"--phone-book", "FILE",
     "numbers from FILE, a line each: NUMBER TARGET\n"
     "[SPEED]; \"#\" starts a comment line",
     [](ModemOptions& o, std::string_view, const std::string& v) -> std::string {
         std::string error;
         if (!o.book.load(v, error)) return "--phone-book: " + error;
         return {};
     }},
    {"--line", "listen:[HOST:]PORT",
     "where callers reach this modem; only while the\n"
     "modem is idle (a caller of a busy modem is refused)",
     [](ModemOptions& o, std::string_view, const std::string& v) -> std::string {
         if (v.rfind("listen:", 0) != 0) return "--line takes listen:[HOST:]PORT";
         o.line_listen = v;
         return {};
     }},
    {"--speed", "BPS", "carrier speed, reported by CONNECT (default 2400)",
     [](ModemOptions& o, std::string_view, const std::string& v) {
         return speed(v, 300, 1e6, o.config.speed_bps, "--speed needs a speed from 300 to 1000000 bit/s");
     }},
    {"--rate", "BPS", "speed of a serial device as COMPUTER (default 115200)",
     [](ModemOptions& o, std::string_view, const std::string& v) {
         return speed(v, 50, 4e6, o.computer_rate_bps, "--rate needs a speed from 50 to 4000000 bit/s");
     }},
    {"--set", "COMMANDS",
     "settings at power-on and after Z, without AT\n"
     "(e.g. E0V0S0=2S12=20)",
     [](ModemOptions& o, std::string_view, const std::string& v) -> std::string {
         if (!apply_settings(o.config.profile, v)) return "--set: \"" + v + "\" is not a list of settings";
         return {};
     }},
    {"--tick-ms", "MS",
     "milliseconds a PC tick lasts (54.945 is real time);\n"
     "every time the modem keeps shrinks with it\n"
     "(default: KXTICKMS, as KORVAN reads it)",
     [](ModemOptions& o, std::string_view, const std::string& v) -> std::string {
         if (!parse_double(v, 0.001, 1e6, o.tick_ms)) return "--tick-ms needs a positive number";
         return {};
     }},
    {"--dial", "NUMBER",
     "dial NUMBER (with T, P, commas, ...) as soon as the\n"
     "computer is there, for a program that cannot send\n"
     "AT commands (korvan-peer --master); what it sends\n"
     "before CONNECT is dropped. With --set E0Q1 it sees\n"
     "nothing but the far end's bytes.",
     [](ModemOptions& o, std::string_view, const std::string& v) -> std::string {
         const AtLine line = parse_at_line("D" + v);
         if (v.empty() || !line.ok || v.size() > kMaxCommandChars || line.commands[0].stay_in_command_mode)
             return "--dial: \"" + v + "\" is not a number to dial";
         o.dial = v;
         return {};
     }},
    {"--silent", "", "a modem that answers nothing at all",
     [](ModemOptions& o, std::string_view, const std::string&) -> std::string {
         o.config.silent = true;
         return {};
     }},
    {"--log", "FILE", "note calls, answers and hang-ups in FILE",
     [](ModemOptions& o, std::string_view, const std::string& v) -> std::string {
         o.log = v;
         return {};
     }},
    {"--help", "", "this text",
     [](ModemOptions& o, std::string_view, const std::string&) -> std::string {
         o.help = true;
         return {};
     }},
    {"--version", "", "the program's name and version",
     [](ModemOptions& o, std::string_view, const std::string&) -> std::string {
         o.version = true;
         return {};
     }},
};

// Where the help text starts each option's own text.
constexpr size_t kHelpColumn = 26;

}  // namespace

// The defaults named here (fd:0, 2400, 115200) are plain text, repeated from ModemOptions and
// ModemConfig, and have to be changed along with them. The raw string ends at the first closing
// parenthesis followed by a double quote, so the text itself must not contain that pair.
std::string modem_usage() {
    return R"(usage: korvan-modem [options] [COMPUTER]

A Hayes-compatible modem between COMPUTER, the endpoint a COM port is
joined to (default fd:0, what exec: gives a program), and a telephone line
it simulates. COMPUTER is named like KXCOM1..KXCOM4: a device path,
tcp:HOST:PORT, listen:[HOST:]PORT (taken again after each computer hangs
up), pty, exec:COMMAND or fd:N.

It takes AT commands (E V Q X L M Sn=v Sn? Z H O A D &F &C &D, A/), gives
numeric or verbose result codes (0 OK, 1 CONNECT, 2 RING, 3 NO CARRIER,
4 ERROR, 5 CONNECT 1200, 7 BUSY, 10 CONNECT 2400, 11 CONNECT 4800,
12 CONNECT 9600, 14 CONNECT 19200), rings the computer when a caller comes,
answers after S0 rings, and leaves a call for command mode on +++ with
S12 of guard time before and after.
)" + options::option_help(kOptions, kHelpColumn) +
           R"(
Exit status: 0 when the computer's side has gone, 1 for a faulty command
line or an endpoint that cannot be opened.
)";
}

std::string modem_version_line() { return std::string("korvan-modem ") + KORVAN_VERSION; }

std::string parse_modem_options(const std::vector<std::string>& args, ModemOptions& out) {
    // --help and --version first, wherever they stand: they open nothing,
    // not even a phone book named before them.
    for (size_t i = 0; i < args.size(); ++i) {
        const ModemOption* option = options::find_option(kOptions, args[i]);
        if (!option) continue;
        if (option->name == "--help" || option->name == "--version") return option->apply(out, option->name, {});
        if (option->takes_value()) ++i;
    }
    bool have_computer = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (const ModemOption* option = options::find_option(kOptions, a)) {
            std::string value;
            if (option->takes_value()) {
                if (i + 1 >= args.size()) return a + " needs a value (see --help)";
                value = args[++i];
            }
            if (std::string error = option->apply(out, option->name, value); !error.empty()) return error;
            continue;
        }
        if (a.size() > 1 && a[0] == '-') return "unknown option " + a + " (see --help)";
        if (have_computer) return "more than one computer endpoint (see --help)";
        out.computer = a;
        have_computer = true;
    }
    return {};
}

}  // namespace korvan::modem
