// The command line and the environment read at start-up: options
// introduced by "-" or "/" and selected by their letter in either case, at
// most one settings name, "?" for the usage text.
#include "shell/command_line.h"

#include <string_view>

#include "conn/settings.h"
#include "platform/text.h"
#include "resources/colors.h"
#include "resources/strings.h"
#include "shell/appl_state.h"

namespace korvan {

namespace {

bool equalsOn(const char* value) {
    if (!value) return false;
    std::string_view v(value);
    return ascii_upper(v) == "ON";
}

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

}  // namespace

void read_environment(StartSwitches& s, const EnvLookup& env) {
    if (equalsOn(env("KXTRACE"))) s.trace_wanted = 1;
    if (equalsOn(env("KXLOCAL"))) s.local_mode = 1;
    if (const char* options = env("KXOPTIONS")) s.option_string = cut(options, kOptionStringMax);
}

std::optional<std::string> read_command_line(StartSwitches& s, const std::vector<std::string>& args) {
    std::optional<std::string> message;
    bool named = false;
    for (const std::string& arg : args) {
        if (arg.empty()) continue;
        if (arg[0] == '-' || arg[0] == '/') {
            if (!takeOption(s, arg)) message = format_resource(get_string(kUnknownOption), {std::string_view(arg)});
        } else if (arg[0] == '?') {
            message = get_string(kUsageText);
        } else if (named) {
            message = format_resource(get_string(kSecondName), {std::string_view(arg)});
        } else if (arg.size() > kSettingsNameMax) {
            // The name field holds 11 characters; a longer name would open
            // some other file.
            message = format_resource(get_string(kNameTooLong), {std::string_view(arg)});
        } else {
            s.settings_name = arg;
            named = true;
        }
    }
    if (message) *message = cut(*message, kCommandLineMessageMax);
    return message;
}

}  // namespace korvan
