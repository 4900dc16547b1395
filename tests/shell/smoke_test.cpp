// The korvan program for real: started in a tmux pane, driven by keys, its
// screen read back with capture-pane; the shell around it shows that the
// terminal is given back at the end.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/strings.h"
#include "support/testenv.h"

namespace korvan {
namespace {

std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

class Smoke : public ::testing::Test {
protected:
    void SetUp() override {
        program = test::bin_dir() + "/korvan";
        if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "korvan is not built";
        tmux = "tmux -L korvan-shell-" + std::to_string(getpid()) + " ";
    }
    void TearDown() override {
        if (!tmux.empty()) run(tmux + "kill-server 2>/dev/null");
    }
    // Runs `args` in a shell in the pane; after korvan ends, the shell
    // prints its exit status and the terminal modes, and waits.
    void launch(const std::string& args) {
        std::string script = "TERM=xterm-256color " + program + " " + args +
                             "; echo exit=$?; stty -a | tr ' ' '\\n' | grep -x -- '-*icanon'; exec cat";
        std::string cmd = tmux + "new-session -d -s k -x 100 -y 30 -c " + dir.path() + " \"" + script + "\"";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string pane() { return run(tmux + "capture-pane -p -t k 2>/dev/null"); }
    void keys(const std::string& k) { run(tmux + "send-keys -t k " + k); }
    // Polls the pane (20 ms apart, 5 s at most) until `text` is there, or
    // gone when `present` is false.
    bool shows(const std::string& text, bool present = true) {
        for (int i = 0; i < 250; ++i) {
            if ((pane().find(text) != std::string::npos) == present) return true;
            poll(nullptr, 0, 20);
        }
        return false;
    }
    test::TempDir dir;
    std::string program, tmux;
};

TEST_F(Smoke, ControllingWindowRunsAndQuitGivesTheTerminalBack) {
    launch("-T");
    ASSERT_TRUE(shows("KORVAN 6.00")) << pane();
    std::string screen = pane();
    EXPECT_NE(screen.find("Varnex/PC"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Peer:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Direct cable"), std::string::npos) << screen;
    // The Mode list has the focus: its cursor marks the master entry.
    EXPECT_NE(screen.find("\xE2\x96\xBAMaster"), std::string::npos) << screen;
    keys("Tab");
    EXPECT_TRUE(shows("\xE2\x96\xBAMaster", false)) << pane();

    keys("F1");
    ASSERT_TRUE(shows("Help Topics")) << pane();
    keys("Escape");
    ASSERT_TRUE(shows("Help Topics", false)) << pane();

    keys("M-q");
    ASSERT_TRUE(shows("exit=0")) << pane();
    screen = pane();
    EXPECT_NE(screen.find("\nicanon"), std::string::npos) << "canonical input restored\n" << screen;
    EXPECT_EQ(screen.find("KORVAN 6.00"), std::string::npos) << "the screen was given back\n" << screen;

    std::string trace = test::read_file(dir.file("Trace"));
    EXPECT_EQ(trace.rfind("Varnex Trace ", 0), 0u) << trace;
    EXPECT_NE(trace.find("Str:<Version(11):KORVAN 6.00>"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Note:<appl_cleanup>"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Trace Closed At"), std::string::npos) << trace;
}

TEST_F(Smoke, CommandLineErrorShowsItsBoxAndEnds) {
    launch("-X -T");
    ASSERT_TRUE(shows(format_resource(get_string(501), {std::string_view("-X")}))) << pane();
    keys("Enter");
    ASSERT_TRUE(shows("exit=0")) << pane();
    EXPECT_TRUE(test::read_file(dir.file("Trace")).empty()) << "no trace after a command-line error";
}

}  // namespace
}  // namespace korvan
