// The Options menu's commands from the application: the colour command
// rebuilding the controlling window only for a new scheme, and the port
// access command redrawing the settings summary after a correction.
#include <gtest/gtest.h>

#include "conn/settings.h"
#include "resources/colors.h"
#include "resources/control_record.h"
#include "resources/strings.h"
#include "shell/control_window.h"
#include "shell/events.h"
#include "shell_fixture.h"

namespace korvan {
namespace {

using OptionCommands = test::ShellTest;

TEST_F(OptionCommands, ColourCommandRebuildsTheWindowOnlyForANewScheme) {
    ASSERT_EQ(start(), 1);
    const Window first = controlling_window();
    ASSERT_NE(first, 0);

    headless::feed_key(K_ENTER);  // the scheme in use, chosen again
    appl_command(kCmdColors);
    EXPECT_EQ(controlling_window(), first);
    EXPECT_EQ(current_scheme(), 0);

    headless::feed_key(K_DOWN);  // dark text on a light background
    headless::feed_key(K_ENTER);
    appl_command(kCmdColors);
    EXPECT_EQ(headless::dry_cancels(), 0);
    EXPECT_EQ(theSettings.color_scheme, kSchemeDarkOnLight);
    EXPECT_EQ(current_scheme(), kSchemeDarkOnLight);
    EXPECT_FALSE(app_terminated());
    const Window second = controlling_window();
    ASSERT_NE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(colors_for(kControllingWindowId).background, kWhite);
}

TEST_F(OptionCommands, PortAccessCorrectionRedrawsTheSummary) {
    theSettings.speed = 7;
    ASSERT_EQ(start(), 1);
    const Window cw = controlling_window();
    headless::feed_key(K_DOWN);  // the BIOS services
    headless::feed_key(K_ENTER);
    appl_command(kCmdPortOptions);
    EXPECT_EQ(theSettings.driver, kDriverBios);
    EXPECT_EQ(theSettings.speed, 5);
    ASSERT_EQ(headless::notes().size(), 1u);
    EXPECT_EQ(headless::notes()[0], get_string(1103));
    EXPECT_NE(get_item_text(cw, kCwSummary1 + 2).find(get_string(654)), std::string::npos)
        << get_item_text(cw, kCwSummary1 + 2);
}

TEST_F(OptionCommands, EveryOptionCommandOpensItsDialog) {
    ASSERT_EQ(start(), 1);
    for (int command : {kCmdListOptions, kCmdTransferOptions, kCmdPortOptions, kCmdOpenOptions, kCmdColors}) {
        SCOPED_TRACE(command);
        const auto before = settings_to_bytes(theSettings);
        const int beeps = headless::beeps();
        headless::feed_key(K_ESC);
        appl_command(command);
        EXPECT_EQ(headless::pending(), 0u) << "a dialog took the key";
        EXPECT_EQ(headless::beeps(), beeps) << "no bell: the dialog is there";
        EXPECT_EQ(settings_to_bytes(theSettings), before);
        EXPECT_TRUE(headless::errors().empty());
    }
}

}  // namespace
}  // namespace korvan
