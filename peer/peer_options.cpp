// Parsing korvan-peer's command line.
#include "peer_options.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <type_traits>

#include "conn/settings.h"
#include "peer_line.h"
#include "platform/format.h"

#ifndef KORVAN_VERSION
#error "KORVAN_VERSION is the project's version, defined by the top-level CMakeLists.txt"
#endif

namespace korvan::peer {

namespace {

// Turns the argument list into a PeerOptions, or into the text of the first error found. One loop
// reads the options in order, with small helpers that fetch, convert and check an option's value;
// the checks that depend on several options wait until the loop is done. An empty master script
// means the host role, and that choice decides which of the final checks apply. On an error the
// options read so far stay in the result, so a caller must look at the returned text first.
std::optional<long> number(const std::string& s) {
    long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole string must be the number: "12x" stops before the x and is refused, and from_chars
    // takes neither a leading space nor a plus sign.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string installation_password() {
    settings_defaults();
    // strnlen keeps the read inside the array even when the password fills it and leaves no room
    // for a terminating zero.
    return std::string(theSettings.password, strnlen(theSettings.password, sizeof theSettings.password));
}

}  // namespace

std::string peer_usage() {
    // The ranges and defaults in this text are written out by hand. A bound changed in the parser
    // below, such as 8192 for --block-size, has to be changed here too.
    return R"(usage: korvan-peer [options] [LINE]

Stands in for the Macintosh and its companion program on a KORVAN link. As a
host (the default) it serves host folders as Macintosh volumes and translates
files for a KORVAN master; with --master it drives a KORVAN host from a script.

LINE is an endpoint as KXCOMn takes it: a device path, tcp:HOST:PORT,
listen:[HOST:]PORT, pty, exec:COMMAND or fd:N. The default, fd:0, is the
standard input and output, as KXCOM1="exec:korvan-peer ..." gives it; the
peer then writes nothing to standard output but the line.

Host role:
  --volume NAME=DIR   serve the folder DIR as the volume NAME (1-27 characters,
                      no ":"); repeat for more volumes, numbered in order
  --sample            serve the sample volume of the build as "Sample"
  --password TEXT     the password the master must identify with (default: the
                      installation's, KXPASSWORD or KORVAN's built-in setting)
  --protocol N        protocol version announced: 257, 512, 1024 or 1280
                      (default 1280); another number is announced as given and
                      listings then use the encoding of 1280
  --block-size N      largest file data block, 1-8192 bytes (default 4096)
  --model N           the number of the "M" parameter, 0-99 (default 1)
  --options TEXT      the text of the "O" parameter (default S7)
  --params ORDER      which parameters the answer lists and in what order,
                      letters of MVBO (default MVBO; "" for none)
  --once              end after the first session
  --progress-step N   input bytes between two progress messages (default 16384)

Faults on demand (host role). Messages from the master are numbered from 1 over
the whole run; --log shows each number. Each option may be repeated.
  --fail-at N:ERR     answer message N with "E" ERR instead
  --enq-at N          send ENQ instead of answering message N
  --mute-at N         give no answer to message N, and none from then on
  --hangup-at N       close the line on message N and end

Master role:
  --master SCRIPT     run the script (a file, or "-" for standard input when the
                      line is not standard input) against a KORVAN host; the
                      script language is in docs/peer.md
  --output FILE       where the report goes (default: standard output, or
                      standard error when the line is standard input)

Both:
  --log FILE          write what the peer does to FILE
  --speed BPS         line rate of a serial device (default 115200)
  --help              this text
  --version           the program's name and version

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

std::string parse_peer_options(const std::vector<std::string>& args, PeerOptions& out) {
    // Set before the loop so that --password replaces it.
    out.host.password = installation_password();
    bool line_given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as it stands, even one that begins with a dash or is empty:
        // "--model -1" reaches the range check, and --params "" gives an empty order. Advancing i
        // keeps the loop from reading the value again as an option, while a still names the option
        // for messages.
        auto value = [&](std::string& v) -> std::string {
            if (i + 1 >= args.size()) return a + " needs a value";
            v = args[++i];
            return {};
        };
        // The range is checked on the long before it is narrowed, so low and high must fit the
        // type of the field. A refused value leaves the field as it was.
        auto integer = [&](long low, long high, auto& field) -> std::string {
            std::string v;
            if (std::string e = value(v); !e.empty()) return e;
            const auto n = number(v);
            if (!n || *n < low || *n > high)
                return strprintf("%s takes a number %ld-%ld, not \"%s\"", a.c_str(), low, high, v.c_str());
            // decltype(field) is a reference type here, and the cast needs the plain type behind
            // it.
            field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
            return {};
        };
        auto fault = [&](FaultKind kind) -> std::string {
            std::string v;
            if (std::string e = value(v); !e.empty()) return e;
            // The fault plan reads the value itself; its error text gets the option's name in
            // front, since four options share this helper.
            if (std::string e = out.faults.add(kind, v); !e.empty()) return std::string(a).append(": ").append(e);
            return {};
        };
        std::string error;
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--version") {
            out.show_version = true;
        } else if (a == "--volume") {
            std::string v;
            error = value(v);
            const size_t eq = v.find('=');
            // The first "=" divides the two, so "Work=/a=b" is the name Work and the folder /a=b.
            // An empty name or folder is refused. Testing error first keeps the "needs a value"
            // message when the value is absent.
            if (error.empty() && (eq == std::string::npos || eq == 0 || eq + 1 == v.size()))
                error = "--volume takes NAME=DIR";
            if (error.empty()) out.volumes.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--sample") {
            out.sample_volume = true;
        } else if (a == "--password") {
            error = value(out.host.password);
        } else if (a == "--protocol") {
            error = integer(0, 9999, out.host.version);
        } else if (a == "--block-size") {
            error = integer(1, 8192, out.host.block_bytes);
        } else if (a == "--model") {
            error = integer(0, 99, out.host.model);
        } else if (a == "--options") {
            error = value(out.host.options);
        } else if (a == "--params") {
            error = value(out.host.parameter_order);
        } else if (a == "--once") {
            out.host.once = true;
        } else if (a == "--progress-step") {
            error = integer(1, 1L << 30, out.host.progress_step_bytes);
        } else if (a == "--fail-at") {
            error = fault(FaultKind::Fail);
        } else if (a == "--enq-at") {
            error = fault(FaultKind::Enq);
        } else if (a == "--mute-at") {
            error = fault(FaultKind::Mute);
        } else if (a == "--hangup-at") {
            error = fault(FaultKind::Hangup);
        } else if (a == "--master") {
            error = value(out.master_script);
            // An empty script name is how the host role is recognised later, so it cannot be let
            // through here.
            if (error.empty() && out.master_script.empty()) error = "--master needs a script";
        } else if (a == "--output") {
            error = value(out.output);
        } else if (a == "--log") {
            error = value(out.log);
        } else if (a == "--speed") {
            error = integer(300, 115200, out.rate_bps);
        } else if (!a.empty() && a[0] == '-') {
            // A LINE therefore cannot begin with a dash, and a lone "-" is an unknown option. The
            // empty test guards a[0]; an empty argument goes on to be taken as the LINE.
            error = "unknown option " + a;
        } else if (line_given) {
            error = "only one LINE may be given";
        } else {
            out.line = a;
            // A separate flag, because an empty LINE also counts as given.
            line_given = true;
        }
        if (!error.empty()) return error;
    }
    if (!line_given) out.line = kDefaultLine;
    // Help and version need neither a volume nor a role, so they leave before those checks. A
    // faulty option anywhere on the command line has still been reported by then.
    if (out.help || out.show_version) return {};
    if (!out.master_script.empty()) {
        if (!out.volumes.empty() || out.sample_volume) return "volumes are served in the host role, not with --master";
        if (!out.faults.empty()) return "the faults on demand are for the host role, not --master";
        // Script and line would both read the same input. As the default LINE is fd:0, "--master
        // -" needs another LINE named with it; fd:1 is refused as well.
        if (out.master_script == "-" && line_uses_stdio(out.line))
            return "the script cannot come from standard input when the line is standard input";
        // The host configuration is not checked in the master role.
        return {};
    }
    if (!out.output.empty()) return "--output is for the master role";
    if (out.volumes.empty() && !out.sample_volume) return "no volume to serve: give --volume NAME=DIR or --sample";
    // Reached only in the host role with a volume to serve; its text is returned unchanged as the
    // result of the parse.
    return check_host_config(out.host);
}

}  // namespace korvan::peer
