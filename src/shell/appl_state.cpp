// The start-up switches and the ready flag.
#include "shell/appl_state.h"

namespace korvan {

StartupState theStartup;

}  // namespace korvan
