// Colour sets and display schemes: lookups by id with aliases and the
// default row, schemes that override every id, the monochrome rule, and
// the menu bar's colours.
#include <gtest/gtest.h>

#include "resources/colors.h"
#include "shell_fixture.h"

namespace korvan {
namespace {

using Colors = test::ShellTest;

// Compares the four colour fields by hand, so a field added to ColorSet has to be added here too,
// or the tests ignore it.
bool same(const ColorSet& a, const ColorSet& b) {
    return a.background == b.background && a.text == b.text && a.control_text == b.control_text &&
           a.highlight == b.highlight;
}

// The initialisers run background, text, control text, highlight. kDefault is the set expected for
// an id without a row of its own, and the tests below share the others as expected rows.
const ColorSet kDefault{kBlue, kBlack, kBlack, kBlack};
const ColorSet kRow14{kWhite, kBlack, kBlack, kBlack};
const ColorSet kRow15{kBlack, kWhite, kWhite, kWhite};
const ColorSet kRow261{kBlue, kYellow, kYellow, kBlack};
const ColorSet kRow11{kRed, kBlack, kBlack, kBlack};
const ColorSet kRow12{kRed, kYellow, kYellow, kYellow};

TEST_F(Colors, EachIdTakesItsRowAliasOrTheDefault) {
    struct Case {
        int id;
        ColorSet colors;
    };
    // Ids 264, 278 and 277 must give the colours of 261, 12 and 11, while 0 and -999 show that
    // unlisted ids get the default row instead of failing.
    const Case cases[] = {
        {261, kRow261},
        {264, kRow261},  // alias of 261, the highlight from the default row
        {12, kRow12},
        {278, kRow12},
        {11, kRow11},
        {277, kRow11},
        {13, kRow15},
        {16, {kBlack, kBlue, kBlue, kBlue}},
        {281, {kBlue, kBlack, kBlack, kBlack}},
        {286, kDefault},
        {0, kDefault},
        {-999, kDefault},
        {285, kRow14},
        {270, kRow15},
    };
    for (const auto& c : cases) {
        // select_colors leaves its choice in shared state that next_colors reads back, so the two
        // calls belong together in this order.
        select_colors(c.id);
        EXPECT_TRUE(same(next_colors(), c.colors)) << "id " << c.id;
    }
}

TEST_F(Colors, SchemeOverridesEveryIdUntilStandardAgain) {
    // With a scheme set the id no longer matters: even 286, which otherwise takes the default row,
    // must give row 15.
    set_display_scheme(15);
    for (int id : {261, 12, 286, 16}) {
        select_colors(id);
        EXPECT_TRUE(same(next_colors(), kRow15)) << "id " << id;
    }
    // Code 2 is stored as scheme 14, so window colours then come from row 14.
    set_display_scheme(2);
    EXPECT_EQ(current_scheme(), 14);
    select_colors(12);
    EXPECT_TRUE(same(next_colors(), kRow14));
    // Code 1 is stored as 0, the standard scheme, and id 12 gets its own red row back.
    set_display_scheme(1);
    EXPECT_EQ(current_scheme(), 0);
    select_colors(12);
    EXPECT_TRUE(same(next_colors(), kRow12));
}

TEST_F(Colors, MonochromeDisplayUsesTheMonoScheme) {
    // No scheme has been chosen here, yet id 12 loses its red row because the display has no
    // colour.
    headless::set_color(false);
    select_colors(12);
    EXPECT_TRUE(same(next_colors(), kRow14)) << "a red error box too";
    // An explicit scheme still wins over the monochrome default of 14.
    set_display_scheme(15);
    select_colors(261);
    EXPECT_TRUE(same(next_colors(), kRow15));
    set_display_scheme(1);  // mono_scheme back to 14
    select_colors(261);
    EXPECT_TRUE(same(next_colors(), kRow14));
}

TEST_F(Colors, MenuBarTakesTheSchemeRecord) {
    struct Case {
        int code;
        int parentheses;
        uint8_t normal, selected, hot, selected_hot, disabled;
    };
    // Code 7 expects the same record as code 1, the standard one.
    const Case cases[] = {
        {14, 1, 0x70, 0x0F, 0x07, 0x07, 0x70}, {15, 1, 0x07, 0x0F, 0x70, 0x70, 0x07},
        {2, 1, 0x07, 0x0F, 0x70, 0x70, 0x07},  {1, 0, 0x17, 0x71, 0x71, 0x17, 0x14},
        {7, 0, 0x17, 0x71, 0x71, 0x17, 0x14},
    };
    for (const auto& c : cases) {
        set_display_scheme(c.code);
        // The bar is redrawn in the record's colours: its first entry sits
        // at column 1 of row 0 (after the parentheses flag's opening one).
        int col = headless::find_in_row(0, "File");
        // The assertion stops the test when the entry is not found, since a negative column would
        // make the attribute lookup below meaningless.
        ASSERT_GE(col, 0) << headless::row(0);
        EXPECT_EQ(headless::attr_at(col + 1, 0), c.normal) << "scheme " << c.code;
        // For code 2 the bar takes the record of 15, although the window colours follow 14, hence
        // the mapping before the lookup.
        MenuColors m = menu_colors_for(c.code == 2 ? 15 : c.code);
        EXPECT_EQ(m.parentheses, c.parentheses);
        EXPECT_EQ(m.selected, c.selected);
        EXPECT_EQ(m.hot, c.hot);
        EXPECT_EQ(m.selected_hot, c.selected_hot);
        EXPECT_EQ(m.disabled, c.disabled);
    }
}

TEST_F(Colors, NoMenuBarToFetchKeepsTheOldColours) {
    headless::reset();  // no bar installed
    apply_menu_colors(14);
    ASSERT_EQ(headless::errors().size(), 1u);
    EXPECT_EQ(headless::errors()[0], "Can't Fetch Menu Bar");
}

}  // namespace
}  // namespace korvan
