// headless::reset: the test after it meets the toolkit of a program just
// started, whatever the test before it left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/ui/frames.h"
#include "platform/ui/headless.h"
#include "platform/ui/resources.h"
#include "platform/ui/toolkit.h"

namespace korvan {
namespace {

constexpr int kDefinedDialog = 320;
constexpr int kStaleString = 65000;  // in no shipped resource file
constexpr int kMenuEntry = 256;
constexpr Rect kClient{24, 16, 112, 424};

TEST(HeadlessReset, LeavesNothingOfTheRunBefore) {
    headless::reset();
    ASSERT_EQ(define_dialog(kDefinedDialog, "dialog 320 * * 20 5\nbutton 1 1 1 6 \"OK\"\n"), "");
    MenuTree bar(1);
    bar[0].id = kMenuEntry;
    bar[0].text = "&File";
    set_menu_bar(bar);
    const Slist list = slist_create();
    const MemHandle block = mem_alloc(16);
    const Window drawn = create_window_shown(kClient, "Old");
    ASSERT_TRUE(set_draw_window(drawn));
    set_monochrome(true);
    show_status_note("stale note");
    headless::set_echo(true);
    ASSERT_EQ(resources_load_text("string 65000 stale\n"), "");
    ui::set_frame_clock([] { return int64_t{5}; });
    xvterrno = 3;

    headless::reset();

    EXPECT_EQ(xvterrno, 0);
    EXPECT_FALSE(headless::echo());
    EXPECT_TRUE(display_has_color());
    EXPECT_NE(ui::frame_clock_ms(), 5);
    EXPECT_EQ(key_line_text().find("stale"), std::string::npos);
    EXPECT_EQ(get_menu_bar(), nullptr);
    EXPECT_FALSE(slist_valid(list));
    EXPECT_EQ(mem_lock(block), nullptr);
    // The resources are loaded afresh, from the built-in copy.
    EXPECT_EQ(load_string(kStaleString), std::nullopt);
    xvterrno = 0;
    EXPECT_EQ(create_dialog(
                  kModeless, kDefinedDialog, [](Window, int, long) { return 1; }, 0),
              0);
    EXPECT_EQ(xvterrno, 2);
    // Handles count from the start again, so the new run's first window has
    // the old drawing target's number; drawing must still wait for a
    // set_draw_window of this run.
    const Window fresh = create_window_shown(kClient, "New");
    EXPECT_EQ(fresh, drawn);
    draw_text(8, 8, "ink");
    EXPECT_EQ(headless::find_row("ink"), -1);
}

}  // namespace
}  // namespace korvan
