// The dialing terminal window: the modem's replies and the user's keys on
// nine lines with a cursor, wrapping at fifty characters and scrolling at
// the tenth line, and the two keys that end manual and script dialling.
#include "conn/dialing_terminal.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "link/serial.h"
#include "resources/strings.h"

namespace korvan {

namespace {

constexpr int kTitleManual = 1304;
constexpr int kTitleScript = 1305;
constexpr int kHintText = 1306;
constexpr int kManualKind = 4;

// Rows 3-14 and columns 2-53 of the screen, both inclusive: room for the
// nine lines (a line's fifty characters and the second half of a caret pair
// begun in its last column), the separator and the hint line below it.
constexpr Rect kWindowRect{24, 16, 120, 432};
constexpr int kTextX = 8;
constexpr int kLineY0 = 8;
constexpr int kSeparatorY = 80;
constexpr int kHintY = 88;
constexpr int kSeparatorLength = 79;
constexpr uint8_t kSingleRule = 0xC4;

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kCaret = '^';
constexpr int kFirstWideKey = 255;  // codes from here on are not characters

// A line holds fifty characters, then the cursor mark or a zero; a caret
// pair begun in column 49 ends in column 50, still before the zero.
using LineBuffer = std::array<uint8_t, kTermColumns + 2>;

// The window and what it shows; each open starts it afresh.
struct Screen {
    Window window = 0;
    std::array<LineBuffer, kTermLines> lines{};
    int line = 0;
    int column = 0;
};
// The dialing terminal's state: its screen, what the keys decided, and
// whether the hint line is drawn.
struct Terminal {
    Screen screen;
    TermState state = kTermWaiting;
    uint16_t hint = 0;
    void reset() { *this = Terminal{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
Terminal term;

bool isOpen() { return term.screen.window != 0 && window_exists(term.screen.window); }

void useStandardTools() {
    set_draw_pen(DrawPen{1, kBlack});
    set_draw_colors(kBlack, kWhite);
}

// Draws `count` bytes of the current line from `column`; a zero (the end of
// what the line holds) is drawn as a blank.
void drawRun(int column, int count) {
    const LineBuffer& buf = term.screen.lines[static_cast<size_t>(term.screen.line)];
    std::string run;
    for (int c = column; c < column + count && c < static_cast<int>(buf.size()); ++c) {
        const uint8_t b = buf[static_cast<size_t>(c)];
        run.push_back(static_cast<char>(b == 0 ? ' ' : b));
    }
    useStandardTools();
    draw_text(kTextX + column * kUnitsPerCell, kLineY0 + term.screen.line * kUnitsPerCell, run);
}

uint8_t& cell(int column) {
    return term.screen.lines[static_cast<size_t>(term.screen.line)][static_cast<size_t>(column)];
}

void scroll() {
    std::rotate(term.screen.lines.begin(), term.screen.lines.begin() + 1, term.screen.lines.end());
    term.screen.lines.back().fill(0);
    invalidate_rect(term.screen.window, nullptr);
    term.screen.line = kTermLines - 1;
}

}  // namespace

void term_open(int kind) {
    if (isOpen()) return;
    term.screen = Screen{};
    const std::string title = get_string(kind == kManualKind ? kTitleManual : kTitleScript);
    term.screen.window = create_window_shown(kWindowRect, title);
    if (term.screen.window == 0) return;
    // Every key but help and the trace key is the user's to the modem: Alt+X
    // is the cancel here, not the menus' Quit.
    set_window_takes_all_keys(term.screen.window, true);
    set_window_keys(term.screen.window, {{"F1", "Help"}, {"Alt+A", "Connected"}, {"Alt+X", "Cancel"}});
    set_draw_window(term.screen.window);
    cell(0) = kCursorMark;
    drawRun(0, 1);
    show_window(term.screen.window, true);
    flush_events();
}

void term_putc(uint8_t byte) {
    if (!isOpen()) return;
    Screen& screen = term.screen;
    set_draw_window(screen.window);
    if (byte == kLineFeed) {
        if (screen.column == 0) return;
        byte = kCarriageReturn;
    }
    bool newLine = false;
    if (byte == kCarriageReturn) {
        newLine = true;
        byte = kEndOfLineMark;
    }
    if (byte == kBackspace || byte == kDelete) {
        if (screen.column > 0) {
            cell(screen.column) = ' ';
            --screen.column;
            cell(screen.column) = kCursorMark;
            drawRun(screen.column, 2);
        }
    } else if (byte < 0x20) {
        const int at = screen.column;
        cell(at) = kCaret;
        cell(at + 1) = static_cast<uint8_t>(byte + 0x40);
        screen.column += 2;
        if (screen.column < kTermColumns) cell(screen.column) = kCursorMark;
        drawRun(at, 3);
    } else {
        const int at = screen.column;
        cell(at) = byte;
        ++screen.column;
        if (screen.column < kTermColumns && !newLine) cell(screen.column) = kCursorMark;
        drawRun(at, 2);
    }
    if (screen.column >= kTermColumns || newLine) {
        ++screen.line;
        screen.column = 0;
        if (screen.line >= kTermLines) scroll();
        cell(0) = kCursorMark;
        drawRun(0, 1);
    }
    update_window(screen.window);
}

void term_key(int key) {
    if (key == K_ALT_A) {
        term.state = kTermConnected;
    } else if (key == K_ALT_X) {
        term.state = kTermCancelled;
    } else if (key >= 0 && key < kFirstWideKey) {
        term_putc(static_cast<uint8_t>(key));
        com_putc(static_cast<uint8_t>(key));
    } else {
        sound_beep();
    }
}

void term_paint(Window w) {
    set_draw_window(w);
    useStandardTools();
    draw_rect(get_client_rect(w));
    if (term.hint != 0) draw_text(kTextX, kHintY, get_string(kHintText));
    draw_text(0, kSeparatorY, std::string(kSeparatorLength, static_cast<char>(kSingleRule)));
    for (int i = 0; i < kTermLines; ++i) {
        const LineBuffer& buf = term.screen.lines[static_cast<size_t>(i)];
        const auto end = std::find(buf.begin(), buf.end(), uint8_t{0});
        draw_text(kTextX, kLineY0 + i * kUnitsPerCell,
                  std::string_view(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(end - buf.begin())));
    }
}

void term_close() {
    if (term.screen.window == 0) return;
    const Window w = term.screen.window;
    term.screen = Screen{};
    term.state = kTermWaiting;
    if (window_exists(w)) close_window(w);
}

TermState term_state() { return term.state; }

void set_term_state(TermState state) { term.state = state; }

uint16_t term_hint() { return term.hint; }

void set_term_hint(uint16_t hint) { term.hint = hint; }

void term_reset() { term.reset(); }

Window term_window() { return isOpen() ? term.screen.window : 0; }

std::string term_line(int n) {
    if (n < 0 || n >= kTermLines) return {};
    const LineBuffer& buf = term.screen.lines[static_cast<size_t>(n)];
    const auto end = std::find(buf.begin(), buf.end(), uint8_t{0});
    return std::string(buf.begin(), end);
}

int term_current_line() { return term.screen.line; }
int term_current_column() { return term.screen.column; }

}  // namespace korvan
