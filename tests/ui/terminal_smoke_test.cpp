// The terminal back end for real: the demo program in a tmux pane, driven
// by keys, its screen read back with capture-pane.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>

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

class TerminalSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        demo = test::bin_dir() + "/korvan-uidemo";
        if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        if (access(demo.c_str(), X_OK) != 0) GTEST_SKIP() << "korvan-uidemo is not built";
        session = "korvan-ui-" + std::to_string(getpid());
        marker = dir.file("marker");
        std::string cmd = "tmux new-session -d -s " + session + " -x 100 -y 30 'KORVAN_DEMO_MARKER=" + marker + " " +
                          demo + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    void TearDown() override {
        if (!session.empty()) run("tmux kill-session -t " + session + " 2>/dev/null");
    }
    std::string pane() { return run("tmux capture-pane -p -t " + session + " 2>/dev/null"); }
    void keys(const std::string& k) { run("tmux send-keys -t " + session + " " + k); }
    // Waits (in poll, up to 5 s) until the pane shows `text`.
    bool shows(const std::string& text) {
        for (int i = 0; i < 250; ++i) {
            if (pane().find(text) != std::string::npos) return true;
            poll(nullptr, 0, 20);
        }
        return false;
    }
    bool ended() {
        for (int i = 0; i < 250; ++i) {
            if (std::system(("tmux has-session -t " + session + " 2>/dev/null").c_str()) != 0) return true;
            poll(nullptr, 0, 20);
        }
        return false;
    }
    test::TempDir dir;
    std::string demo, session, marker;
};

TEST_F(TerminalSmoke, DemoRunsItsLoopOnARealTerminal) {
    ASSERT_TRUE(shows("Demo")) << pane();
    // The 80x25 area is centred in the 100x30 pane: the menu bar row starts
    // ten columns in.
    EXPECT_NE(pane().find("          \xE2\x96\x91"), std::string::npos);  // light shade as Unicode
    keys("joe");
    EXPECT_TRUE(shows("Name:   joe")) << pane();
    keys("F5");
    EXPECT_TRUE(shows("key 335")) << pane();
    keys("M-p");
    EXPECT_TRUE(shows("repainted 1 times")) << pane();
    keys("M-x");
    ASSERT_TRUE(ended());
    EXPECT_EQ(test::read_file(marker), "cleanup key 335\n");
}

}  // namespace
}  // namespace korvan
