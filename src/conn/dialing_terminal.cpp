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

uint16_t term_state = kTermWaiting;
uint16_t term_hint = 0;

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

struct Terminal {
    Window window = 0;
    std::array<LineBuffer, kTermLines> lines{};
    int line = 0;
    int column = 0;
};
Terminal term;

bool isOpen() { return term.window != 0 && window_exists(term.window); }

void useStandardTools() {
    set_draw_pen(DrawPen{1, kBlack});
    set_draw_colors(kBlack, kWhite);
}

// Draws `count` bytes of the current line from `column`; a zero (the end of
// what the line holds) is drawn as a blank.
void drawRun(int column, int count) {
    const LineBuffer& buf = term.lines[static_cast<size_t>(term.line)];
    std::string run;
    for (int c = column; c < column + count && c < static_cast<int>(buf.size()); ++c) {
        const uint8_t b = buf[static_cast<size_t>(c)];
        run.push_back(static_cast<char>(b == 0 ? ' ' : b));
    }
    useStandardTools();
    draw_text(kTextX + column * kUnitsPerCell, kLineY0 + term.line * kUnitsPerCell, run);
}

uint8_t& cell(int column) { return term.lines[static_cast<size_t>(term.line)][static_cast<size_t>(column)]; }

void scroll() {
    std::rotate(term.lines.begin(), term.lines.begin() + 1, term.lines.end());
    term.lines.back().fill(0);
    invalidate_rect(term.window, nullptr);
    term.line = kTermLines - 1;
}

}  // namespace

void term_open(int kind) {
    if (isOpen()) return;
    term = Terminal{};
    const std::string title = get_string(kind == kManualKind ? kTitleManual : kTitleScript);
    term.window = create_window_shown(kWindowRect, title);
    if (term.window == 0) return;
    set_draw_window(term.window);
    cell(0) = kCursorMark;
    drawRun(0, 1);
    show_window(term.window, true);
    flush_events();
}

void term_putc(uint8_t byte) {
    if (!isOpen()) return;
    set_draw_window(term.window);
    if (byte == kLineFeed) {
        if (term.column == 0) return;
        byte = kCarriageReturn;
    }
    bool newLine = false;
    if (byte == kCarriageReturn) {
        newLine = true;
        byte = kEndOfLineMark;
    }
    if (byte == kBackspace || byte == kDelete) {
        if (term.column > 0) {
            cell(term.column) = ' ';
            --term.column;
            cell(term.column) = kCursorMark;
            drawRun(term.column, 2);
        }
    } else if (byte < 0x20) {
        const int at = term.column;
        cell(at) = kCaret;
        cell(at + 1) = static_cast<uint8_t>(byte + 0x40);
        term.column += 2;
        if (term.column < kTermColumns) cell(term.column) = kCursorMark;
        drawRun(at, 3);
    } else {
        const int at = term.column;
        cell(at) = byte;
        ++term.column;
        if (term.column < kTermColumns && !newLine) cell(term.column) = kCursorMark;
        drawRun(at, 2);
    }
    if (term.column >= kTermColumns || newLine) {
        ++term.line;
        term.column = 0;
        if (term.line >= kTermLines) scroll();
        cell(0) = kCursorMark;
        drawRun(0, 1);
    }
    update_window(term.window);
}

void term_key(int key) {
    if (key == K_ALT_A) {
        term_state = kTermConnected;
    } else if (key == K_ALT_X) {
        term_state = kTermCancelled;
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
    if (term_hint != 0) draw_text(kTextX, kHintY, get_string(kHintText));
    draw_text(0, kSeparatorY, std::string(kSeparatorLength, static_cast<char>(kSingleRule)));
    for (int i = 0; i < kTermLines; ++i) {
        const LineBuffer& buf = term.lines[static_cast<size_t>(i)];
        const auto end = std::find(buf.begin(), buf.end(), uint8_t{0});
        draw_text(kTextX, kLineY0 + i * kUnitsPerCell,
                  std::string_view(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(end - buf.begin())));
    }
}

void term_close() {
    if (term.window == 0) return;
    const Window w = term.window;
    term = Terminal{};
    term_state = kTermWaiting;
    if (window_exists(w)) close_window(w);
}

Window term_window() { return isOpen() ? term.window : 0; }

std::string term_line(int n) {
    if (n < 0 || n >= kTermLines) return {};
    const LineBuffer& buf = term.lines[static_cast<size_t>(n)];
    const auto end = std::find(buf.begin(), buf.end(), uint8_t{0});
    return std::string(buf.begin(), end);
}

int term_current_line() { return term.line; }
int term_current_column() { return term.column; }

}  // namespace korvan
