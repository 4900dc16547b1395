// korvan-peer's command line: its option table, read by the parse and the help.
#include "peer_options.h"

#include <charconv>
#include <cstring>
#include <optional>

#include "conn/settings.h"
#include "option_table.h"
#include "peer_line.h"
#include "platform/format.h"

#ifndef KORVAN_VERSION
#error "KORVAN_VERSION is the project's version, defined by the top-level CMakeLists.txt"
#endif

namespace korvan::peer {

namespace {

// The whole string must be the number: from_chars skips no spaces and takes no "+", so " 5" and
// "+5" give nothing, while "-5" parses and is left to the caller's range check.
std::optional<long> number(const std::string& s) {
    long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // "12x" parses as 12 without an error, so only the comparison with the end of the text rejects
    // it. A value too big for long comes back as an error in ec.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// settings_defaults() must run before theSettings is read. strnlen bounds the read by the field's
// size, so a password that fills the field with no terminating zero is still read correctly.
std::string installation_password() {
    settings_defaults();
    return std::string(theSettings.password, strnlen(theSettings.password, sizeof theSettings.password));
}

// Both bounds are inclusive and must fit Field, because the range is checked on the long before
// the cast. On an error the field keeps its old value: "--model 100" returns "--model takes a
// number 0-99, not "100"" and leaves the model as it was.
template <class Field>
std::string integer(std::string_view name, const std::string& v, long low, long high, Field& field) {
    const auto n = number(v);
    if (!n || *n < low || *n > high)
        return strprintf("%s takes a number %ld-%ld, not \"%s\"", std::string(name).c_str(), low, high, v.c_str());
    field = static_cast<Field>(*n);
    return {};
}

// Shared by the four fault options. The fault plan judges the value itself; this only puts the
// option's name in front of the plan's error text.
std::string fault(PeerOptions& o, std::string_view name, const std::string& v, FaultKind kind) {
    if (std::string e = o.faults.add(kind, v); !e.empty()) return std::string(name).append(": ").append(e);
    return {};
}

using PeerOption = options::OptionRow<PeerOptions>;

// Rows with an empty name are headings for the help and have no handler. A handler runs at each
// occurrence of its option, so a repeated plain setting keeps the last value, while volumes,
// damaged files and faults add up. Handlers that return {} or a literal must spell out
// std::string, since the lambda could not deduce it.
constexpr PeerOption kOptions[] = {
    {"", "", "Host role:"},
    {"--volume", "NAME=DIR",
     "serve the folder DIR as the volume NAME (1-27 characters,\n"
     "no \":\"); repeat for more volumes, numbered in order",
     [](PeerOptions& o, std::string_view, const std::string& v) -> std::string {
         // The split is at the first "=", so DIR may contain more of them: "Docs=/a=b" gives the
         // name "Docs" and the folder "/a=b". Here only an empty name or an empty folder is
         // refused.
         const size_t eq = v.find('=');
         if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) return "--volume takes NAME=DIR";
         o.volumes.emplace_back(v.substr(0, eq), v.substr(eq + 1));
         return {};
     }},
    {"--sample", "", "serve the sample volume of the build as \"Sample\"",
     [](PeerOptions& o, std::string_view, const std::string&) -> std::string {
         o.sample_volume = true;
         return {};
     }},
    {"--password", "TEXT",
     "the password the master must identify with (default: the\n"
     "installation's, KXPASSWORD or KORVAN's built-in setting)",
     [](PeerOptions& o, std::string_view, const std::string& v) -> std::string {
         o.host.password = v;
         return {};
     }},
    {"--protocol", "N",
     "protocol version announced: 257, 512, 1024 or 1280\n"
     "(default 1280); another number is announced as given and\n"
     "listings then use the encoding of 1280",
     [](PeerOptions& o, std::string_view n, const std::string& v) { return integer(n, v, 0, 9999, o.host.version); }},
    {"--block-size", "N", "largest file data block, 1-8192 bytes (default 4096)",
     [](PeerOptions& o, std::string_view n, const std::string& v) {
         return integer(n, v, 1, 8192, o.host.block_bytes);
     }},
    {"--model", "N", "the number of the \"M\" parameter, 0-99 (default 1)",
     [](PeerOptions& o, std::string_view n, const std::string& v) { return integer(n, v, 0, 99, o.host.model); }},
    {"--options", "TEXT", "the text of the \"O\" parameter (default S7)",
     [](PeerOptions& o, std::string_view, const std::string& v) -> std::string {
         o.host.options = v;
         return {};
     }},
    {"--params", "ORDER",
     "which parameters the answer lists and in what order,\n"
     "letters of MVBO (default MVBO; \"\" for none)",
     [](PeerOptions& o, std::string_view, const std::string& v) -> std::string {
         // Stored as given, even when empty; the host configuration as a whole is judged by
         // check_host_config once every argument has been read.
         o.host.parameter_order = v;
         return {};
     }},
    {"--once", "", "end after the first session",
     [](PeerOptions& o, std::string_view, const std::string&) -> std::string {
         o.host.once = true;
         return {};
     }},
    {"--progress-step", "N", "input bytes between two progress messages (default 16384)",
     [](PeerOptions& o, std::string_view n, const std::string& v) {
         return integer(n, v, 1, 1L << 30, o.host.progress_step_bytes);
     }},
    {"--damage-once", "NAME",
     "change one byte of the file NAME the first time it is sent or\n"
     "stored, its block check made for the changed data (repeatable)",
     [](PeerOptions& o, std::string_view, const std::string& v) -> std::string {
         o.host.damage_once.push_back(v);
         return {};
     }},
    {"", "",
     "Faults on demand (host role). Messages from the master are numbered from 1 over\n"
     "the whole run; --log shows each number. Each option may be repeated."},
    {"--fail-at", "N:ERR", "answer message N with \"E\" ERR instead",
     [](PeerOptions& o, std::string_view n, const std::string& v) { return fault(o, n, v, FaultKind::Fail); }},
    {"--enq-at", "N", "send ENQ instead of answering message N",
     [](PeerOptions& o, std::string_view n, const std::string& v) { return fault(o, n, v, FaultKind::Enq); }},
    {"--mute-at", "N", "give no answer to message N, and none from then on",
     [](PeerOptions& o, std::string_view n, const std::string& v) { return fault(o, n, v, FaultKind::Mute); }},
    {"--hangup-at", "N", "close the line on message N and end",
     [](PeerOptions& o, std::string_view n, const std::string& v) { return fault(o, n, v, FaultKind::Hangup); }},
    {"", "", "Master role:"},
    {"--master", "SCRIPT",
     "run the script (a file, or \"-\" for standard input when the\n"
     "line is not standard input) against a KORVAN host; the\n"
     "script language is in docs/peer.md",
     [](PeerOptions& o, std::string_view, const std::string& v) -> std::string {
         // An empty master_script means the host role in the checks after the parse loop, so an
         // empty value must be refused here or it would silently select the wrong role.
         if (v.empty()) return "--master needs a script";
         o.master_script = v;
         return {};
     }},
    {"--output", "FILE",
     "where the report goes (default: standard output, or\n"
     "standard error when the line is standard input)",
     [](PeerOptions& o, std::string_view, const std::string& v) -> std::string {
         o.output = v;
         return {};
     }},
    {"", "", "Both:"},
    {"--log", "FILE", "write what the peer does to FILE",
     [](PeerOptions& o, std::string_view, const std::string& v) -> std::string {
         o.log = v;
         return {};
     }},
    {"--plain-link", "",
     "speak only the plain block protocol: neither announce nor\n"
     "take the link extension (checked frames)",
     [](PeerOptions& o, std::string_view, const std::string&) -> std::string {
         // The role is not known until all arguments are read, so the flags of both roles are
         // cleared.
         o.host.extension = false;
         o.master_extension = false;
         return {};
     }},
    {"--speed", "BPS", "line rate of a serial device (default 115200)",
     [](PeerOptions& o, std::string_view n, const std::string& v) { return integer(n, v, 300, 115200, o.rate_bps); }},
    {"--help", "", "this text",
     [](PeerOptions& o, std::string_view, const std::string&) -> std::string {
         o.help = true;
         return {};
     }},
    {"--version", "", "the program's name and version",
     [](PeerOptions& o, std::string_view, const std::string&) -> std::string {
         o.show_version = true;
         return {};
     }},
};

// Where the help text starts each option's own text.
constexpr size_t kHelpColumn = 22;

}  // namespace

// The option list comes from the same table the parse uses, so a new row shows up in both. The
// defaults quoted in the help texts are plain words and must be changed by hand along with those
// in the option structures.
std::string peer_usage() {
    return R"(usage: korvan-peer [options] [LINE]

Stands in for the Macintosh and its companion program on a KORVAN link. As a
host (the default) it serves host folders as Macintosh volumes and translates
files for a KORVAN master; with --master it drives a KORVAN host from a script.

LINE is an endpoint as KXCOMn takes it: a device path, tcp:HOST:PORT,
listen:[HOST:]PORT, pty, exec:COMMAND or fd:N. The default, fd:0, is the
standard input and output, as KXCOM1="exec:korvan-peer ..." gives it; the
peer then writes nothing to standard output but the line.
)" + options::option_help(kOptions, kHelpColumn) +
           R"(
Environment:
  KXPASSWORD          the installation's password, the default of --password
  KXTICKMS            milliseconds a clock tick of the link's waits (for tests;
                      normally 1/18.2 s)
  KXLOCKDIR           where the locks of serial devices go (default /var/lock)

A listening line (listen:...) is opened again for the next caller after each
caller hangs up, unless --once is given. Exit status: 0 done, 1 a failure on
the line or an unexpected answer, 2 a faulty command line or script.
)";
}

std::string peer_version_line() { return std::string("korvan-peer ") + KORVAN_VERSION; }

// Works in two passes: the loop applies the arguments one by one, then the checks that span
// several options run, when their order no longer matters. The first error ends the parse and
// leaves `out` partly filled.
std::string parse_peer_options(const std::vector<std::string>& args, PeerOptions& out) {
    // Set before the loop, so that --password replaces it.
    out.host.password = installation_password();
    bool line_given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (const PeerOption* option = options::find_option(kOptions, a)) {
            std::string value;
            if (option->takes_value()) {
                // The next argument is taken as the value whatever it looks like: "--log --once"
                // logs to a file named "--once" and does not set the once flag.
                if (i + 1 >= args.size()) return a + " needs a value";
                value = args[++i];
            }
            if (std::string error = option->apply(out, option->name, value); !error.empty()) return error;
        } else if (!a.empty() && a[0] == '-') {
            // A lone "-" ends here too; it means standard input only as the value of --master,
            // which the branch above has already consumed.
            return "unknown option " + a;
        } else if (line_given) {
            return "only one LINE may be given";
        } else {
            out.line = a;
            line_given = true;
        }
    }
    // Must come before the role checks, which look at the final line.
    if (!line_given) out.line = kDefaultLine;
    // Asking for help or the version needs no volume or script, so the role checks are skipped; a
    // faulty argument anywhere has still been reported by the loop.
    if (out.help || out.show_version) return {};
    if (!out.master_script.empty()) {
        if (!out.volumes.empty() || out.sample_volume) return "volumes are served in the host role, not with --master";
        if (!out.faults.empty()) return "the faults on demand are for the host role, not --master";
        // The default line is fd:0, so "--master -" without a LINE is refused, while "--master -
        // tcp:HOST:PORT" passes. A line on fd:1 is refused as well.
        if (out.master_script == "-" && line_uses_stdio(out.line))
            return "the script cannot come from standard input when the line is standard input";
        // The host configuration is not checked for the master role.
        return {};
    }
    if (!out.output.empty()) return "--output is for the master role";
    if (out.volumes.empty() && !out.sample_volume) return "no volume to serve: give --volume NAME=DIR or --sample";
    // Runs last, when the password and all other host settings have their final values; its error
    // text becomes the result of the parse.
    return check_host_config(out.host);
}

}  // namespace korvan::peer
