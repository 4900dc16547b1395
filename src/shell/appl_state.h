// The switches start-up takes from the environment and the command line,
// and the flag that says start-up has finished. Read by the windows that
// the switches concern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvan {

// 1 once start-up has completed; until then the main window only beeps.
extern uint16_t app_ready;
// 1: the right pane is served by the local file system (KXLOCAL, -L).
extern uint16_t local_mode;
// Nonzero: the link_role the controlling window puts into the settings
// (4 host from -A, 1 master from -C).
extern uint16_t link_role_override;
// Nonzero: the display scheme for the whole run (14 from -VB, 15 from -VW).
extern uint16_t scheme_override;

constexpr size_t kOptionStringMax = 31;
constexpr size_t kSettingsNameMax = 11;
// KXOPTIONS or -O; written to the trace and consulted nowhere else.
extern std::string option_string;
// The settings file named on the command line; empty for the defaults file.
extern std::string settings_name;

// Every switch back to its initial value (a new run).
void appl_state_reset();

}  // namespace korvan
