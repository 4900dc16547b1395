// The headless back end and its test interface: scripted input, the last
// composed screen, and the recorded message boxes.
#include "platform/ui/headless.h"

#include <deque>

#include "platform/ui/backend.h"
#include "platform/ui/frames.h"
#include "platform/ui/state.h"
#include "platform/ui/toolkit.h"

namespace korvan::ui {

namespace {

// Stands in for a terminal: input comes from a scripted queue, and the last screen, beeps and
// recorded messages are kept for a test to read. The feed functions append events, the event loops
// take them out through wait_input, and present stores what was composed. The running back end of
// the whole toolkit is also held here: backend() creates a headless one when there is none, while
// hb() replaces one of another kind. A test that calls reset starts with an empty script and fresh
// records.
class HeadlessBackend final : public Backend {
public:
    // The timeout is ignored, as waiting could not bring more input. An empty script returns
    // nothing at once, and the loops, seeing scripted(), then cancel the modal dialog or end the
    // application.
    std::optional<InputEvent> wait_input(int) override {
        if (script.empty()) return std::nullopt;
        InputEvent e = script.front();
        script.pop_front();
        return e;
    }
    void present(const Screen& s) override {
        screen = s;
        ++presents;
    }
    void beep() override { ++beeps; }
    bool has_color() const override { return color; }
    bool scripted() const override { return true; }

    std::deque<InputEvent> script;
    Screen screen;
    int beeps = 0;
    long presents = 0;
    bool color = true;
    int dry_cancels = 0;
    std::vector<std::string> errors, notes, help;
};

// Returns the owning pointer by reference, so assigning to it replaces and destroys the previous
// back end.
std::unique_ptr<Backend>& slot() { return ui().back_end.running; }

// Null both when no back end is installed and when the installed one is of another kind.
HeadlessBackend* headless_backend() { return dynamic_cast<HeadlessBackend*>(slot().get()); }

HeadlessBackend& hb() {
    if (!headless_backend()) install_backend(std::make_unique<HeadlessBackend>());
    return *headless_backend();
}

}  // namespace

Backend& backend() {
    // Fills the slot directly, not through install_backend, so backend_running() stays false for a
    // back end created on demand.
    if (!slot()) slot() = std::make_unique<HeadlessBackend>();
    return *slot();
}

void install_backend(std::unique_ptr<Backend> b) {
    // Has to be read before the move below, which leaves `b` null. Installing null removes the
    // back end and marks it as not started.
    ui().back_end.started = b != nullptr;
    slot() = std::move(b);
    forget_presented();
}

bool backend_running() { return ui().back_end.started; }

bool headless_active() { return headless_backend() != nullptr; }

// Recording only happens while headless; the terminal back end shows these.
void headless_record_error(std::string_view text) {
    if (auto* h = headless_backend()) h->errors.emplace_back(text);
}
void headless_record_note(std::string_view text) {
    if (auto* h = headless_backend()) h->notes.emplace_back(text);
}
void headless_record_help(std::string_view title) {
    if (auto* h = headless_backend()) h->help.emplace_back(title);
}
void headless_count_dry_cancel() {
    if (auto* h = headless_backend()) ++h->dry_cancels;
}

}  // namespace korvan::ui

namespace korvan::headless {

using ui::hb;
using ui::InputEvent;

void set_echo(bool e) { ui::ui().echo = e; }
bool echo() { return ui::ui().echo; }

void reset() {
    // The new back end brings empty queues and zero counters; the final refresh gives it a screen
    // before the test looks.
    ui::install_backend(std::make_unique<ui::HeadlessBackend>());
    ui::reset_state();
    ui::refresh_screen();
}

void feed_key(int key, bool shift, bool control) {
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.key = key;
    e.shift = shift;
    e.control = control;
    hb().script.push_back(e);
}

void feed_text(std::string_view text) {
    // Bytes 1 to 26 are sent as control keys, so byte 12 arrives as the Ctrl+L that handle_key
    // looks for. Tab (9) and carriage return (13) carry the control flag as well. The unsigned
    // type keeps bytes above 127 from becoming negative keys.
    for (unsigned char c : text) feed_key(c, false, c >= 1 && c <= 26);
}

void feed_click(int col, int row, bool double_click) {
    InputEvent e;
    e.kind = InputEvent::Kind::Click;
    e.col = col;
    e.row = row;
    e.double_click = double_click;
    hb().script.push_back(e);
}

void feed_wheel(int col, int row, int delta) {
    InputEvent e;
    e.kind = InputEvent::Kind::Wheel;
    e.col = col;
    e.row = row;
    // Only the sign counts later: handle_wheel turns any nonzero delta into a single notch and
    // ignores 0.
    e.delta = delta;
    hb().script.push_back(e);
}

void feed_resize(int width, int height) {
    InputEvent e;
    e.kind = InputEvent::Kind::Resize;
    e.width = width;
    e.height = height;
    // Like all fed input, the resize takes effect only when an event loop or flush_events takes it
    // from the script.
    hb().script.push_back(e);
}

void feed_quit() {
    InputEvent e;
    e.kind = InputEvent::Kind::Quit;
    hb().script.push_back(e);
}

size_t pending() { return hb().script.size(); }

std::string row(int n) {
    // Refreshing first makes the result reflect the current state, even if no event loop has run
    // since the last change.
    ui::refresh_screen();
    return hb().screen.row_text(n);
}

uint8_t char_at(int col, int r) {
    ui::refresh_screen();
    return hb().screen.at(col, r).ch;
}

uint8_t attr_at(int col, int r) {
    ui::refresh_screen();
    return hb().screen.at(col, r).attr;
}

int find_in_row(int n, std::string_view text) {
    auto pos = row(n).find(text);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int find_row(std::string_view text) {
    // Finds the topmost match; each row is refreshed and read through find_in_row.
    for (int r = 0; r < hb().screen.rows(); ++r)
        if (find_in_row(r, text) >= 0) return r;
    return -1;
}

long presents() { return hb().presents; }
// Reads the stored screen without a refresh, so a test can see what was really shown while paced
// frames are being skipped.
std::string presented_row(int n) { return hb().screen.row_text(n); }

const std::vector<std::string>& errors() { return hb().errors; }
const std::vector<std::string>& notes() { return hb().notes; }
int beeps() { return hb().beeps; }
int dry_cancels() { return hb().dry_cancels; }
const std::vector<std::string>& help_shown() { return hb().help; }
void set_color(bool has_color) { hb().color = has_color; }

}  // namespace korvan::headless
