// Dialling by hand as a user does it, in a real terminal: the remote client's
// link start over korvan-modem opens the dialing terminal, the user types
// ATDT and the number, sees CONNECT, confirms with Alt+A, and the peer's
// volume is listed. The program in the tmux pane is this suite itself, run
// for its DialingTerminalProgram test alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "conn/dialing_terminal.h"
#include "conn/settings.h"
#include "conn/status.h"
#include "fs/fsutil.h"
#include "fs/remotefs.h"
#include "link/errors.h"
#include "link/msg.h"
#include "platform/ui/toolkit.h"
#include "support/joined.h"
#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan::test {
namespace {

constexpr const char* kProgramVariable = "KX_DIALING_TERMINAL_PROGRAM";
constexpr const char* kPassword = "secret";

// What the main window does while the dialing terminal is open.
void terminalEvents(Window w, const Event& e) {
    if (e.type == E_CHAR) {
        if (term_window() != 0) term_key(e.key);
        else sound_beep();
    }
    if (e.type == E_UPDATE && w == term_window()) term_paint(w);
}

int openResult = -1;

// The link start by hand, then the listing in a note.
int dialAndList(int, char**) {
    settings_defaults();
    theSettings.link_role = kLinkMaster;
    theSettings.via = kViaHayes;
    theSettings.dial = kDialManual;
    theSettings.port = 1;
    theSettings.speed = 8;
    std::snprintf(theSettings.password, sizeof theSettings.password, "%s", kPassword);
    theLink.reset();
    theLink.stop_check = cancel_check;
    FsContext remote;
    remote.request = kFsOpen;
    openResult = remoteRequest(remote);
    term_close();
    if (openResult == 0) {
        std::string listing =
            joined("Volume ", remote.path.first() ? remote.path.first()->name : std::string("?"), ":");
        for (const FsEntry& e : remote.contents) listing += joined(" ", e.name);
        show_note(listing);
        remote.request = kFsClose;
        remoteRequest(remote);
    } else {
        show_error(joined("open failed: ", theError.errorText));
    }
    terminate_app();
    return 1;
}

TEST(DialingTerminalProgram, RunsOnlyInsideTheTmuxRun) {
    if (!std::getenv(kProgramVariable)) GTEST_SKIP() << "run by ManualDialInTmux";
    set_application(Application{dialAndList, terminalEvents, {}});
    char name[] = "korvan";
    char* argv[] = {name, nullptr};
    run_toolkit(1, argv);
    EXPECT_EQ(openResult, 0) << theError.errorText;
}

TEST(ManualDialInTmux, TypesTheDialCommandSeesConnectAndConfirmsIntoTheVolume) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    const std::string peer = joined(bin_dir(), "/korvan-peer --sample --password ", kPassword);
    const std::string modem = joined("exec:", bin_dir(), "/korvan-modem --number '5551234=exec:", peer, "'");
    TmuxSession t;
    ASSERT_TRUE(t.launch(dir.path(), joined(kProgramVariable, "=1 KXCOM1=\"", modem, "\" ", bin_dir(),
                                            "/test_e2e --gtest_filter=DialingTerminalProgram.* 2>", dir.file("err"),
                                            "; echo exit=$?; exec cat")));
    ASSERT_TRUE(t.shows("Dial by hand")) << t.pane() << read_file(dir.file("err"));
    EXPECT_TRUE(t.shows("Alt+A: connected")) << t.pane();
    // The modem is as it left the factory: it echoes and answers in words.
    t.keys("AT");
    t.keys("Enter");
    ASSERT_TRUE(t.shows("OK\u00ab")) << t.pane();  // the reply and its end-of-line mark
    t.keys("ATDT5551234");
    t.keys("Enter");
    ASSERT_TRUE(t.shows("CONNECT 2400")) << t.pane();
    t.keys("M-a");
    ASSERT_TRUE(t.shows("Volume Sample:", true, 15000)) << t.pane() << read_file(dir.file("err"));
    t.keys("Enter");
    EXPECT_TRUE(t.shows("exit=0", true, 15000)) << t.pane() << read_file(dir.file("err"));
}

}  // namespace
}  // namespace korvan::test
