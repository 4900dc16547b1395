// The switches start-up takes from the environment and the command line,
// and the flag that says start-up has finished. Read by the windows that
// the switches concern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvan {

constexpr size_t kOptionStringMax = 31;
constexpr size_t kSettingsNameMax = 11;

struct StartupState {
    // 1 once start-up has completed; until then the main window only beeps.
    uint16_t app_ready = 0;
    // 1: the right pane is served by the local file system (KXLOCAL, -L).
    uint16_t local_mode = 0;
    // Nonzero: the link_role the controlling window puts into the settings
    // (4 host from -A, 1 master from -C).
    uint16_t link_role_override = 0;
    // Nonzero: the display scheme for the whole run (14 from -VB, 15 from -VW).
    uint16_t scheme_override = 0;
    // KXOPTIONS or -O; written to the trace and consulted nowhere else.
    std::string option_string;
    // The settings file named on the command line; empty for the defaults file.
    std::string settings_name;

    // Every switch as in a program just started.
    void reset() { *this = StartupState{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
extern StartupState theStartup;

}  // namespace korvan
