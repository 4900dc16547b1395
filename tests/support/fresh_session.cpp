// One list of every module's reset, so that no fixture has to know which of
// them its test reaches.
#include "support/fresh_session.h"

#include "conn/conn_dialog.h"
#include "conn/dialing_terminal.h"
#include "conn/modem.h"
#include "conn/settings.h"
#include "conn/status.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "fs/fsutil.h"
#include "fs/hostfs.h"
#include "fs/hostwin.h"
#include "fs/remotefs.h"
#include "fs/xferfile.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "options/format_lists.h"
#include "options/option_dialogs.h"
#include "panes/link_window.h"
#include "panes/panes.h"
#include "platform/dos.h"
#include "platform/endpoint.h"
#include "platform/keyboard.h"
#include "platform/port_choices.h"
#include "platform/ui/headless.h"
#include "resources/colors.h"
#include "resources/control_record.h"
#include "resources/helpers.h"
#include "shell/appl_state.h"
#include "shell/control_window.h"
#include "shell/events.h"
#include "xfer/progress.h"
#include "xfer/transfer.h"
#include "xfer/transfer_dialogs.h"

namespace korvan::test {

// Brings a process that may have run other tests back to the state of a new start, by calling each
// module's own reset in turn. A module that gains run state needs its reset added here, or that
// state leaks from one test into the next. Callers do their own setup afterwards, since these
// resets would undo it: ShellTest loads its menu bar after this call, and startHeadlessMaster
// gives the controlling window control after it.
void fresh_session() {
    headless::reset();
    keyboard_reset();
    // The transfer file's handle goes before the DOS layer forgets it.
    xferReset();
    dos_reset();
    // The port is closed first, while the serial driver still knows what it has open; com_reset
    // then clears the driver's record.
    com_close();
    com_reset();
    endpoint_reset();
    port_choices_reset();
    colors_reset_run();
    control_record_reset();
    trace_reset_run();
    log_reset_run();
    theError.reset();
    theLink.reset();
    settings_defaults();
    theSettingsFile.reset();
    theStopRequest.reset();
    conn_status_reset();
    conn_dialog_reset();
    term_reset();
    modem_reset();
    thePeer.reset();
    hostReset();
    hostWindowReset();
    remoteReset();
    transfer_reset();
    xfer_dialogs_reset();
    xfer_progress_reset();
    panes_reset();
    link_window_reset();
    format_dialog_reset();
    option_dialogs_reset();
    theStartup.reset();
    events_reset();
    control_window_reset();
}

}  // namespace korvan::test
