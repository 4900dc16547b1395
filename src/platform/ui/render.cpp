// Composing the screen: the desktop, the menu bar, every shown window from
// the bottom up with its frame and controls, and an open pull-down on top.
#include <algorithm>
#include <cctype>
#include <chrono>

#include "platform/ui/backend.h"
#include "platform/ui/frames.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/readable.h"
#include "platform/ui/state.h"
#include "platform/ui/terminal_layout.h"

namespace korvan::ui {

namespace {

// Composes the whole picture anew into one static Screen and hands it to the back end only when it
// differs from the last one presented. refresh_screen does so at once, while refresh_screen_paced
// returns early when nothing was marked as changed and puts off a frame that comes too soon. Code
// that alters what is shown must therefore call screen_may_change, or the paced path will not
// notice. The text cursor belongs to the focused edit field of the topmost window and is hidden
// while a menu is open.
constexpr uint8_t kDesktopGlyph = 0xB0;  // light shade
constexpr uint8_t kDesktopAttr = 0x17;
constexpr uint8_t kCloseBox = 0xFE;
constexpr uint8_t kListCursor = 0x10;  // right-pointing triangle
constexpr uint8_t kRadioDot = 0x07;

Screen& screen() { return ui().frames.composed; }

struct Attrs {
    uint8_t text, entry, selected, frame_active, frame, disabled, hot;
};

// A hot letter stands out from the text around it: in the other brightness
// of the text's colour, or where the terminal would show that as the same
// colour (a dim one it has to brighten to be read), in another colour.
uint8_t hot_of(uint8_t text) {
    const uint8_t shown = readable_attribute(text);
    const uint8_t back = text & 0xF0;
    for (uint8_t hot : {static_cast<uint8_t>(text ^ 0x08), static_cast<uint8_t>(back | 0x0F),
                        static_cast<uint8_t>(back | 0x0E), static_cast<uint8_t>(back | 0x00)})
        if (readable_attribute(hot) != shown) return hot;
    return static_cast<uint8_t>(text ^ 0x08);
}

Attrs attrs_of(const ColorSet& c) {
    Attrs a{};
    a.text = attr_of(c.text, c.background);
    a.entry = attr_of(c.control_text, c.background);
    a.selected = attr_of(c.background, c.control_text);
    a.frame_active = attr_of(c.background, c.highlight);
    a.frame = a.text;
    bool mono = ui().mono || !backend().has_color();
    a.disabled = mono ? a.text : static_cast<uint8_t>((a.text & 0xF0) | 0x08);
    a.hot = hot_of(a.text);
    return a;
}

constexpr uint8_t kMark = '*';           // a marked entry of a `marks` list
constexpr char kColumnSeparator = '\t';  // a list entry's right-aligned column follows it

// Writes `text` clipped to `width` cells, padded with spaces.
void put_field(Screen& s, int col, int row, int width, std::string_view text, uint8_t attr,
               CodePage page = CodePage::Cp437) {
    for (int i = 0; i < width; ++i)
        s.put(col + i, row, i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : ' ', attr, page);
}

// A list entry: the text up to a tab on the left, cut where the text after
// the tab begins, which stands right-aligned in the field.
void put_entry(Screen& s, int col, int row, int width, std::string_view text, uint8_t attr, CodePage page) {
    const size_t tab = text.find(kColumnSeparator);
    if (tab == std::string_view::npos) {
        put_field(s, col, row, width, text, attr, page);
        return;
    }
    std::string_view right = text.substr(tab + 1);
    if (static_cast<int>(right.size()) > width) right = right.substr(0, static_cast<size_t>(width));
    const int right_width = static_cast<int>(right.size());
    // One blank at the least between a cut name and its column.
    put_field(s, col, row, std::max(0, width - right_width - 1), text.substr(0, tab), attr, page);
    if (width - right_width - 1 >= 0) s.put(col + width - right_width - 1, row, ' ', attr);
    put_field(s, col + width - right_width, row, right_width, right, attr);
}

void draw_label(Screen& s, int col, int row, int width, const Control& c, const Attrs& a, uint8_t attr) {
    put_field(s, col, row, width, c.text, attr);
    if (!c.hot || !c.enabled) return;
    for (size_t i = 0; i < c.text.size() && static_cast<int>(i) < width; ++i)
        if (std::tolower(static_cast<unsigned char>(c.text[i])) == c.hot) {
            // The hot colour is made for the plain text background, so a label drawn in any other
            // attribute, such as a focused button, keeps that attribute for its hot letter too.
            s.put(col + static_cast<int>(i), row, static_cast<uint8_t>(c.text[i]), attr == a.text ? a.hot : attr);
            break;
        }
}

void draw_control(Screen& s, const WindowRec& w, const Control& c, bool focused, const Attrs& a) {
    const ControlDef& sp = c.def;
    int col = w.client_col() + sp.col, row = w.client_row() + sp.row;
    uint8_t base = c.enabled ? a.text : a.disabled;
    switch (sp.kind) {
    case ControlKind::Text: {
        // A one-line text is shown as it stands, so that text the program
        // centred or aligned with spaces keeps its place; taller ones wrap.
        auto lines = sp.height == 1 ? std::vector<std::string>{c.text} : wrap_text(c.text, sp.width);
        for (int r = 0; r < sp.height; ++r)
            put_field(s, col, row + r, sp.width, r < static_cast<int>(lines.size()) ? lines[r] : "", base, c.page);
        break;
    }
    case ControlKind::Button: {
        uint8_t attr = focused ? a.selected : base;
        put_field(s, col, row, sp.width, "", attr);
        int inner = sp.width - 2;
        int len = std::min(static_cast<int>(c.text.size()), std::max(0, inner));
        int start = col + 1 + (inner - len) / 2;
        s.put(col, row, sp.is_default ? 0x11 : '[', attr);
        s.put(col + sp.width - 1, row, sp.is_default ? 0x10 : ']', attr);
        Control label = c;
        label.text = c.text.substr(0, static_cast<size_t>(len));
        draw_label(s, start, row, len, label, a, attr);
        break;
    }
    case ControlKind::Check:
    case ControlKind::Radio: {
        bool check = sp.kind == ControlKind::Check;
        uint8_t mark = c.checked ? (check ? 'X' : kRadioDot) : ' ';
        uint8_t attr = focused ? a.selected : base;
        s.put(col, row, check ? '[' : '(', attr);
        s.put(col + 1, row, mark, attr);
        s.put(col + 2, row, check ? ']' : ')', attr);
        if (sp.width > 3) {
            s.put(col + 3, row, ' ', base);
            draw_label(s, col + 4, row, sp.width - 4, c, a, base);
        }
        break;
    }
    case ControlKind::Edit: {
        std::string shown = sp.masked ? std::string(c.text.size(), '*') : c.text;
        int first = std::max(0, c.caret - sp.width + 1);
        uint8_t field = c.enabled ? a.selected : a.disabled;
        for (int i = 0; i < sp.width; ++i) {
            int k = first + i;
            bool in_sel = k >= c.sel_first && k < c.sel_last;
            uint8_t ch = k < static_cast<int>(shown.size()) ? static_cast<uint8_t>(shown[k]) : ' ';
            s.put(col + i, row, ch, in_sel ? a.entry : field, sp.masked ? CodePage::Cp437 : c.page);
        }
        if (focused) {
            s.cursor_col = col + c.caret - first;
            s.cursor_row = row;
        }
        break;
    }
    case ControlKind::List: {
        int n = static_cast<int>(c.entries.size());
        for (int r = 0; r < sp.height; ++r) {
            int k = c.top + r;
            uint8_t attr = k < n && c.entries[k].selected ? a.selected : (c.enabled ? a.entry : a.disabled);
            put_field(s, col, row + r, sp.width, "", attr);
            if (k >= n) continue;
            const ListEntry& e = c.entries[static_cast<size_t>(k)];
            s.put(col, row + r, focused && k == c.cursor ? kListCursor : ' ', attr);
            // A column after the text ends before the list's last cell, where
            // the scroll arrows stand.
            const bool columns = e.text.find(kColumnSeparator) != std::string::npos;
            put_entry(s, col + 1, row + r, sp.width - (columns ? 2 : 1), e.text, attr, c.page);
            if (sp.marks && e.selected && !e.text.empty() && e.text[0] == ' ') s.put(col + 1, row + r, kMark, attr);
        }
        if (c.top > 0) s.put(col + sp.width - 1, row, 0x18, a.entry);
        if (c.top + sp.height < n) s.put(col + sp.width - 1, row + sp.height - 1, 0x19, a.entry);
        break;
    }
    }
}

void draw_window(Screen& s, const WindowRec& w, bool active) {
    Attrs a = attrs_of(w.colors);
    s.fill(w.col, w.row, w.width, w.height, ' ', a.text);
    s.frame(w.col, w.row, w.width, w.height, active, active ? a.frame_active : a.frame);
    if (!w.title.empty()) {
        std::string t = " " + w.title + " ";
        int max = w.width - 8;
        if (static_cast<int>(t.size()) > max) t = t.substr(0, static_cast<size_t>(std::max(0, max)));
        s.put_text(w.col + (w.width - static_cast<int>(t.size())) / 2, w.row, t, active ? a.frame_active : a.frame);
    }
    if (w.kind == WindowKind::Dialog) {
        uint8_t fa = active ? a.frame_active : a.frame;
        s.put(w.col + 2, w.row, '[', fa);
        s.put(w.col + 3, w.row, kCloseBox, fa);
        s.put(w.col + 4, w.row, ']', fa);
        for (size_t i = 0; i < w.controls.size(); ++i) {
            const Control& c = w.controls[i];
            if (c.def.kind == ControlKind::List && c.suspended) continue;
            draw_control(s, w, c, active && static_cast<int>(i) == w.focus, a);
        }
        return;
    }
    for (int r = 0; r < w.client_height(); ++r)
        for (int c = 0; c < w.client_width(); ++c) {
            const Cell& cell = w.backing[static_cast<size_t>(r * w.client_width() + c)];
            s.put(w.client_col() + c, w.client_row() + r, cell.ch, cell.attr, cell.page);
        }
}

// What a dialog that declared no keys of its own takes, as every dialog
// does; and the keys of the open menu bar.
const std::vector<KeyHint>& dialog_keys() {
    static const std::vector<KeyHint> keys{{"Tab", "Next"}, {"Enter", "OK"}, {"Esc", "Cancel"}};
    return keys;
}
const std::vector<KeyHint>& menu_keys() {
    static const std::vector<KeyHint> keys{{"\x1B\x1A", "Menus"},
                                           {"\x18\x19", "Items"},
                                           {"Enter", "Choose"},
                                           {"Esc", "Close"}};
    return keys;
}

bool is_low_function_key(const std::string& key) {
    return key.size() == 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9';
}

// What Enter does in a dialog whose focus is on a button: it presses that
// button, whatever the window declared for its default one.
std::string focused_button(const WindowRec& rec) {
    if (rec.kind != WindowKind::Dialog || rec.focus < 0 || rec.focus >= static_cast<int>(rec.controls.size()))
        return {};
    const Control& c = rec.controls[static_cast<size_t>(rec.focus)];
    if (c.def.kind != ControlKind::Button || !c.enabled) return {};
    std::string label = c.text;
    while (!label.empty() && (label.back() == '.' || label.back() == ' ')) label.pop_back();
    const size_t first = label.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : label.substr(first);
}

// The keys that work now: those of the window in control, with F10 among
// its function keys when the menu bar can be opened from it and offers
// something.
std::vector<KeyHint> keys_in_control() {
    if (menu_active()) return menu_keys();
    Window top = topmost_window();
    const WindowRec* rec = top ? ui().windows.at(top).get() : nullptr;
    std::vector<KeyHint> keys;
    if (rec && rec->keys_declared) keys = rec->keys;
    else if (rec && rec->kind == WindowKind::Dialog) keys = dialog_keys();
    if (rec)
        if (const std::string button = focused_button(*rec); !button.empty())
            for (KeyHint& k : keys)
                if (k.key == "Enter") k.action = button;
    if (menu_bar_usable() && !topmost_modal() && !(rec && rec->takes_all_keys)) {
        auto at = std::find_if(keys.begin(), keys.end(), [](const KeyHint& k) { return !is_low_function_key(k.key); });
        keys.insert(at, KeyHint{"F10", "Menu"});
    }
    return keys;
}

// Key names stand out from what they do; a hint that does not fit whole is
// left off, never cut.
void compose_key_line(Screen& s) {
    const MenuColors& mc = ui().menu_colors;
    std::fill(s.key_line.begin(), s.key_line.end(), Cell{' ', mc.normal});
    const int cols = static_cast<int>(s.key_line.size());
    int col = 1;
    if (const std::string& note = ui().status_note; !note.empty()) {
        for (size_t i = 0; i < note.size() && col < cols; ++i)
            s.key_line[static_cast<size_t>(col++)] = Cell{static_cast<uint8_t>(note[i]), mc.normal};
        return;
    }
    for (const KeyHint& k : keys_in_control()) {
        const int width = static_cast<int>(k.key.size() + 1 + k.action.size());
        if (col + width > cols) break;
        for (char c : k.key) s.key_line[static_cast<size_t>(col++)] = Cell{static_cast<uint8_t>(c), mc.hot};
        ++col;
        for (char c : k.action) s.key_line[static_cast<size_t>(col++)] = Cell{static_cast<uint8_t>(c), mc.normal};
        col += 2;
    }
}

FrameState& frames() { return ui().frames; }

void compose(Screen& s) {
    if (const ScreenArea& a = ui().area; s.cols() != a.cols || s.rows() != a.rows) s = Screen(a.cols, a.rows);
    s.clear(kDesktopGlyph, kDesktopAttr);
    s.cursor_col = -1;
    if (menu_bar_installed()) draw_menu_bar(s);
    Window top = topmost_window();
    for (Window h : ui().z_order) {
        const WindowRec& w = *ui().windows.at(h);
        if (!w.shown) continue;
        if (h != top) {
            int keep_col = s.cursor_col, keep_row = s.cursor_row;
            draw_window(s, w, false);
            s.cursor_col = keep_col;
            s.cursor_row = keep_row;
        } else {
            s.cursor_col = -1;
            draw_window(s, w, true);
        }
    }
    if (menu_active()) {
        s.cursor_col = -1;
        draw_menu_popup(s);
    }
    compose_key_line(s);
}

void show_frame() {
    FrameState& f = frames();
    Screen& s = screen();
    compose(s);
    f.changed = false;
    f.composed_once = true;
    // The time is taken even when the picture turns out the same and is not presented, so pacing
    // limits composing as well as output.
    f.composed_ms = frame_clock_ms();
    f.owed = false;
    if (f.shown_valid && s == f.shown) return;
    f.shown = s;
    f.shown_valid = true;
    backend().present(s);
}

}  // namespace

// Ignores both the changed mark and the pacing, so it also catches changes that nobody reported.
void refresh_screen() { show_frame(); }

void refresh_screen_paced() {
    FrameState& f = frames();
    if (!f.changed) return;  // the same picture as the last frame
    if (f.composed_once) {
        const int64_t age = frame_clock_ms() - f.composed_ms;
        if (age < kFrameIntervalMs) {
            // The back end is told only the rest of the interval: if that were 40 ms and the last
            // frame 15 ms old, it would be 25. The changed mark stays set, so a later call still
            // draws the frame.
            if (!f.owed) backend().frame_due_in(kFrameIntervalMs - age);
            f.owed = true;
            return;
        }
    }
    show_frame();
}

bool frame_owed() { return frames().owed; }

void screen_may_change() { frames().changed = true; }

void forget_presented() {
    frames().shown_valid = false;
    // Without this mark the paced refresh would return before it got as far as comparing pictures.
    frames().changed = true;
}

// A new clock has its own origin: the first frame on it is not paced.
void set_frame_clock(FrameClock clock) {
    // An empty clock puts frame_clock_ms back on the steady clock.
    frames().clock = std::move(clock);
    frames().composed_once = false;
}

int64_t frame_clock_ms() {
    if (frames().clock) return frames().clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Gives the picture as last composed, without bringing it up to date. The reference is to the one
// shared screen, which the next frame overwrites.
const Screen& composed_screen() { return screen(); }

}  // namespace korvan::ui

namespace korvan {

void show_status_note(std::string_view text) {
    // The text is copied, and an empty one brings the key hints back. It appears with the next
    // refresh.
    ui::ui().status_note = std::string(text);
    ui::screen_may_change();
}

std::string key_line_text() {
    // The line is composed only as part of a frame, so reading it refreshes the whole screen and
    // may present it.
    ui::refresh_screen();
    return ui::composed_screen().key_line_text();
}

}  // namespace korvan
