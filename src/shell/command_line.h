// Reading the start-up switches from the environment and the command line,
// kept apart from start-up itself so that every case can be tried on its
// own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvan {

struct StartSwitches {
    uint16_t trace_wanted = 0;
    uint16_t local_mode = 0;
    uint16_t link_role_override = 0;
    uint16_t scheme_override = 0;
    std::string option_string;  // at most 31 characters
    std::string settings_name;  // a name of at most 11 characters, or a path of at most 31
};

// String resources of the command-line errors.
constexpr int kUnknownOption = 501;
constexpr int kSecondName = 502;
constexpr int kUsageText = 503;
constexpr int kNameTooLong = 504;
constexpr int kPathTooLong = 505;
// The error message is kept in an 88-byte buffer.
constexpr size_t kCommandLineMessageMax = 87;

// The value of an environment variable, or null.
using EnvLookup = std::function<const char*(const char* name)>;

// KXTRACE, KXLOCAL and KXOPTIONS, in that order.
void read_environment(StartSwitches& switches, const EnvLookup& env);

// Examines every argument (the program path not among them), also after an
// error; returns the message of the last error, or nothing.
std::optional<std::string> read_command_line(StartSwitches& switches, const std::vector<std::string>& args);
// What "?" shows: the usage line, then the options one a line.
std::string usage_text();

// --help, --version and --list-ports, asked for the way every Unix program
// is: they print to standard output and end the program before the toolkit
// takes the terminal, so they work in a pipe and write no file.
enum class InfoRequest { None, Help, Version, ListPorts };
// The first --help, --version or --list-ports among the arguments.
InfoRequest info_request(const std::vector<std::string>& args);
// The options one a line and the environment variables the program reads.
std::string help_text();
// "korvan 6.00": the program's name and the project's version.
std::string version_line();

}  // namespace korvan
