// korvan-modem's options and help text.
#include "modem/modem_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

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

options:
  --number NUMBER=TARGET  what answers a dialled number (repeat for more).
                          TARGET: an endpoint (exec:COMMAND, tcp:HOST:PORT,
                          ...), answering at once; modem:HOST:PORT, a second
                          korvan-modem whose --line listens there, which
                          rings and answers; busy; no-carrier; no-answer
                          (NO CARRIER after S7 seconds); silent (nothing is
                          ever reported). Numbers are their digits, * and #.
                          A number not in the book does not answer.
  --phone-book FILE       numbers from FILE, a line each: NUMBER TARGET
                          [SPEED]; "#" starts a comment line
  --line listen:[HOST:]PORT  where callers reach this modem; only while the
                          modem is idle (a caller of a busy modem is refused)
  --speed BPS             carrier speed, reported by CONNECT (default 2400)
  --rate BPS              speed of a serial device as COMPUTER (default 115200)
  --set COMMANDS          settings at power-on and after Z, without AT
                          (e.g. E0V0S0=2S12=20)
  --tick-ms MS            milliseconds a PC tick lasts (54.945 is real time);
                          every time the modem keeps shrinks with it
                          (default: KXTICKMS, as KORVAN reads it)
  --dial NUMBER           dial NUMBER (with T, P, commas, ...) as soon as the
                          computer is there, for a program that cannot send
                          AT commands (korvan-peer --master); what it sends
                          before CONNECT is dropped. With --set E0Q1 it sees
                          nothing but the far end's bytes.
  --silent                a modem that answers nothing at all
  --log FILE              note calls, answers and hang-ups in FILE
  --help                  this text
  --version               the program's name and version

Exit status: 0 when the computer's side has gone, 1 for a faulty command
line or an endpoint that cannot be opened.
)";
}

std::string modem_version_line() { return std::string("korvan-modem ") + KORVAN_VERSION; }

std::string parse_modem_options(const std::vector<std::string>& args, ModemOptions& out) {
    // An option has to stand in this table to be given the argument after it. Both passes use the
    // table, so they agree on which arguments are values.
    static const char* const kWithValue[] = {"--number",  "--phone-book", "--line", "--speed", "--set",
                                             "--tick-ms", "--log",        "--dial", "--rate"};
    const auto takes_value = [](const std::string& a) {
        bool found = false;
        for (const char* name : kWithValue) found = found || a == name;
        return found;
    };
    // --help and --version first, wherever they stand: they open nothing,
    // not even a phone book named before them.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            out.help = true;
            return {};
        }
        if (args[i] == "--version") {
            out.version = true;
            return {};
        }
        // A value is stepped over, so in "--log --help" the second word is a file name and no help
        // is asked for. When the value is missing, the loop just ends here and the second pass
        // reports it.
        if (takes_value(args[i])) ++i;
    }
    // A flag rather than a comparison with the default, so naming fd:0 explicitly still counts as
    // the one endpoint allowed.
    bool have_computer = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--silent") {
            out.config.silent = true;
            continue;
        }
        if (takes_value(a)) {
            if (i + 1 >= args.size()) return a + " needs a value (see --help)";
            const std::string& v = args[++i];
            std::string error;
            if (a == "--number") {
                // Entries from --number and --phone-book go into the same book in command-line
                // order, and a later entry for a number replaces the earlier one.
                if (!out.book.add(v, error)) return "--number: " + error;
            } else if (a == "--phone-book") {
                if (!out.book.load(v, error)) return "--phone-book: " + error;
            } else if (a == "--line") {
                // rfind() from position 0 is a prefix test. The prefix stays in line_listen, and
                // the host and port are passed on as written.
                if (v.rfind("listen:", 0) != 0) return "--line takes listen:[HOST:]PORT";
                out.line_listen = v;
            } else if (a == "--speed") {
                double bps = 0;
                if (!parse_double(v, 300, 1e6, bps)) return "--speed needs a speed from 300 to 1000000 bit/s";
                // The cast drops a fraction: 2400.9 becomes 2400.
                out.config.speed_bps = static_cast<long>(bps);
            } else if (a == "--set") {
                // Works on the profile already in `out`, so a second --set builds on what the
                // first one left.
                if (!apply_settings(out.config.profile, v)) return "--set: \"" + v + "\" is not a list of settings";
            } else if (a == "--tick-ms") {
                // The lower bound is above zero because a tick_ms of 0 means that the option was
                // not given.
                if (!parse_double(v, 0.001, 1e6, out.tick_ms)) return "--tick-ms needs a positive number";
            } else if (a == "--rate") {
                double bps = 0;
                if (!parse_double(v, 50, 4e6, bps)) return "--rate needs a speed from 50 to 4000000 bit/s";
                // The upper limit of 4000000 fits an int, so the cast cannot overflow.
                out.computer_rate_bps = static_cast<int>(bps);
            } else if (a == "--dial") {
                // The D puts the value in the form the parser expects after AT, so it is held to
                // the same syntax as a typed dial command.
                const AtLine line = parse_at_line("D" + v);
                // The order matters: commands[0] is read only once line.ok is known to be true. A
                // dial string that would leave the modem in command mode is refused, since the
                // computer it is meant for sends no AT commands to go on with.
                if (v.empty() || !line.ok || v.size() > kMaxCommandChars || line.commands[0].stay_in_command_mode)
                    return "--dial: \"" + v + "\" is not a number to dial";
                out.dial = v;
            } else {
                // Only --log is left at this point. A new name in kWithValue without a branch of
                // its own above would end up here and set the log file.
                out.log = v;
            }
            continue;
        }
        // A lone "-" is not taken for an option and passes on as the computer's endpoint.
        if (a.size() > 1 && a[0] == '-') return "unknown option " + a + " (see --help)";
        if (have_computer) return "more than one computer endpoint (see --help)";
        out.computer = a;
        have_computer = true;
    }
    return {};
}

}  // namespace korvan::modem
