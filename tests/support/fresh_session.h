// The state of a program just started, for a test in the program's own
// process: every module's record back at its start.
#pragma once

namespace korvan::test {

// Every owner reset, lowest layer first: the toolkit on a fresh headless back
// end, the DOS layer, the serial driver (the port closed), the trace and the
// log, the settings at their defaults, the link, the peer and the stop
// request, the host service and the remote client, the transfer engine and
// its dialogs, the panes, the option dialogs and the shell's start-up
// state. The environment (KX...) and the working folder are the test's own
// and stay as they are; so does the clock's origin.
void fresh_session();

}  // namespace korvan::test
