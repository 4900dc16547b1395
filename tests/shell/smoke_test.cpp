// The korvan program for real: started in a tmux pane, driven by keys, its
// screen read back with capture-pane; the shell around it shows that the
// terminal is given back at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "resources/strings.h"
#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan {
namespace {

class Smoke : public ::testing::Test {
protected:
    void SetUp() override {
        program = test::bin_dir() + "/korvan";
        if (!test::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "korvan is not built";
    }
    // Runs `args` in a shell in the pane; after korvan ends, the shell
    // prints its exit status and the terminal modes, and waits.
    void launch(const std::string& args) {
        ASSERT_TRUE(
            tmux.launch(dir.path(), program + " " + args +
                                        "; echo exit=$?; stty -a | tr ' ' '\\n' | grep -x -- '-*icanon'; exec cat"));
    }
    std::string pane() { return tmux.pane(); }
    void keys(const std::string& k) { tmux.keys(k); }
    bool shows(const std::string& text, bool present = true) { return tmux.shows(text, present); }
    test::TempDir dir;
    test::TmuxSession tmux;
    std::string program;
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
    ASSERT_TRUE(shows("The controlling window")) << "the topic of the window in front\n" << pane();
    ASSERT_TRUE(shows("F1 Topics")) << pane();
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
    ASSERT_TRUE(shows("exit=1")) << "a program that declined to start says so\n" << pane();
    EXPECT_TRUE(test::read_file(dir.file("Trace")).empty()) << "no trace after a command-line error";
}

}  // namespace
}  // namespace korvan
