// The dialing terminal in the headless toolkit: line ends and the line feed
// that follows them, control characters as caret pairs, wrapping at fifty
// characters, scrolling at the tenth line, backspace, the keys, and the
// repaint with and without the hint line.
#include <gtest/gtest.h>

#include <string>

#include "conn/dialing_terminal.h"
#include "platform/ui/frames.h"
#include "platform/ui/headless.h"
#include "platform/ui/toolkit.h"
#include "resources/strings.h"
#include "support/fresh_session.h"
#include "support/joined.h"

namespace korvan {
namespace {

// The window's client area starts at row 3, column 2; the lines are drawn one
// cell in, from its second row on.
constexpr int kFirstLineRow = 4;
constexpr int kTextColumn = 3;

void routeEvent(Window w, const Event& e) {
    if (e.type == E_CHAR && term_window() != 0) term_key(e.key);
    if (e.type == E_UPDATE && w == term_window()) term_paint(w);
}

void show(const std::string& bytes) {
    for (const char c : bytes) term_putc(static_cast<uint8_t>(c));
}

// Screen line `n` of the terminal, its 51 cells.
std::string screenLine(int n) { return headless::row(kFirstLineRow + n).substr(kTextColumn, kTermColumns + 1); }

std::string padded(const std::string& text) { return text + std::string(kTermColumns + 1 - text.size(), ' '); }

const std::string kCursor(1, static_cast<char>(kCursorMark));
const std::string kEol(1, static_cast<char>(kEndOfLineMark));

class DialingTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        test::fresh_session();
        set_application(Application{{}, routeEvent, {}});
        set_term_hint(1);
        term_open(4);
        ASSERT_NE(term_window(), 0);
    }
    void TearDown() override { term_close(); }
};

TEST_F(DialingTerminal, OpensWithTheCursorAtTheStartAndTheTitleOfItsKind) {
    EXPECT_EQ(term_line(0), kCursor);
    EXPECT_EQ(screenLine(0), padded(kCursor));
    EXPECT_NE(headless::find_row(get_string(1304)), -1);
    term_open(5);  // a second open leaves the window as it is
    EXPECT_EQ(headless::find_row(get_string(1305)), -1);
    term_close();
    term_open(5);
    EXPECT_NE(headless::find_row(get_string(1305)), -1);
}

// A dial script runs without processing events: each byte reaches the
// screen from term_putc itself, at once when the last frame is old, else by
// the frame it owes, which the next wait that looks at the keyboard shows.
TEST_F(DialingTerminal, EachByteReachesTheScreenWithoutAnEventLoop) {
    int64_t now = 10000;
    ui::set_frame_clock([&] { return now; });
    auto presented = [](const std::string& text) {
        return headless::presented_row(kFirstLineRow).find(text) != std::string::npos;
    };
    now += 1000;
    term_putc('A');
    EXPECT_TRUE(presented("A" + kCursor)) << headless::presented_row(kFirstLineRow);
    now += 1;
    term_putc('T');
    EXPECT_FALSE(presented("AT")) << "paced: within the frame interval";
    EXPECT_TRUE(ui::frame_owed());
    now += 1000;
    term_putc(0x0D);
    EXPECT_TRUE(presented("AT" + kEol)) << headless::presented_row(kFirstLineRow);
    ui::set_frame_clock({});
}

TEST_F(DialingTerminal, ALineEndShowsItsMarkAndTheLineFeedAfterItAddsNoLine) {
    show("OK\r\n");
    EXPECT_EQ(term_line(0), test::joined("OK", kEol));
    EXPECT_EQ(term_line(1), kCursor);
    EXPECT_EQ(term_current_line(), 1);
    show("ERROR\n");  // a line feed elsewhere ends the line as a carriage return does
    EXPECT_EQ(term_line(1), test::joined("ERROR", kEol));
    EXPECT_EQ(term_current_line(), 2);
    EXPECT_EQ(screenLine(0), padded(test::joined("OK", kEol)));
    EXPECT_EQ(screenLine(1), padded(test::joined("ERROR", kEol)));
    EXPECT_EQ(screenLine(2), padded(kCursor));
}

TEST_F(DialingTerminal, ControlCharactersAppearAsCaretPairs) {
    struct Case {
        std::string bytes;
        std::string line;
    };
    for (const Case& c :
         {Case{"\x07", "^G"}, Case{std::string(1, '\0'), "^@"}, Case{"\x1b[", "^[["}, Case{"\x1f", "^_"}}) {
        SCOPED_TRACE(c.line);
        term_close();
        term_open(4);
        show(c.bytes);
        EXPECT_EQ(term_line(0), c.line + kCursor);
        EXPECT_EQ(screenLine(0), padded(c.line + kCursor));
    }
}

TEST_F(DialingTerminal, LinesWrapAfterFiftyCharactersAndTheTenthLineScrolls) {
    show(std::string(kTermColumns, 'a') + "b");
    EXPECT_EQ(term_line(0), std::string(kTermColumns, 'a'));
    EXPECT_EQ(term_line(1), test::joined("b", kCursor));

    // A control character from column 49 takes columns 49 and 50.
    term_close();
    term_open(4);
    show(std::string(kTermColumns - 1, 'c') + "\x01");
    EXPECT_EQ(term_line(0), std::string(kTermColumns - 1, 'c') + "^A");
    EXPECT_EQ(screenLine(0), std::string(kTermColumns - 1, 'c') + "^A");
    EXPECT_EQ(term_current_line(), 1);

    term_close();
    term_open(4);
    for (int i = 0; i < kTermLines; ++i) show(test::joined("L", std::to_string(i), "\r"));
    EXPECT_EQ(term_current_line(), kTermLines - 1);
    EXPECT_EQ(term_line(0), test::joined("L1", kEol));
    EXPECT_EQ(term_line(kTermLines - 2), test::joined("L8", kEol));
    EXPECT_EQ(term_line(kTermLines - 1), kCursor);
    EXPECT_EQ(screenLine(0), padded(test::joined("L1", kEol))) << "repainted after the scroll";
    EXPECT_EQ(screenLine(kTermLines - 1), padded(kCursor));
}

TEST_F(DialingTerminal, BackspaceStepsBackButNotBeyondTheStartOfTheLine) {
    const std::string before = screenLine(0);
    show("\x08");
    EXPECT_EQ(screenLine(0), before);
    EXPECT_EQ(term_line(0), kCursor);
    show("AB\x08");
    EXPECT_EQ(term_line(0), test::joined("A", kCursor, " "));
    EXPECT_EQ(term_current_column(), 1);
    show(
        "\x7f"
        "C");
    EXPECT_EQ(term_line(0), test::joined("C", kCursor, " "));
    EXPECT_EQ(screenLine(0), padded(test::joined("C", kCursor)));
}

TEST_F(DialingTerminal, AltAAndAltXEndTheWaitCharactersAreShownOtherKeysBeep) {
    term_key('a');
    EXPECT_EQ(term_line(0), test::joined("a", kCursor));
    const int beeps = headless::beeps();
    term_key(K_F1 + 2);
    term_key(K_UP);
    EXPECT_EQ(headless::beeps(), beeps + 2);
    EXPECT_EQ(term_state(), kTermWaiting);
    term_key(K_ALT_X);
    EXPECT_EQ(term_state(), kTermCancelled);
    term_key(K_ALT_A);
    EXPECT_EQ(term_state(), kTermConnected);
    term_close();
    EXPECT_EQ(term_state(), kTermWaiting);
    EXPECT_EQ(term_window(), 0);
}

TEST_F(DialingTerminal, TheRepaintDrawsTheHintLineOnlyWhenItIsOn) {
    const std::string hint = get_string(1306);
    for (const uint16_t on : {uint16_t{1}, uint16_t{0}}) {
        SCOPED_TRACE(on);
        set_term_hint(on);
        show("AT\r");
        invalidate_rect(term_window(), nullptr);
        update_window(term_window());
        EXPECT_EQ(headless::find_row(hint) != -1, on != 0);
        EXPECT_EQ(screenLine(0), padded(test::joined("AT", kEol)));
        // The separator lies below the nine lines.
        EXPECT_EQ(static_cast<uint8_t>(headless::row(kFirstLineRow + kTermLines)[kTextColumn]), 0xC4);
    }
    EXPECT_NE(hint.find("Alt+A"), std::string::npos);
    EXPECT_NE(hint.find("Alt+X"), std::string::npos);
}

}  // namespace
}  // namespace korvan
