// The start-up switches and the ready flag.
#include "shell/appl_state.h"

#include "diag/trace.h"

namespace korvan {

uint16_t app_ready = 0;
uint16_t local_mode = 0;
uint16_t link_role_override = 0;
uint16_t scheme_override = 0;
std::string option_string;
std::string settings_name;

void appl_state_reset() {
    app_ready = 0;
    local_mode = 0;
    link_role_override = 0;
    scheme_override = 0;
    option_string.clear();
    settings_name.clear();
    trace_wanted = 0;
}

}  // namespace korvan
