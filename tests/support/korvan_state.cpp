// KORVAN's state in a test's process.
#include "support/korvan_state.h"
#include "support/fresh_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "conn/status.h"
#include "diag/log.h"
#include "fs/fsutil.h"
#include "fs/localfs.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/ui/headless.h"
#include "resources/control_record.h"

namespace korvan::test {

// These helpers build on each other: hostOnDriveC uses resetKorvanOnLine for the settings and then
// serves until `poll` ends it, while startHeadlessMaster and endHeadlessMaster form a pair around
// a test. Environment variables are changed before the reset of the layer that depends on them.
void resetKorvanOnLine(LinkRoleCode role, const char* password, const std::string& com1) {
    settings_defaults();
    theSettings.link_role = role;
    theSettings.port = 1;
    theSettings.speed = 8;
    theSettings.driver = kDriverUart;
    std::strncpy(theSettings.password, password, sizeof theSettings.password - 1);
    com_close();
    if (!com1.empty()) ::setenv("KXCOM1", com1.c_str(), 1);
    theLink.reset();
    thePeer.reset();
}

void hostOnDriveC(const std::string& pc, const char* password, const std::string& com1, const HostPoll& poll) {
    ::setenv("KXDRIVES", ("C=" + pc).c_str(), 1);
    // Comes after KXDRIVES is set, so that the DOS layer starts over with drive C: on `pc`.
    dos_reset();
    resetKorvanOnLine(kLinkHost, password, com1);
    FsContext ctx;
    ctx.request = kFsOpen;
    // The local file service is opened on the same context that hostRun then works with.
    localRequest(ctx);
    hostRun(ctx, poll);
}

void installProgramStopCheck() {
    theLink.stop_check = cancel_check;
    theStopRequest.reset();
}

void startHeadlessMaster(const std::string& dir, std::string& savedCwd) {
    std::signal(SIGPIPE, SIG_IGN);
    char buf[4096];
    ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
    savedCwd = buf;
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    ::setenv("KXTICKMS", "0.5", 1);
    // Follows the change of KXTICKMS, so that the clock starts over with the short tick.
    clock_reset();
    fresh_session();
    int16_t unused = 0;
    // Must come after fresh_session, which resets the shell's records.
    SET_Controlling_Window(kControllingWindowId, unused);
}

void endHeadlessMaster(const std::string& savedCwd) {
    com_close();
    log_reset_run();
    ::unsetenv("KXDRIVES");
    ::unsetenv("KXTICKMS");
    ::unsetenv("KXCOM1");
    dos_reset();
    clock_reset();
    ASSERT_EQ(::chdir(savedCwd.c_str()), 0);
}

}  // namespace korvan::test
