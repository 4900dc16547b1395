// SIGTERM, SIGHUP and a terminal that hangs up: over the headless toolkit,
// the quit takes the Quit command's route; and korvan running in a terminal,
// in host mode with a trace, ends host mode as the user's cancel ends it and
// quits as Quit does: status 0, the log and the trace closed with their
// closing lines, the terminal given back.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/keyboard.h"
#include "resources/strings.h"
#include "shell_fixture.h"
#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan {
namespace {

constexpr int kLogClosingLine = 519;
constexpr int kReportTitle = 521;  // "Link statistics"

// The last line of a text, without its line end.
std::string last_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t at = text.find_last_of('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

struct QuitCase {
    const char* name;
    int signal;  // 0: the toolkit's own quit event, no signal
    bool statistics;
};

class QuitSignal : public test::ShellTest, public ::testing::WithParamInterface<QuitCase> {};

// A signal goes the Quit command's way (the link statistics are written
// before the log closes); the toolkit's own quit event ends the run without it.
TEST_P(QuitSignal, QuitsAsTheQuitCommandDoes) {
    const QuitCase& c = GetParam();
    ASSERT_EQ(start({"-T"}), 1);
    if (c.signal) ::raise(c.signal);
    else headless::feed_quit();
    run_event_loop();
    EXPECT_TRUE(app_terminated());
    EXPECT_FALSE(quit_signalled()) << "the handlers were restored";
    const std::string log = test::read_file(dir.file("KORVAN.LOG"));
    EXPECT_EQ(log.find(get_string(kReportTitle)) != std::string::npos, c.statistics) << log;
    if (c.statistics) {
        EXPECT_EQ(last_line(log), get_string(kLogClosingLine)) << log;
    }
    EXPECT_EQ(last_line(trace()).rfind("Trace Closed At ", 0), 0u) << trace();
}

INSTANTIATE_TEST_SUITE_P(Routes, QuitSignal,
                         ::testing::Values(QuitCase{"SIGTERM", SIGTERM, true}, QuitCase{"SIGHUP", SIGHUP, true},
                                           QuitCase{"QuitEvent", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Polls for a file to hold something, for at most timeout_ms.
std::string await_file(const std::string& path, int timeout_ms = 5000) {
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        std::string text = test::read_file(path);
        if (!text.empty()) return text;
        ::poll(nullptr, 0, 20);
    }
    return {};
}

TEST(QuitSignalInTmux, EndsHostModeAndQuitsAsQuitDoes) {
    const std::string program = test::bin_dir() + "/korvan";
    if (!test::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "korvan is not built";
    struct Case {
        const char* name;
        int signal;  // 0: the terminal hangs up
    };
    for (const Case c : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"hang-up", 0}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::optional<test::TmuxSession> tmux;
        tmux.emplace();
        // korvan takes the place of a shell that wrote its process id; the
        // outer shell writes down the status and the terminal modes
        // afterwards. For the hang-up it is deaf to SIGHUP, and so is korvan,
        // which sees only its terminal go.
        const std::string deaf = c.signal ? "" : "trap '' HUP; ";
        ASSERT_TRUE(tmux->launch(dir.path(), deaf + "KXCOM1=pty KXDRIVES=C=" + dir.path() +
                                                 " sh -c 'echo $$ >pid; exec " + program +
                                                 " -A -T 2>err'; s=$?; stty -a | tr ' ' '\\n' | grep -x -- "
                                                 "'-*icanon' >modes; echo exit=$s >status; exec cat"));
        ASSERT_TRUE(tmux->shows("KORVAN 6.00")) << tmux->pane();
        tmux->keys("Enter");  // Start: host mode waits for a call
        ASSERT_TRUE(tmux->shows("Waiting for a call")) << tmux->pane();

        const pid_t pid = static_cast<pid_t>(std::atol(test::read_file(dir.file("pid")).c_str()));
        ASSERT_GT(pid, 0);
        if (c.signal) {
            ASSERT_EQ(::kill(pid, c.signal), 0);
        } else {
            tmux.reset();  // the terminal goes, with its pane
        }
        const std::string status = await_file(dir.file("status"));
        if (status.empty()) ::kill(pid, SIGKILL);  // it would outlive the test
        EXPECT_EQ(status, "exit=0\n");
        if (c.signal) {
            EXPECT_EQ(test::read_file(dir.file("modes")), "icanon\n") << "canonical input restored";
            EXPECT_TRUE(tmux->shows("KORVAN 6.00", false)) << "the screen was given back\n" << tmux->pane();
        }

        const std::string log = test::read_file(dir.file("KORVAN.LOG"));
        EXPECT_NE(log.find("Cancelled by the user"), std::string::npos) << "host mode ended first\n" << log;
        EXPECT_NE(log.find(get_string(kReportTitle)), std::string::npos) << log;
        EXPECT_EQ(last_line(log), get_string(kLogClosingLine)) << log;
        const std::string trace = test::read_file(dir.file("Trace"));
        EXPECT_NE(trace.find("Note:<appl_cleanup>"), std::string::npos) << trace;
        EXPECT_EQ(last_line(trace).rfind("Trace Closed At ", 0), 0u) << trace;
    }
}

}  // namespace
}  // namespace korvan
