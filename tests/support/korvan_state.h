// KORVAN run in a test's own process: its settings on a line, the stop check
// the program installs, and the surroundings of a master on the headless
// toolkit, each as at the program's start, for the suites that run more
// than the link.
#pragma once

#include <string>

#include "conn/settings.h"
#include "fs/hostfs.h"

namespace korvan::test {

// The settings at their defaults but for `role` on COM1 through the UART at
// 115200 bit/s with `password`; COM1 closed, and to be opened on `com1`
// when one is given (KXCOM1 is left as it is otherwise); the link and what
// is known of the peer as at the program's start.
void resetKorvanOnLine(LinkRoleCode role, const char* password, const std::string& com1 = {});

// Host mode with `password` on COM1 opened on `com1`, serving drive C: on
// the folder `pc`, in this process until `poll` ends it.
void hostOnDriveC(const std::string& pc, const char* password, const std::string& com1, const HostPoll& poll);

// The connection layer's stop check installed as the program installs it,
// and no stop request pending.
void installProgramStopCheck();

// A master on the headless toolkit with a short tick: SIGPIPE ignored (a
// peer that goes away must not end the test), `dir` the working directory,
// the screen, the log and the controlling window as at the program's start.
// The working directory before goes into `savedCwd`; fails the test fatally
// when it cannot be read or `dir` cannot be entered.
void startHeadlessMaster(const std::string& dir, std::string& savedCwd);
// Undoes startHeadlessMaster and what the suites put in the environment for
// the master (KXDRIVES, KXCOM1): COM1 closed, the log, the drives and the
// clock as at the start, `savedCwd` the working directory again.
void endHeadlessMaster(const std::string& savedCwd);

}  // namespace korvan::test
