// The host mode window (dialog 272): three status lines through which host
// mode says what it is doing, a Stop button, the stop poll handed to the
// host service, and the entry point the controlling window's start button
// calls when this PC is the host.
#pragma once

#include <string_view>

#include "fs/fsutil.h"
#include "platform/ui/toolkit.h"

namespace korvan {

// Opens the window (1), or brings the open one to the top (0). 0 as well
// when the dialog cannot be created: host mode then does not start.
int hostWindowOpen();
// Runs host mode on the host context in the open window, then closes it.
void hostWindowRun();
// Closes the window if it is open and gives control back.
void hostWindowClose();
// The window while it is open, else 0.
Window hostWindow();
// The window's record as in a program just started: no window, control not
// held, a fresh host context. An open window is left to the toolkit.
void hostWindowReset();

// What the controlling window's start button does when this PC is the
// host: opens the window, disables `controlling` while host mode runs and
// enables it again. 1 when host mode ran, 0 when the window was already
// open or could not be opened.
int host_mode_open(Window controlling);

// The context host mode serves.
// FIXME: the file panes' left context, once the panes own the contexts.
FsContext& hostContext();

// Status lines 1-3. A text is centred in 53 columns (a longer one is shown
// as it is) and recorded in the trace.
void hostShowText(int line, std::string_view text);
// String resource 1200 + n (n = 0: an empty line); logged unless n is 8 or
// `logged` is false.
void hostShowMessage(int line, int n, bool logged = true);
// Writes string resource 1200 + n to the log only (a message shown earlier
// without it, once it is known to matter).
void hostLogMessage(int n);
// Logs a text, then shows it on a line, so that the log has the window's
// texts in the order the window showed them.
void hostShowLogged(int line, std::string_view text);
// The context's current path on line 2 ("Folder: C:\...\LAST" when long).
void hostShowPath(const FsContext& fs);
// A file name on line 3, formatted with string resource 1203 or 1204.
void hostShowSending(std::string_view name);
void hostShowReceiving(std::string_view name);

// The text hostShowPath shows (at most 60 characters).
std::string hostPathText(const FsContext& fs);

// The stop poll of host mode: 121 on the cancel key or a stop request from
// a window, else 0.
int hostPoll();

}  // namespace korvan
