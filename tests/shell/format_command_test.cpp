// The format dialog from the application: the Formats menu command and the
// controlling window's Formats button open it in master role, and the button
// refuses in host role with an error box.
#include <gtest/gtest.h>

#include "resources/control_record.h"
#include "resources/strings.h"
#include "shell/control_window.h"
#include "shell/events.h"
#include "shell_fixture.h"

namespace korvan {
namespace {

using FormatCommand = test::ShellTest;

// The error box of the format dialog in host role.
constexpr int kFormatsInHostError = 703;

TEST_F(FormatCommand, MenuAndButtonOpenTheDialogInMasterRole) {
    ASSERT_EQ(start({"-C"}), 1);
    const Window cw = controlling_window();
    ASSERT_NE(cw, 0);
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"the Formats menu", [] { appl_command(kMenuFormats); }},
        {"the Formats button", [&] { post_command(cw, kCwFormats); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first left format, then the first right one it translates into.
        for (int key : {K_HOME, K_TAB, K_TAB, K_HOME, K_ENTER}) headless::feed_key(key);
        theSettings.left_format = theSettings.right_format = 0;
        theSettings.direction = kLeftToRight;
        c.act();
        EXPECT_EQ(headless::pending(), 0u) << "the dialog took the keys";
        EXPECT_EQ(headless::dry_cancels(), 0);
        EXPECT_NE(theSettings.left_format, 0);
        EXPECT_NE(theSettings.right_format, 0);
        EXPECT_TRUE(headless::errors().empty());
    }
}

TEST_F(FormatCommand, ButtonRefusesInHostRole) {
    ASSERT_EQ(start({"-A"}), 1);
    ASSERT_EQ(theSettings.link_role, kLinkHost);
    const auto before = settings_to_bytes(theSettings);
    post_command(controlling_window(), kCwFormats);
    ASSERT_EQ(headless::errors().size(), 1u);
    EXPECT_EQ(headless::errors()[0], get_string(kFormatsInHostError));
    EXPECT_EQ(settings_to_bytes(theSettings), before);
}

}  // namespace
}  // namespace korvan
