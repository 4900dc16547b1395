// The screen as large as the terminal: where its rows go on the terminal,
// fixed windows keeping their place in the centred 80x25 area, dialogs that
// grow with the screen and hear of it; list lines with a mark and a column;
// text in the Macintosh's characters, on the screen and typed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/ui/codepage.h"
#include "platform/ui/cp437.h"
#include "platform/ui/headless.h"
#include "platform/ui/state.h"
#include "platform/ui/terminal_layout.h"
#include "platform/ui/toolkit.h"

namespace korvan {
namespace {

TEST(ScreenArea, FillsTheTerminalBetweenTheMenuBarAndTheKeyLine) {
    struct Case {
        int cols, rows;
        int screen_cols, screen_rows;
    };
    // 25 rows: the key line covers the screen's last row, as on 80x25
    // always; taller: it has a row of its own below the screen.
    const Case cases[] = {{80, 25, 80, 25}, {80, 26, 80, 25}, {100, 30, 100, 29}, {120, 40, 120, 39}, {81, 25, 81, 25}};
    for (const Case& c : cases) {
        const std::string at = std::to_string(c.cols) + "x" + std::to_string(c.rows);
        const ui::ScreenArea a = ui::screen_for_terminal(c.cols, c.rows);
        EXPECT_EQ(a.cols, c.screen_cols) << at;
        EXPECT_EQ(a.rows, c.screen_rows) << at;
        const ui::TerminalLayout l = ui::layout_terminal(c.cols, c.rows, a.cols, a.rows);
        ASSERT_TRUE(l.fits) << at;
        EXPECT_EQ(l.col, 0) << at;
        EXPECT_EQ(l.key_row, c.rows - 1) << at;
        // Every screen cell stands where its numbers say, corners included.
        for (int r = 0; r < a.rows; ++r)
            for (int k : {0, a.cols - 1}) {
                int col = -1, row = -1;
                const bool hit = l.screen_cell(k, r, col, row);
                EXPECT_EQ(hit, r != l.key_row) << at << " row " << r;
                EXPECT_TRUE(!hit || (col == k && row == r)) << at << " cell " << k << "," << r;
            }
    }
}

int keep_open(Window, int, long) { return 1; }

// A window's outer rectangle, read from its record.
struct Place {
    int col, row, width, height;
    bool operator==(const Place&) const = default;
};
Place place_of(Window w) {
    const ui::WindowRec* r = ui::find_window(w);
    return r ? Place{r->col, r->row, r->width, r->height} : Place{-1, -1, -1, -1};
}

TEST(ScreenArea, FixedWindowsKeepTheirPlaceInTheCentredAreaAndGrowingOnesTakeTheRoom) {
    headless::reset();
    ASSERT_EQ(define_dialog(500, "dialog 500 2 3 30 8 \"Fixed\"\n"), "");
    ASSERT_EQ(define_dialog(501, "dialog 501 * * 30 6 \"Centred\"\n"), "");
    ASSERT_EQ(define_dialog(502, "dialog 502 0 1 80 24 \"Whole\" grow\n  list 5 0 0 20 4\n"), "");
    ASSERT_EQ(define_dialog(503, "dialog 503 * 4 40 6 \"Wide\" widen\n"), "");
    std::vector<std::pair<Window, long>> sizes;
    auto told = [&](Window w, int code, long info) {
        if (code == DLG_SIZE) sizes.emplace_back(w, info);
        return 1;
    };
    const Window whole = create_dialog(kModeless, 502, told, 0);
    const Window wide = create_dialog(kModeless, 503, told, 0);
    const Window fixed = create_dialog(kModeless, 500, keep_open, 0);
    const Window centred = create_dialog(kModeless, 501, keep_open, 0);
    const Place fixed80 = place_of(fixed), centred80 = place_of(centred);
    EXPECT_EQ(fixed80, (Place{2, 3, 30, 8}));
    EXPECT_EQ(place_of(whole), (Place{0, 1, 80, 24}));
    EXPECT_EQ(place_of(wide), (Place{20, 4, 40, 6}));

    headless::feed_resize(120, 40);
    flush_events();
    EXPECT_EQ(screen_cols(), 120);
    EXPECT_EQ(screen_rows(), 39);
    // The 80x25 area stands centred: 20 columns in, 7 rows down.
    EXPECT_EQ(place_of(fixed), (Place{22, 10, 30, 8}));
    EXPECT_EQ(place_of(centred), (Place{centred80.col + 20, centred80.row + 7, 30, 6}));
    EXPECT_EQ(place_of(whole), (Place{0, 1, 120, 38}));
    EXPECT_EQ(place_of(wide), (Place{20, 11, 80, 6}));
    // Only the windows that grew hear of it, with their new client size.
    EXPECT_EQ(sizes, (std::vector<std::pair<Window, long>>{{whole, (118L << 16) | 36}, {wide, (78L << 16) | 4}}));
    // The screen shows the grown window across the terminal's width (in the
    // single frame of a window that is not in front).
    EXPECT_EQ(headless::char_at(0, 1), 0xDA);    // ┌
    EXPECT_EQ(headless::char_at(119, 1), 0xBF);  // ┐
    EXPECT_EQ(headless::char_at(0, 38), 0xC0);   // └
    // A control the grown dialog moves must fit inside it.
    EXPECT_TRUE(set_control_rect(whole, 5, 60, 2, 58, 30));
    EXPECT_FALSE(set_control_rect(whole, 5, 60, 2, 59, 30));
    EXPECT_FALSE(set_control_rect(whole, 5, 0, 10, 10, 27));

    // Back to 80x25: every window where it began.
    sizes.clear();
    headless::feed_resize(80, 25);
    flush_events();
    EXPECT_EQ(place_of(fixed), fixed80);
    EXPECT_EQ(place_of(centred), centred80);
    EXPECT_EQ(place_of(whole), (Place{0, 1, 80, 24}));
    EXPECT_EQ(sizes.size(), 2u);
}

TEST(ListEntries, AMarkedLineShowsItsMarkAndAColumnStandsRightAligned) {
    headless::reset();
    ASSERT_EQ(define_dialog(510,
                            "dialog 510 0 1 40 10 \"Marks\"\n  list 5 0 0 22 5 multi marks\n"
                            "  list 7 24 0 12 5 multi\n"),
              "");
    const Window d = create_dialog(kModeless, 510, keep_open, 0);
    for (const char* line : {" alpha\t12", " a very long name indeed\t99999", "[ folder ]", " plain"})
        lbox_add(d, 5, -1, line);
    lbox_add(d, 7, -1, " alpha");
    lbox_set_sel(d, 5, 0, true);
    lbox_set_sel(d, 5, 1, true);
    lbox_set_sel(d, 5, 2, true);
    lbox_set_sel(d, 7, 0, true);
    const int row = 2;  // the first list line: the dialog's row 1, inside its frame
    // The list's text starts one cell in (the cursor's column); the column
    // ends a cell before the list's last one, where its scroll arrows go.
    auto shown = [&](int line, int from, int width) {
        return headless::row(row + line).substr(static_cast<size_t>(from), static_cast<size_t>(width));
    };
    EXPECT_EQ(shown(0, 2, 21), "*alpha            12 ");
    EXPECT_EQ(shown(1, 2, 21), "*a very long n 99999 ");
    // A line that does not start with a space keeps its text: the colour
    // alone marks it; so does a list without marks.
    EXPECT_EQ(shown(2, 2, 21), "[ folder ]           ");
    EXPECT_EQ(shown(3, 2, 21), " plain               ");
    EXPECT_EQ(shown(0, 26, 6), " alpha");
    // The line reads back whole, column and all.
    EXPECT_EQ(lbox_get_elt(d, 5, 0), " alpha\t12");
}

TEST(CodePages, MacRomanMapsEachHighByteToItsOwnLetter) {
    struct Case {
        uint8_t mac;
        char32_t unicode;
    };
    const Case cases[] = {{0x80, U'\u00C4'}, {0x8E, U'\u00E9'}, {0x91, U'\u00EB'}, {0x9F, U'\u00FC'},
                          {0xA5, U'\u2022'}, {0xA7, U'\u00DF'}, {0xCA, U'\u00A0'}, {0xD0, U'\u2013'},
                          {0xDB, U'\u20AC'}, {0xDE, U'\uFB01'}, {0xF0, U'\uF8FF'}, {0xFF, U'\u02C7'}};
    for (const Case& c : cases) EXPECT_EQ(ui::mac_roman_to_unicode(c.mac), c.unicode) << int{c.mac};
    std::set<char32_t> seen;
    for (int b = 0x80; b < 0x100; ++b) {
        const char32_t u = ui::mac_roman_to_unicode(static_cast<uint8_t>(b));
        EXPECT_GE(u, 0xA0u) << b;
        seen.insert(u);
        EXPECT_EQ(ui::unicode_to_mac_roman(u), b);
    }
    EXPECT_EQ(seen.size(), 128u) << "a letter twice in the table";
    EXPECT_EQ(ui::unicode_to_mac_roman(U'\u2592'), '?');  // a shade the Macintosh has no letter for
    // "Zoë" as each side spells it, and the same in UTF-8.
    EXPECT_EQ(ui::to_utf8("Zo\x91", CodePage::MacRoman), "Zo\xC3\xAB");
    EXPECT_EQ(ui::to_utf8("Zo\x89", CodePage::Cp437), "Zo\xC3\xAB");
}

TEST(CodePages, AControlReadInMacRomanIsDrawnAndTypedSo) {
    headless::reset();
    ASSERT_EQ(define_dialog(520,
                            "dialog 520 0 1 40 8 \"Names\"\n  text 3 0 0 20\n  edit 4 0 2 20\n"
                            "  button 1 0 4 10 \"OK\" default\n"),
              "");
    const Window d = create_dialog(kModeless, 520, keep_open, 0);
    set_item_text(d, 3, "Zo\x91");
    ASSERT_TRUE(set_item_codepage(d, 3, CodePage::MacRoman));
    ASSERT_TRUE(set_item_codepage(d, 4, CodePage::MacRoman));
    set_item_text(d, 4, "");
    set_focus(d, 4);
    ui::refresh_screen();
    const ui::Cell& letter = ui::composed_screen().at(3, 2);
    EXPECT_EQ(letter.ch, 0x91);
    EXPECT_EQ(letter.page, CodePage::MacRoman);
    EXPECT_EQ(ui::composed_screen().at(1, 2).page, CodePage::MacRoman);
    // A key arrives as the PC's letter (the terminal's ë is CP437 0x89); the
    // field keeps the Macintosh's.
    headless::feed_key(0x89);
    flush_events();
    EXPECT_EQ(get_item_text(d, 4), "\x91");
    EXPECT_FALSE(set_item_codepage(d, 99, CodePage::MacRoman));
}

}  // namespace
}  // namespace korvan
