// The start-up switches and the ready flag.
#include "shell/appl_state.h"

namespace korvan {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
StartupState theStartup;

}  // namespace korvan
