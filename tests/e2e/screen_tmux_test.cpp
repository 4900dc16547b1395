// The screen as a user meets it in a real terminal: the key line of the
// window in control, terminals too small and larger, the help's running
// text, a click on the window that cannot take input, and frames in a
// terminal without a UTF-8 locale.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <utility>
#include <vector>

#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan::test {
namespace {

std::string row(const TmuxSession& t, int n) {
    const auto rows = rows_of(t.pane());
    return n < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(n)] : std::string();
}

// Polls until row `n` of the pane holds `text`.
bool row_shows(const TmuxSession& t, int n, const std::string& text, int timeout_ms = 5000) {
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        if (row(t, n).find(text) != std::string::npos) return true;
        ::poll(nullptr, 0, 20);
    }
    return false;
}

class ScreenInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    }
    // korvan in a 100x30 pane, its exit status echoed when it ends.
    void launch(const std::string& env, const std::string& options = "") {
        ASSERT_TRUE(t.launch(dir.path(), env + " " + bin_dir() + "/korvan " + options + " 2>" + dir.file("err") +
                                             "; echo exit=$?; exec cat"));
        ASSERT_TRUE(t.shows("KORVAN 6.00")) << t.pane();
    }
    void quit() {
        t.keys("M-q");
        EXPECT_TRUE(t.shows("exit=0")) << t.pane();
    }
    TempDir dir;
    TmuxSession t;
};

TEST_F(ScreenInTmux, KeyLineFollowsTheWindowInControlAndAClickOnTheDisabledOneChangesNothing) {
    launch("KXCOM1=pty", "-A");
    ASSERT_TRUE(row_shows(t, 29, "F1 Help  F10 Menu  Alt+Q Quit  Tab Next  Enter Start")) << t.pane();
    EXPECT_NE(row(t, 0).find("File"), std::string::npos) << "the menu bar on the top row\n" << t.pane();

    t.keys("Enter");  // Start: host mode
    ASSERT_TRUE(t.shows("Waiting for a call")) << t.pane();
    ASSERT_TRUE(row_shows(t, 29, "Ctrl+X Stop")) << t.pane();
    EXPECT_EQ(row(t, 29).find("Alt+Q Quit"), std::string::npos) << t.pane();

    // The controlling window's title line stays visible above the host window.
    const auto [col, at] = t.find("Varnex/PC");
    ASSERT_GE(at, 0) << t.pane();
    t.click(col + 2, at);
    t.click(col + 2, at + 1);
    ASSERT_TRUE(t.shows("Waiting for a call")) << t.pane();
    // The host window stays on top: still drawn after a frame has passed.
    ::poll(nullptr, 0, 200);
    EXPECT_TRUE(t.shows("Waiting for a call")) << "the host window went behind\n" << t.pane();
    EXPECT_TRUE(row_shows(t, 29, "Ctrl+X Stop")) << t.pane();

    t.keys("C-x");
    ASSERT_TRUE(t.shows("Host mode", false)) << t.pane();
    ASSERT_TRUE(row_shows(t, 29, "Alt+Q Quit")) << "the controlling window in control again\n" << t.pane();
    quit();
}

TEST_F(ScreenInTmux, SmallTerminalNamesTheSizeNeededUntilItGrows) {
    launch("");
    t.resize(60, 15);
    ASSERT_TRUE(t.shows("60x15")) << t.pane();
    const std::string small = t.pane();
    EXPECT_NE(small.find("80x25"), std::string::npos) << small;
    EXPECT_EQ(small.find("KORVAN 6.00"), std::string::npos) << "no clipped screen\n" << small;
    size_t lines = 0;
    for (const std::string& r : rows_of(small))
        if (r.find_first_not_of(' ') != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1u) << "one line\n" << small;

    t.resize(100, 30);
    ASSERT_TRUE(t.shows("KORVAN 6.00")) << t.pane();
    EXPECT_TRUE(t.shows("60x15", false)) << t.pane();
    EXPECT_TRUE(row_shows(t, 29, "F1 Help")) << t.pane();
    EXPECT_NE(row(t, 0).find("File"), std::string::npos) << t.pane();
    quit();
}

TEST_F(ScreenInTmux, HelpIsRunningTextThatScrolls) {
    launch("");
    t.resize(80, 25);  // the window's size on the 80x25 screen
    ASSERT_TRUE(row_shows(t, 24, "F1 Help")) << t.pane();
    t.keys("F1");
    ASSERT_TRUE(t.shows("F1 Topics")) << "the topic of the window in front\n" << t.pane();
    t.keys("F1");
    ASSERT_TRUE(t.shows("Help Topics")) << t.pane();
    t.keys("Enter");
    ASSERT_TRUE(t.shows("Lines 1-14 of")) << t.pane();
    const std::string first = t.pane();
    // Two lines of the file joined into one row, not re-wrapped into pieces.
    EXPECT_NE(first.find("shows the version,"), std::string::npos) << first;
    // No list cursor on the text, between the title line and the buttons.
    const auto [title_col, title] = t.find("The controlling window");
    const auto [lines_col, buttons] = t.find("Lines 1-14 of");
    ASSERT_LT(title, buttons) << first;
    const auto rows = rows_of(first);
    for (int r = title + 1; r < buttons; ++r)
        EXPECT_EQ(rows[static_cast<size_t>(r)].find("\u25BA"), std::string::npos) << "a list cursor\n" << first;
    EXPECT_TRUE(row_shows(t, 24, "PgUp PgDn Page")) << t.pane();
    t.keys("Down");
    EXPECT_TRUE(t.shows("Lines 2-15 of")) << t.pane();
    t.keys("PageUp");
    EXPECT_TRUE(t.shows("Lines 1-14 of")) << t.pane();
    t.keys("Escape");
    t.keys("Escape");
    ASSERT_TRUE(t.shows("Help Topics", false)) << t.pane();
    quit();
}

// The columns of row `n` of the pane (UTF-8 characters counted once).
int columns(const std::string& row) {
    int n = 0;
    for (const char c : row) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

TEST_F(ScreenInTmux, MenusDropUnderTheirTitleAndTheHelpGrowsAtEverySize) {
    launch("");
    // The width of the help window's frame, on the row of its title.
    const auto help_width = [&] {
        const auto [title_col, title_row] = t.find("The controlling window");
        if (title_row < 0) return 0;
        const std::string frame = row(t, title_row);
        const size_t left = frame.find("\xE2\x95\x94");  // the corners
        const size_t right = left == std::string::npos ? left : frame.find("\xE2\x95\x97", left);
        if (right == std::string::npos) return 0;
        return columns(frame.substr(left, right - left)) + 1;
    };
    int last_help_width = 0;
    for (const auto& [cols, rows] : {std::pair{80, 25}, std::pair{100, 30}, std::pair{120, 40}}) {
        const std::string at = std::to_string(cols) + "x" + std::to_string(rows);
        t.resize(cols, rows);
        // The strips on the terminal's edges: the bar's first title two
        // columns in, the key line on the last row.
        ASSERT_TRUE(row_shows(t, rows - 1, "F1 Help  F10 Menu")) << at << "\n" << t.pane();
        EXPECT_EQ(row(t, 0).find("  File  Select"), 0u) << at << "\n" << t.pane();
        for (const char* open : {"F10", "M-f"}) {
            t.keys(open);
            ASSERT_TRUE(t.shows("Save settings")) << at << " " << open << "\n" << t.pane();
            const auto [item_col, item_row] = t.find("Save settings");
            // The pull-down's frame on row 1, its first item on row 2, under the title.
            EXPECT_EQ(item_row, 2) << at << " " << open << "\n" << t.pane();
            EXPECT_EQ(item_col, 4) << at << " " << open << "\n" << t.pane();
            t.keys("Escape");
            ASSERT_TRUE(t.shows("Save settings", false)) << at << "\n" << t.pane();
        }
        // The help window takes the room there is.
        t.keys("F1");
        ASSERT_TRUE(t.shows("F1 Topics")) << at << "\n" << t.pane();
        const int width = help_width();
        ASSERT_GT(width, 0) << t.pane();
        EXPECT_LE(width, cols) << at;
        EXPECT_GT(width, last_help_width) << at << ": no wider than on a smaller terminal\n" << t.pane();
        last_help_width = width;
        t.keys("Escape");
        ASSERT_TRUE(t.shows("F1 Topics", false)) << at << "\n" << t.pane();
    }
    // An open help window follows the terminal as it shrinks and grows.
    t.keys("F1");
    ASSERT_TRUE(t.shows("F1 Topics")) << t.pane();
    t.resize(80, 25);
    ASSERT_TRUE(row_shows(t, 24, "F1 Topics")) << t.pane();
    // Polls until the help window's frame is whole on the pane and `fits` holds for its width.
    const auto settles = [&](auto fits) {
        for (int waited = 0; waited <= 5000; waited += 20) {
            const int width = help_width();
            if (width > 0 && fits(width)) return true;
            ::poll(nullptr, 0, 20);
        }
        return false;
    };
    EXPECT_TRUE(settles([](int width) { return width <= 80; })) << "narrower on 80x25\n" << t.pane();
    t.resize(120, 40);
    EXPECT_TRUE(settles([&](int width) { return width == last_help_width; })) << "wide again\n" << t.pane();
    t.keys("Escape");
    ASSERT_TRUE(t.shows("F1 Topics", false)) << t.pane();
    quit();
}

// A cell of a pane captured with its attributes: the character, and
// whether it was drawn from the terminal's line-drawing set.
struct PaneCell {
    char ch;
    bool line_drawing;
};

std::vector<std::vector<PaneCell>> decode(const std::string& pane) {
    std::vector<std::vector<PaneCell>> rows(1);
    bool acs = false;
    for (size_t i = 0; i < pane.size(); ++i) {
        const char c = pane[i];
        if (c == '\x1b') {
            // CSI ... final byte, or a two-byte escape.
            if (i + 1 < pane.size() && pane[i + 1] == '[') {
                i += 2;
                while (i < pane.size() && (pane[i] < 0x40 || pane[i] > 0x7E)) ++i;
            } else {
                ++i;
            }
        } else if (c == '\x0e') {
            acs = true;
        } else if (c == '\x0f') {
            acs = false;
        } else if (c == '\n') {
            rows.emplace_back();
        } else {
            rows.back().push_back({c, acs});
        }
    }
    return rows;
}

TEST_F(ScreenInTmux, WithoutUtf8FramesAreLineDrawingOrAscii) {
    launch("LC_ALL=C");
    const std::string plain = t.pane();
    for (unsigned char c : plain) EXPECT_LT(c, 0x80) << "a byte the locale cannot show\n" << plain;
    const auto rows = decode(t.pane_with_attributes());
    const auto [col, title] = t.find("Varnex/PC");
    ASSERT_GE(title, 0) << plain;
    ASSERT_LT(title + 1, static_cast<int>(rows.size()));
    auto horizontal = [](const PaneCell& c) { return c.line_drawing ? c.ch == 'q' : c.ch == '-' || c.ch == '='; };
    auto vertical = [](const PaneCell& c) { return c.line_drawing ? c.ch == 'x' : c.ch == '|'; };
    auto desktop = [](const PaneCell& c) { return c.line_drawing ? c.ch == 'a' : c.ch == '.' || c.ch == ':'; };
    int lines = 0, sides = 0, pattern = 0;
    for (const PaneCell& c : rows[static_cast<size_t>(title)]) lines += horizontal(c) ? 1 : 0;
    for (const PaneCell& c : rows[static_cast<size_t>(title + 1)]) {
        sides += vertical(c) ? 1 : 0;
        pattern += desktop(c) ? 1 : 0;
    }
    EXPECT_GE(lines, 40) << "the frame's top line";
    EXPECT_EQ(sides, 2) << "the frame's sides";
    EXPECT_GE(pattern, 10) << "the desktop pattern";
    quit();
}

}  // namespace
}  // namespace korvan::test
