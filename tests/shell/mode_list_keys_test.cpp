// The Mode list of the controlling window under the keyboard: the arrows
// choose the mode, and Start acts on the entry the cursor shows.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "shell/control_window.h"
#include "shell_fixture.h"

namespace korvan {
namespace {

using ModeListKeys = test::ShellTest;

TEST_F(ModeListKeys, ArrowsChooseTheModeThatStartActsOn) {
    // Nobody listens there: the master's link fails at once.
    setenv("KXCOM1", "tcp:127.0.0.1:1", 1);
    ASSERT_EQ(start({"-A"}), 1);
    Window cw = controlling_window();
    ASSERT_NE(cw, 0);
    ASSERT_TRUE(set_focus(cw, kCwMode));

    headless::feed_key(K_UP);  // already on the first entry: it stays
    flush_events();
    EXPECT_EQ(lbox_get_sel_index(cw, kCwMode), std::vector<int>{0});
    EXPECT_EQ(theSettings.link_role, kLinkHost);

    headless::feed_key(K_DOWN);
    flush_events();
    // Checked before Enter: Start on the host entry would run host mode.
    ASSERT_EQ(lbox_get_sel_index(cw, kCwMode), std::vector<int>{1});
    EXPECT_EQ(theSettings.link_role, kLinkMaster);
    EXPECT_TRUE(menuEnabled(kMenuFormats)) << "the list told the window at once";

    headless::feed_key(K_ENTER);  // Start, the default button
    flush_events();
    EXPECT_EQ(theSettings.link_role, kLinkMaster);
    EXPECT_EQ(Controlling_Window(), 261) << "no host mode window took control";
    EXPECT_EQ(headless::beeps(), 1) << "the master's start";
    ASSERT_EQ(headless::errors().size(), 1u) << "the file panes could not open the link";
    EXPECT_NE(headless::errors()[0].find("124"), std::string::npos) << headless::errors()[0];
    EXPECT_TRUE(is_window_enabled(cw)) << "the controlling window is in charge again";
    unsetenv("KXCOM1");
}

}  // namespace
}  // namespace korvan
