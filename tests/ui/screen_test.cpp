// What the screen shows around the windows and in them: the key line of the
// window in control, the screen's place on terminals of every size, glyphs
// without Unicode, the help window's text and its wheel, and clicks on
// windows that cannot take input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/headless.h"
#include "platform/ui/help_file.h"
#include "platform/ui/resources.h"
#include "platform/ui/terminal_layout.h"
#include "platform/ui/toolkit.h"

namespace korvan {
namespace {

// Dialog 300 is a home window, 301 a modal one above it.
constexpr const char* kHome = R"(dialog 300 0 1 40 8 "Home"
  button 1 2 4 10 "S&tart" default
  button 7 14 4 10 "&Quit"
end)";
// Button 1 is the default here, as it is in the home window, so the key line names OK for Enter
// while this dialog holds the input.
constexpr const char* kAsk = R"(dialog 301 * * 30 6 "Ask"
  button 1 2 2 10 "OK" default
  button 2 14 2 10 "Cancel"
end)";
// It covers columns 44 to 73, clear of the home window's columns 0 to 39, so a click in one cannot
// fall on the other.
constexpr const char* kOther = R"(dialog 302 44 1 30 8 "Other"
  button 1 2 4 10 "OK" default
end)";

// Answers 1 to every code, so no button or key ends a dialog through this handler and the windows
// stay for the whole test.
int keep_open(Window, int, long) { return 1; }

// For a string of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so erase empties
// it. The second search then gives npos too, and size() stands in as the start because substr
// would throw on npos.
std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s.substr(s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
}

// Each test starts with the two dialogs defined and a menu bar loaded but no window open. The
// definition calls return an error text, so "" means the layout was accepted.
class KeyLine : public ::testing::Test {
protected:
    void SetUp() override {
        headless::reset();
        ASSERT_EQ(define_dialog(300, kHome), "");
        ASSERT_EQ(define_dialog(301, kAsk), "");
        // The bar has one entry with one item, so disabling entry 256 alone leaves nothing to
        // choose. The F10 check at the end of the first test relies on that.
        ASSERT_EQ(define_menu(9001, "menu 9001\n  bar 256 \"&File\"\n  item 268 \"E&xit\"\nend"), "");
        ASSERT_TRUE(load_menu_bar(9001));
    }
};

// Follows one home window through changes of focus, a modal dialog and an open menu. The steps
// build on each other: the focus has to be back on Start before the later lines are compared.
TEST_F(KeyLine, FollowsTheWindowInControl) {
    Window home = create_dialog(kModeless, 300, keep_open, 0);
    ASSERT_NE(home, 0);
    // Enter presses the button that has the focus, and the line says so.
    EXPECT_EQ(trimmed(key_line_text()), "F10 Menu  Tab Next  Enter Start  Esc Cancel")
        << "a dialog that declared nothing";

    // F10 is not among the declared keys, yet the line shows it between F1 and Alt+Q: the toolkit
    // adds it for the loaded menu bar. The declared list also replaces the default one, so Esc
    // Cancel is gone.
    ASSERT_TRUE(set_window_keys(home, {{"F1", "Help"}, {"Alt+Q", "Quit"}, {"Tab", "Next"}, {"Enter", "Start"}}));
    EXPECT_EQ(trimmed(key_line_text()), "F1 Help  F10 Menu  Alt+Q Quit  Tab Next  Enter Start");
    headless::feed_key(K_TAB);
    flush_events();
    EXPECT_EQ(trimmed(key_line_text()), "F1 Help  F10 Menu  Alt+Q Quit  Tab Next  Enter Quit")
        << "the focus on another button than the declared one";
    // Moves the focus back to Start. Without this the check after the modal dialog would read
    // "Enter Quit".
    headless::feed_key(K_BTAB);
    flush_events();

    // A modal dialog holds the input: the menu bar cannot be opened from it.
    std::string in_modal;
    // The call returns after the dialog has ended, when the line is the home window's again, so
    // the text has to be taken inside the handler at DLG_INIT. No key is queued, so the dialog
    // must end on an empty script; the handler answers 0 to DLG_CANCEL for this.
    create_dialog(
        kModal, 301,
        [&](Window, int code, long) {
            if (code == DLG_INIT) in_modal = trimmed(key_line_text());
            return code == DLG_CANCEL ? 0 : 1;
        },
        0);
    EXPECT_EQ(in_modal, "Tab Next  Enter OK  Esc Cancel");
    EXPECT_EQ(trimmed(key_line_text()), "F1 Help  F10 Menu  Alt+Q Quit  Tab Next  Enter Start") << "home again";

    headless::feed_key(K_F10);
    flush_events();
    // The two arrow bytes, the blank and "Menus" make the 8 characters compared; the rest of the
    // line is left open.
    EXPECT_EQ(trimmed(key_line_text()).substr(0, 8), "\x1B\x1A Menus") << "the open menu's keys";
    headless::feed_key(K_ESC);
    headless::feed_key(K_ESC);
    flush_events();

    // A bar with nothing to choose offers no F10.
    enable_menu_item(256, false);
    EXPECT_EQ(trimmed(key_line_text()), "F1 Help  Alt+Q Quit  Tab Next  Enter Start");
    EXPECT_FALSE(set_window_keys(9999, {}));
}

// Twelve hints of 13 characters, such as "Ctrl+A Action", need 156 cells before any gaps, so they
// cannot all fit in 80. The line must end with a complete "Action", and the twelfth hint, Ctrl+L,
// must be missing.
TEST_F(KeyLine, AHintThatDoesNotFitIsLeftOffWhole) {
    Window home = create_dialog(kModeless, 300, keep_open, 0);
    std::vector<KeyHint> many;
    many.reserve(12);
    for (int i = 0; i < 12; ++i) many.push_back({std::string("Ctrl+").append(1, static_cast<char>('A' + i)), "Action"});
    ASSERT_TRUE(set_window_keys(home, many));
    const std::string line = key_line_text();
    // The line is padded to the full screen width, which is why the other checks trim it first.
    ASSERT_EQ(line.size(), 80u);
    const std::string shown = trimmed(line);
    EXPECT_EQ(shown.substr(shown.size() - 6), "Action") << line;
    EXPECT_EQ(shown.find("Ctrl+L"), std::string::npos) << line;
}

// The help window's text: paragraphs joined and wrapped, tables and items
// with their text indented.
TEST(HelpLayout, BlocksOfTheHelpFile) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int width;
        std::vector<std::string> shown;
    };
    // In a table the text starts two cells after the longest term of its run: "Alt+letter" has 10
    // characters, so the text begins at column 12, and "F1" is followed by 10 blanks. At width 36
    // the first line stops at 33 cells, since " letter" would make 40. A blank line ends the run,
    // so a later "F1  help" gets its own narrow column. In the too-wide case the 12 characters of
    // "Shift+Ctrl+T" pass the 8 cells the text is indented by, and the text moves to the next
    // line.
    const Case cases[] = {
        {"a paragraph's lines are joined and filled",
         {"one two three", "four five six seven"},
         14,
         {"one two three", "four five six", "seven"}},
        {"a blank line stays between paragraphs", {"alpha", "", "", "beta"}, 20, {"alpha", "", "beta"}},
        {"table rows share their term column",
         {"F1  help", "Alt+letter  the control with that letter"},
         36,
         {"F1          help", "Alt+letter  the control with that", "            letter"}},
        {"a row after the widest term keeps the run's column",
         {"Alt+letter  the control", "Esc  cancels", "", "F1  help"},
         36,
         {"Alt+letter  the control", "Esc         cancels", "", "F1  help"}},
        {"an indented line continues the row", {"Esc  cancels", "     a dialog"}, 30, {"Esc  cancels a dialog"}},
        {"a term wider than its column stands alone",
         {"Shift+Ctrl+T  the trace dialog"},
         24,
         {"Shift+Ctrl+T", "        the trace dialog"}},
        {"items hang", {"- first item that wraps", "- second"}, 12, {"- first item", "  that wraps", "- second"}},
        {"two spaces late in a sentence are no table",
         {"This is a sentence.  And more."},
         40,
         {"This is a sentence. And more."}},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::help_layout(c.lines, c.width), c.shown) << c.what;
}

// Every line of the shipped topics is full: the next line's first word
// would not have fitted on it (a re-wrapped source line would leave a short
// piece before the next one).
TEST(HelpLayout, ShippedTopicsHaveNoRaggedLines) {
    const int width = 58;
    const auto text = help_file_text();
    // The text is dereferenced next, so a missing help file has to stop the test here.
    ASSERT_TRUE(text);
    const auto topics = ui::parse_help(*text);
    ASSERT_GE(topics.size(), 3u);
    for (const auto& topic : topics) {
        const auto shown = ui::help_layout(topic.lines, width);
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_LE(static_cast<int>(shown[i].size()), width) << topic.title << ": " << shown[i];
            // The last line has no successor, and a line next to a blank one ends or starts a
            // block, so it may be short.
            if (i + 1 == shown.size() || shown[i].empty() || shown[i + 1].empty()) continue;
            const std::string& next = shown[i + 1];
            // Decides whether the next line is the rest of the same block. An indented line always
            // counts. An unindented one counts when neither line holds the double blank of a table
            // row and the next does not open an item with "- ".
            const bool continues =
                next[0] == ' ' || (next.find("  ") == std::string::npos && next.rfind("- ", 0) != 0 &&
                                   shown[i].find("  ") == std::string::npos);
            if (!continues) continue;
            // Measures the first word of the next line, past its indent. A line of 52 characters
            // before a 6-letter word passes, as 52 + 1 + 6 = 59 exceeds 58; before a 5-letter word
            // it fails, because that word would have fitted exactly.
            const size_t at = next.find_first_not_of(' ');
            const size_t word = next.find(' ', at) == std::string::npos ? next.size() - at : next.find(' ', at) - at;
            EXPECT_GT(shown[i].size() + 1 + word, static_cast<size_t>(width)) << topic.title << ": a short line\n"
                                                                              << shown[i] << "\n"
                                                                              << next;
        }
    }
}

// A back end that keeps every picture shown, for looking inside a modal
// dialog after its loop has ended.
class Recorder final : public ui::Backend {
public:
    // Hands out the queued events in order and ignores the wait time. An empty script gives
    // nullopt at once, so a loop under test does not block.
    std::optional<ui::InputEvent> wait_input(int) override {
        if (script.empty()) return std::nullopt;
        ui::InputEvent e = script.front();
        script.pop_front();
        return e;
    }
    // Stores a copy, so later drawing cannot change a picture already recorded.
    void present(const ui::Screen& s) override { frames.push_back(s); }
    void beep() override {}
    bool has_color() const override { return true; }
    bool scripted() const override { return true; }
    // Leaves the event's kind at its default, while wheel() has to set it.
    void key(int k) {
        ui::InputEvent e;
        e.key = k;
        script.push_back(e);
    }
    // Takes the cell under the pointer and the direction: +1 moves the text down, towards later
    // lines, and -1 back up.
    void wheel(int col, int row, int delta) {
        ui::InputEvent e;
        e.kind = ui::InputEvent::Kind::Wheel;
        e.col = col;
        e.row = row;
        e.delta = delta;
        script.push_back(e);
    }
    std::deque<ui::InputEvent> script;
    std::vector<ui::Screen> frames;
};

// Searches from the top and gives the first match. -1 means the text is nowhere on the screen,
// which callers use to skip pictures without the help window.
int row_with(const ui::Screen& s, const std::string& text) {
    for (int r = 0; r < ui::kScreenRows; ++r)
        if (s.row_text(r).find(text) != std::string::npos) return r;
    return -1;
}

// The number of the first "- item N" line a picture of the help window shows.
int first_item(const ui::Screen& s, int title) {
    // The text begins two rows below the title. "- item " is 7 characters long, so the number
    // starts at at + 7, and atoi stops at the blank after it.
    const std::string row = s.row_text(title + 2);
    const size_t at = row.find("- item ");
    return at == std::string::npos ? -1 : std::atoi(row.c_str() + at + 7);
}

TEST(HelpWindow, ShowsRunningTextAndScrollsByLineAndPage) {
    headless::reset();
    ui::HelpTopic topic{"Long", {}};
    // Each line opens with "- ", so the layout keeps it as an item of its own instead of joining
    // the lines into a paragraph. Item N is therefore text line N.
    for (int i = 1; i <= 40; ++i) topic.lines.push_back(std::string("- item ").append(std::to_string(i)));
    auto owned = std::make_unique<Recorder>();
    // The toolkit takes ownership in install_backend, so the reference has to be taken before the
    // move. It is good as long as this back end stays installed.
    Recorder& rec = *owned;
    ui::install_backend(std::move(owned));
    // With 14 of 40 lines visible, the first line goes 1, Down 2, PgDn 16, End 27 (40 - 14 + 1).
    // The second PgDn and the Up after Home move nothing and must not show a new picture, so seven
    // keys and the opening give five.
    for (int k : {K_DOWN, K_PGDN, K_END, K_PGDN, K_HOME, K_UP, K_ESC}) rec.key(k);
    ui::show_help_topic(topic);
    // An early end of the window would leave keys behind, and the list of first lines could then
    // be right by accident.
    ASSERT_TRUE(rec.script.empty());

    // Each picture differs from the one before: the ends stop the scrolling.
    std::vector<int> firsts;
    // Points into frames, which is sound because no more pictures arrive once show_help_topic has
    // returned.
    const ui::Screen* last = nullptr;
    for (const ui::Screen& s : rec.frames) {
        const int title = row_with(s, " Long ");
        if (title < 0) continue;
        last = &s;
        firsts.push_back(first_item(s, title));
        for (int r = title + 1; r <= title + 16; ++r)
            EXPECT_EQ(s.row_text(r).find('\x10'), std::string::npos) << "no list cursor on running text";
        EXPECT_NE(s.key_line_text().find("PgUp PgDn Page"), std::string::npos);
    }
    EXPECT_EQ(firsts, (std::vector<int>{1, 2, 16, 27, 1}));
    ASSERT_NE(last, nullptr);
    EXPECT_NE(row_with(*last, "Lines 1-14 of 40"), -1);
}

TEST(HelpWindow, TheWheelScrollsTheTextThreeLinesANotch) {
    headless::reset();
    ui::HelpTopic topic{"Long", {}};
    for (int i = 1; i <= 40; ++i) topic.lines.push_back(std::string("- item ").append(std::to_string(i)));
    auto owned = std::make_unique<Recorder>();
    Recorder& rec = *owned;
    ui::install_backend(std::move(owned));
    // Over the text, over the Back button, past the window's edge (nothing),
    // and up beyond the top (nothing more to show).
    const int text_row = 8, button_row = 20;
    // From item 1 the two notches down reach 4 and 7, and the one over the button goes back to 4.
    // The notch at column 2 changes nothing, the next returns to 1, and the last one is already at
    // the top. Six notches so give four new pictures after the first.
    rec.wheel(30, text_row, +1);
    rec.wheel(30, text_row, +1);
    rec.wheel(38, button_row, -1);
    rec.wheel(2, text_row, +1);
    rec.wheel(30, text_row, -1);
    rec.wheel(30, text_row, -1);
    rec.key(K_ESC);
    ui::show_help_topic(topic);
    ASSERT_TRUE(rec.script.empty());
    std::vector<int> firsts;
    for (const ui::Screen& s : rec.frames)
        if (const int title = row_with(s, " Long "); title >= 0) firsts.push_back(first_item(s, title));
    EXPECT_EQ(firsts, (std::vector<int>{1, 4, 7, 4, 1}));
}

TEST(Clicks, AWindowThatCannotTakeInputStaysWhereItIs) {
    struct Case {
        bool enabled;
        bool raised;
        int beeps;
    };
    // The same click runs against both states: a disabled window stays behind and the click beeps
    // once, an enabled one comes to the front silently. The reset in each round clears the windows
    // and the beep count.
    for (const Case c : {Case{false, false, 1}, Case{true, true, 0}}) {
        headless::reset();
        ASSERT_EQ(define_dialog(300, kHome), "");
        ASSERT_EQ(define_dialog(302, kOther), "");
        Window below = create_dialog(kModeless, 300, keep_open, 0);
        Window above = create_dialog(kModeless, 302, keep_open, 0);
        enable_window(below, c.enabled);
        // Column 5, row 3 is inside the home window, which starts at row 1, but above its buttons,
        // so the click can raise the window without pressing anything.
        headless::feed_click(5, 3);
        flush_events();
        EXPECT_EQ(top_window(), c.raised ? below : above) << c.enabled;
        EXPECT_EQ(headless::beeps(), c.beeps) << c.enabled;
    }
}

TEST(TerminalLayout, MenuBarOnTopKeyLineAtTheBottomScreenCentred) {
    struct Case {
        int cols, rows;
        bool fits;
        int col, body_row, key_row;
        bool below;
    };
    // The spare columns are halved and rounded down: 100 - 80 leaves 10 on the left, 81 - 80
    // leaves 0. The key line is always on the last row. At 25 rows it shares the screen's own last
    // row; from 26 on it has one below. The zeros of the rows that do not fit are never compared.
    const Case cases[] = {
        {80, 25, true, 0, 1, 24, false}, {80, 26, true, 0, 1, 25, true},    {100, 30, true, 10, 3, 29, true},
        {81, 27, true, 0, 1, 26, true},  {200, 60, true, 60, 18, 59, true}, {79, 25, false, 0, 0, 0, false},
        {80, 24, false, 0, 0, 0, false}, {60, 15, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        const ui::TerminalLayout l = ui::layout_terminal(c.cols, c.rows);
        const std::string at = std::to_string(c.cols) + "x" + std::to_string(c.rows);
        EXPECT_EQ(l.fits, c.fits) << at;
        if (!c.fits) continue;
        EXPECT_EQ(l.col, c.col) << at;
        EXPECT_EQ(l.body_row, c.body_row) << at;
        EXPECT_EQ(l.key_row, c.key_row) << at;
        EXPECT_EQ(l.key_line_below, c.below) << at;
        // Rows 1-24 are as far from the menu bar as from the key line.
        const int above = l.row_of(1) - 1, beneath = l.key_row - (l.row_of(24) + 1);
        if (c.below) {
            // With 27 rows one is left over after the bar, 24 screen rows and the key line. It
            // cannot be split, so the two gaps may differ by 1.
            EXPECT_LE(std::abs(above - beneath), 1) << at;
        }
        // A click finds the cell it was made on, and none under the key line.
        for (int r = 0; r < ui::kScreenRows; ++r)
            for (int k : {0, 79}) {
                // Starts at -1, which is no valid cell, so a hit that fails to set its results is
                // noticed.
                int col = -1, row = -1;
                const bool hit = l.screen_cell(l.col + k, l.row_of(r), col, row);
                // On 25 rows the key line covers a row of the screen, and a click there must not
                // reach the cell underneath.
                if (l.row_of(r) == l.key_row) {
                    EXPECT_FALSE(hit) << at << " row " << r;
                    continue;
                }
                EXPECT_TRUE(hit && col == k && row == r) << at << " row " << r;
            }
        int col = 0, row = 0;
        EXPECT_FALSE(l.screen_cell(l.col - 1, l.row_of(5), col, row)) << at;
        EXPECT_FALSE(l.screen_cell(l.col + 80, l.row_of(5), col, row)) << at;
        // A small terminal has no gap between bar and screen, so there is nothing to click there.
        if (l.body_row > 1) {
            EXPECT_FALSE(l.screen_cell(l.col, 1, col, row)) << at << " between the bar and the screen";
        }
    }
}

TEST(TerminalLayout, SizeMessageNamesBothSizesAndFits) {
    // The long wording takes 71 characters, which fits 79 columns but not 60; the short one takes
    // 42.
    EXPECT_EQ(ui::size_message(60, 15), "KORVAN needs at least 80x25; this is 60x15");
    EXPECT_EQ(ui::size_message(79, 30), "KORVAN needs a terminal of at least 80x25 characters; this one is 79x30");
    // Includes 70, one less than the long wording needs, and goes down to a single column, where
    // something must still be shown.
    for (int cols : {1, 5, 9, 12, 30, 45, 70, 79}) {
        const std::string m = ui::size_message(cols, 10);
        EXPECT_LE(static_cast<int>(m.size()), cols) << cols;
        EXPECT_FALSE(m.empty()) << cols;
    }
    EXPECT_NE(ui::size_message(12, 10).find("80x25"), std::string::npos);
}

TEST(NarrowGlyphs, NothingBecomesABlankAndFramesUseLineDrawing) {
    for (int b = 0; b < 256; ++b) {
        const ui::NarrowGlyph g = ui::narrow_glyph(static_cast<uint8_t>(b));
        EXPECT_TRUE(g.ascii >= 0x20 && g.ascii < 0x7F) << b;
        // Just these three bytes may turn into a blank; any other byte that did would make a
        // character vanish from the screen.
        const bool blank = b == 0 || b == ' ' || b == 0xFF;
        EXPECT_EQ(g.ascii == ' ', blank) << b;
    }
    // Every cell of a single and a double frame, and the desktop pattern.
    ui::Screen s;
    // The frames cover columns 0-3 and 10-13. The columns looked at are both corners and one cell
    // of the edge between them.
    s.frame(0, 0, 4, 3, false, 0x07);
    s.frame(10, 0, 4, 3, true, 0x07);
    for (int r = 0; r < 3; ++r)
        for (int c : {0, 1, 3, 10, 11, 13}) {
            if (r == 1 && (c == 1 || c == 11)) continue;  // inside
            EXPECT_NE(ui::narrow_glyph(s.at(c, r).ch).line, ui::LineGlyph::None) << c << "," << r;
        }
    struct Case {
        uint8_t cp437;
        ui::LineGlyph line;
        char ascii;
    };
    // 0x82 is an accented e in code page 437: it has no line glyph and falls back to the plain
    // letter.
    for (const Case& c : {Case{0xDA, ui::LineGlyph::ULCorner, '+'}, Case{0xCD, ui::LineGlyph::HLine, '='},
                          Case{0xBA, ui::LineGlyph::VLine, '|'}, Case{0xB0, ui::LineGlyph::Board, '.'},
                          Case{0x10, ui::LineGlyph::RArrow, '>'}, Case{0x19, ui::LineGlyph::DArrow, 'v'},
                          Case{0x82, ui::LineGlyph::None, 'e'}, Case{'A', ui::LineGlyph::None, 'A'}}) {
        const ui::NarrowGlyph g = ui::narrow_glyph(c.cp437);
        // The braces turn the byte into an int, since a uint8_t would be printed as a character.
        EXPECT_EQ(g.line, c.line) << int{c.cp437};
        EXPECT_EQ(g.ascii, c.ascii) << int{c.cp437};
    }
}

}  // namespace
}  // namespace korvan
