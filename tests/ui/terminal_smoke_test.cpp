// The terminal back end for real: the demo program in a tmux pane, driven
// by keys, its screen read back with capture-pane.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan {
namespace {

class TerminalSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        demo = test::bin_dir() + "/korvan-uidemo";
        if (!test::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        if (access(demo.c_str(), X_OK) != 0) GTEST_SKIP() << "korvan-uidemo is not built";
        marker = dir.file("marker");
        ASSERT_TRUE(tmux.launch(dir.path(), "KORVAN_DEMO_MARKER=" + marker + " " + demo));
    }
    std::string pane() { return tmux.pane(); }
    void keys(const std::string& k) { tmux.keys(k); }
    bool shows(const std::string& text) { return tmux.shows(text); }
    bool ended() { return tmux.ended(); }
    test::TempDir dir;
    test::TmuxSession tmux;
    std::string demo, marker;
};

TEST_F(TerminalSmoke, DemoRunsItsLoopOnARealTerminal) {
    ASSERT_TRUE(shows("Demo")) << pane();
    // The screen fills the 100x30 pane: the desktop (the light shade, as
    // Unicode) begins at its left edge.
    EXPECT_NE(pane().find("\n\xE2\x96\x91"), std::string::npos) << pane();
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
