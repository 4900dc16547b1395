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
    std::string settings_name;  // at most 11 characters
};

// String resources of the command-line errors.
constexpr int kUnknownOption = 501;
constexpr int kSecondName = 502;
constexpr int kUsageText = 503;
constexpr int kNameTooLong = 504;
// The error message is kept in an 88-byte buffer.
constexpr size_t kCommandLineMessageMax = 87;

// The value of an environment variable, or null.
using EnvLookup = std::function<const char*(const char* name)>;

// KXTRACE, KXLOCAL and KXOPTIONS, in that order.
void read_environment(StartSwitches& switches, const EnvLookup& env);

// Examines every argument (the program path not among them), also after an
// error; returns the message of the last error, or nothing.
std::optional<std::string> read_command_line(StartSwitches& switches, const std::vector<std::string>& args);

}  // namespace korvan
