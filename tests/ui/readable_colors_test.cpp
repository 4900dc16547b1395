// Colours a reader can tell apart: a foreground that reads poorly on its
// background is drawn lighter (or darker), and a selected menu entry never
// differs from the others in brightness alone.
#include <gtest/gtest.h>

#include "platform/ui/headless.h"
#include "platform/ui/readable.h"
#include "platform/ui/screen.h"
#include "platform/ui/state.h"
#include "platform/ui/toolkit.h"

namespace korvan {
namespace {

TEST(ReadableColors, PoorForegroundsAreReplacedAndGoodOnesKept) {
    struct Case {
        const char* what;
        uint8_t attr, shown;
    };
    constexpr Case cases[] = {
        {"the help: blue on black", 0x01, 0x09},
        {"light grey on black", 0x07, 0x07},
        {"the standard menu: light grey on blue", 0x17, 0x17},
        {"black on blue, the default window", 0x10, 0x1F},
        {"black on red, a note", 0x40, 0x4F},
        {"yellow on red, an error", 0x4E, 0x4E},
        {"a disabled menu entry: red on blue", 0x14, 0x1C},
        {"black on light grey", 0x70, 0x70},
        {"blue on blue: nothing meant to show", 0x11, 0x11},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::readable_attribute(c.attr), c.shown) << c.what;

    for (int attr = 0; attr < 0x80; ++attr) {
        const uint8_t shown = ui::readable_attribute(static_cast<uint8_t>(attr));
        const int fg = attr & 0x0F, bg = attr >> 4;
        EXPECT_EQ(shown & 0xF0, attr & 0xF0) << "the background stays: " << attr;
        if (fg != bg) {
            EXPECT_GE(ui::pc_contrast(shown & 0x0F, bg), 3.0) << attr;
        }
    }
}

TEST(ReadableColors, ASelectedMenuEntryDiffersInMoreThanBrightness) {
    headless::reset();
    ASSERT_EQ(define_menu(9001, "menu 9001\n  bar 256 \"&File\"\n  item 263 \"&Save\"\n  item 268 \"&Quit\"\nend"), "");
    ASSERT_TRUE(load_menu_bar(9001));
    struct Case {
        const char* what;
        MenuColors colors;
    };
    const Case cases[] = {
        {"light on dark, the selected one brighter", {1, 0x07, 0x0F, 0x70, 0x70, 0x07}},
        {"the standard colours", {0, 0x17, 0x71, 0x71, 0x17, 0x14}},
    };
    for (const Case& c : cases) {
        set_menu_colors(c.colors);
        headless::feed_key(K_F10);
        flush_events();
        ui::refresh_screen();
        const uint8_t selected = ui::composed_screen().at(4, 0).attr;  // "File", open (past its hot letter)
        const uint8_t other = ui::composed_screen().at(40, 0).attr;    // the rest of the bar
        EXPECT_NE(selected & 0x77, other & 0x77) << c.what;
        headless::feed_key(K_ESC);  // the popup, then the bar
        headless::feed_key(K_ESC);
        flush_events();
    }
}

}  // namespace
}  // namespace korvan
