// The keyboard as a user meets it in a real terminal: the Mode list's arrows
// choose what Start starts, and host mode's window takes Tab and Enter like
// every other window (the stop poll keeps only Ctrl+X for itself).
#include <gtest/gtest.h>

#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan::test {
namespace {

class KeysInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        pc_ = dir_.file("pc");
        ASSERT_EQ(std::system(("mkdir -p " + pc_).c_str()), 0);
    }
    // KORVAN with COM1 on a pseudo-terminal, started with `option`.
    bool launch(const std::string& option) {
        return t_.launch(dir_.path(), "KXCOM1=pty KXDRIVES=C=" + pc_ + " " + bin_dir() + "/korvan " + option +
                                          " 2>/dev/null; echo exit=$?; exec cat");
    }

    TempDir dir_;
    std::string pc_;
    TmuxSession t_;
};

TEST_F(KeysInTmux, UpThenEnterInTheModeListStartsTheModeUnderTheCursor) {
    ASSERT_TRUE(launch("-C"));  // master chosen
    ASSERT_TRUE(t_.shows("KORVAN 6.00")) << t_.pane();
    t_.keys("M-m");  // the list, by its label's letter
    t_.keys("Up");
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("Waiting for a call")) << "host mode, the entry under the cursor\n" << t_.pane();
    t_.keys("C-x");
    ASSERT_TRUE(t_.shows("Waiting for a call", false)) << t_.pane();
    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0")) << t_.pane();
}

TEST_F(KeysInTmux, TabThenEnterPressesStopInHostMode) {
    ASSERT_TRUE(launch("-A"));
    ASSERT_TRUE(t_.shows("KORVAN 6.00")) << t_.pane();
    t_.keys("Enter");  // Start
    ASSERT_TRUE(t_.shows("Waiting for a call")) << t_.pane();
    ASSERT_TRUE(t_.shows("Tab Next")) << "the key line names the window's keys\n" << t_.pane();
    t_.keys("Tab");
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("Waiting for a call", false)) << "Stop was pressed\n" << t_.pane();
    EXPECT_TRUE(t_.shows("Waiting for the Macintosh on the cable")) << "back in the controlling window\n" << t_.pane();
    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0")) << t_.pane();
}

}  // namespace
}  // namespace korvan::test
