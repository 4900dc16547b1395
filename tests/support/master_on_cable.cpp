// A KORVAN master on a cable link.
#include "support/master_on_cable.h"

#include <cstdlib>
#include <cstring>

#include "conn/settings.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "support/korvan_state.h"
#include "support/link_fixture.h"

namespace korvan::test {

// Prepares the settings, clock and link for a master without opening the port. The settings start
// from an empty record, not from settings_defaults(), so fields not named here stay empty. The
// stop check goes in last because it is stored in theLink, which is reset just before.
void resetMasterOnCable(const char* password) {
    ::setenv("KXTICKMS", kTestTickMs, 1);
    clock_reset();
    com_close();
    theSettings = {};
    theSettings.link_role = kLinkMaster;
    theSettings.via = kViaCable;
    theSettings.port = 1;
    theSettings.speed = 8;
    theSettings.driver = kDriverUart;
    theSettings.remote_kind = kRemoteMacintosh;
    std::strncpy(theSettings.password, password, sizeof theSettings.password - 1);
    theLink.reset();
    installProgramStopCheck();
}

}  // namespace korvan::test
