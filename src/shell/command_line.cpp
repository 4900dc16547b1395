// The command line and the environment read at start-up: options
// introduced by "-" or "/" and selected by their letter in either case, at
// most one settings name, "?" for the usage text.
#include "shell/command_line.h"

#include <sys/stat.h>

#include <string_view>

#include "conn/settings.h"
#include "platform/text.h"
#include "resources/colors.h"
#include "resources/strings.h"
#include "shell/appl_state.h"

#ifndef KORVAN_VERSION
#error "KORVAN_VERSION is the project's version, defined by the top-level CMakeLists.txt"
#endif

namespace korvan {

namespace {

bool equalsOn(const char* value) {
    if (!value) return false;
    std::string_view v(value);
    return ascii_upper(v) == "ON";
}

// The one-letter options, as the usage box and --help list them.
struct OptionLine {
    std::string_view option, text;
};
// Each fits a line of the usage box (50 columns).
constexpr OptionLine kOptionLines[] = {
    {"-A", "start in host mode"},
    {"-C", "start in master mode"},
    {"-L", "local mode: the right pane on a PC folder"},
    {"-T", "write a trace file (Trace, Trace.1, ...)"},
    {"-VB", "dark text on a light background"},
    {"-VW", "light text on a dark background"},
    {"-V", "the standard colours"},
    {"-Otext", "a note for the trace (31 characters)"},
    {"?", "show this usage and end"},
};

std::string cut(std::string text, size_t max) {
    if (text.size() > max) text.resize(max);
    return text;
}

// One option; false when its letter is unknown.
bool takeOption(StartSwitches& s, const std::string& arg) {
    char letter = arg.size() > 1 ? ascii_upper(arg[1]) : '\0';
    switch (letter) {
    case 'A': s.link_role_override = kLinkHost; return true;
    case 'C': s.link_role_override = kLinkMaster; return true;
    case 'L': s.local_mode = 1; return true;
    case 'O': s.option_string = cut(arg.substr(2), kOptionStringMax); return true;
    case 'T': s.trace_wanted = 1; return true;
    case 'V': {
        char third = arg.size() > 2 ? ascii_upper(arg[2]) : '\0';
        s.scheme_override = 0;
        if (third == 'B') s.scheme_override = kSchemeDarkOnLight;
        if (third == 'W') s.scheme_override = kSchemeLightOnDark;
        return true;
    }
    default: return false;
    }
}

// A settings file named by its path: an argument that names an existing
// file, or holds a "/" past its first character, is no DOS-style option
// ("/srv/mac/KORVAN.DEF" under a folder starting with T is no -T).
bool namesSettingsPath(const std::string& arg) {
    if (arg.find('/', 1) != std::string::npos) return true;
    struct stat st {};
    return ::stat(arg.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The name part of a settings argument: what follows its last "/".
std::string_view namePart(std::string_view arg) {
    const size_t slash = arg.rfind('/');
    return slash == std::string_view::npos ? arg : arg.substr(slash + 1);
}

}  // namespace

void read_environment(StartSwitches& s, const EnvLookup& env) {
    if (equalsOn(env("KXTRACE"))) s.trace_wanted = 1;
    if (equalsOn(env("KXLOCAL"))) s.local_mode = 1;
    if (const char* options = env("KXOPTIONS")) s.option_string = cut(options, kOptionStringMax);
}

std::optional<std::string> read_command_line(StartSwitches& s, const std::vector<std::string>& args) {
    std::optional<std::string> message;
    bool usage = false;  // the message is the usage box, which is not cut
    bool named = false;
    for (const std::string& arg : args) {
        if (arg.empty()) continue;
        if (arg[0] == '-' || (arg[0] == '/' && !namesSettingsPath(arg))) {
            if (!takeOption(s, arg)) {
                message = format_resource(get_string(kUnknownOption), {std::string_view(arg)});
                usage = false;
            }
        } else if (arg[0] == '?') {
            message = usage_text();
            usage = true;
        } else if (named) {
            message = format_resource(get_string(kSecondName), {std::string_view(arg)});
            usage = false;
        } else if (namePart(arg).size() > kSettingsNameMax) {
            // The name field holds 11 characters; a longer name would open
            // some other file.
            message = format_resource(get_string(kNameTooLong), {std::string_view(arg)});
            usage = false;
        } else if (arg.size() >= kSettingsPathBytes) {
            // Nor may the path outgrow the record that keeps it for saving.
            message = format_resource(get_string(kPathTooLong), {std::string_view(arg)});
            usage = false;
        } else {
            s.settings_name = arg;
            named = true;
        }
    }
    // An error names an argument, which may be of any length; the usage is
    // ours and is shown whole.
    if (message && !usage) *message = cut(*message, kCommandLineMessageMax);
    return message;
}

std::string usage_text() {
    std::string text = get_string(kUsageText);
    for (const OptionLine& line : kOptionLines) {
        text += '\n';
        text += line.option;
        text += "  ";
        text += line.text;
    }
    return text;
}

InfoRequest info_request(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help") return InfoRequest::Help;
        if (arg == "--version") return InfoRequest::Version;
        if (arg == "--list-ports") return InfoRequest::ListPorts;
    }
    return InfoRequest::None;
}

namespace {

// The options of --help, one a line in two columns.
std::string optionList() {
    std::string list;
    for (const OptionLine& line : kOptionLines) {
        list += "  ";
        list += line.option;
        list.append(14 - line.option.size(), ' ');
        list += line.text;
        list += '\n';
    }
    return list;
}

}  // namespace

std::string help_text() {
    std::string text = R"(usage: korvan [options] [settings]

The PC side of a KORVAN link, in a terminal: as master it moves files between
this PC and a Macintosh, as host it serves this PC's disks to the Macintosh.
settings names a settings file (".SET" is added to a name without a dot, 11
characters at most) or gives its path (31 characters at most); without it
korvan reads KORVAN.DEF in the current folder.

Options begin with "-" or "/"; the letter may be given in either case. An
argument that names an existing file, or holds a second "/", is the settings
file, not an option.
)";
    text += optionList();
    text += R"(  --help        this text
  --version     the program's name and version
  --list-ports  the serial ports of this machine and where COM1-COM4 lead

Environment:
  KXCOM1..KXCOM4  the line behind each serial port: a device, tcp:HOST:PORT,
                  listen:[HOST:]PORT, pty, exec:COMMAND or fd:N (default: the
                  device picked in Options > Ports, kept in KORVAN.PRT, else
                  /dev/ttyS0../dev/ttyS3)
  KXDRIVES        the drive letters, LETTER=/folder;... (default C=/)
  KXPASSWORD      the link password a new settings record starts with
  KXTRACE=ON      write a trace file, as -T
  KXLOCAL=ON      local mode, as -L
  KXOPTIONS       the trace note, as -O
  KXDEVDIR        where --list-ports looks for devices (default /dev)
  KXSERIALBYID    the folder of stable device names (default DEVDIR/serial/by-id)
  KXSYSTTY        where --list-ports learns which ttyS ports have a UART
                  (default /sys/class/tty)
  KXLOCKDIR       where the locks of serial devices go (default /var/lock)
  KXMODEM         a modem initialisation sent instead of the standard one
  KXRINGS         rings before the modem answers in host mode, 1-9 (default 1)
  KXHOSTIDENTIFY  seconds a caller has to identify itself in host mode (default 30)
  KXHOSTIDLE      seconds an identified caller may send no request (default 600)
  KXLINKEXT       the link extension (checked frames) with a Macintosh program
                  of ours: as master it is taken when the host offers it (OFF:
                  never); in host mode it is offered only with ON
  KXTICKMS        milliseconds a clock tick (for tests; normally 1/18.2 s)

Exit status: 0 when korvan ran and was quit, 1 when it declined to start (a
wrong option, a second settings name, "?", a settings file it cannot read).
)";
    return text;
}

std::string version_line() { return std::string("korvan ") + KORVAN_VERSION; }

}  // namespace korvan
