// The window registry: stacking order, lookups, handler calls and the
// notices (activation, repaint) delivered at dispatch points.
#include "platform/ui/state.h"

#include <algorithm>

#include "platform/ui/backend.h"

namespace korvan {
// The one free variable of the toolkit: its error number, read and set as
// errno is, right after a call, by the program and its tests alike.
// reset_state clears it with the rest.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): errno-style, reset_state clears it
int xvterrno = 0;
}  // namespace korvan

namespace korvan::ui {

bool Control::focusable() const { return enabled && def.kind != ControlKind::Text; }

// The pointer leads into the controls vector and goes stale when controls are added or removed.
Control* WindowRec::control(int control_id) {
    for (auto& c : controls)
        if (c.def.id == control_id) return &c;
    return nullptr;
}

UiState& ui() {
    static UiState state;
    return state;
}

void reset_state() {
    UiState& s = ui();
    BackEndSlot kept = std::move(s.back_end);
    s = UiState{};
    s.back_end = std::move(kept);
    xvterrno = 0;
}

WindowRec* find_window(Window w) {
    screen_may_change();
    auto it = ui().windows.find(w);
    return it == ui().windows.end() ? nullptr : it->second.get();
}

Control* find_control(Window dialog, int control, WindowRec** owner) {
    WindowRec* rec = find_window(dialog);
    Control* c = rec && rec->kind == WindowKind::Dialog ? rec->control(control) : nullptr;
    if (!c) xvterrno = 3;
    // The owner is filled in even when the control is missing, so it can tell an unknown window
    // (null) from a window without that control.
    if (owner) *owner = rec;
    return c;
}

WindowRec& add_window(std::unique_ptr<WindowRec> rec) {
    UiState& s = ui();
    screen_may_change();
    rec->handle = s.next_handle++;
    Window h = rec->handle;
    // Taken before the unique_ptr is moved into the map; the record itself stays where it is on
    // the heap.
    WindowRec& ref = *rec;
    s.windows[h] = std::move(rec);
    s.z_order.push_back(h);
    return ref;
}

void destroy_window(Window w) {
    UiState& s = ui();
    auto it = s.windows.find(w);
    if (it == s.windows.end()) return;
    screen_may_change();
    // The record may be in the middle of its own handler: keep it alive
    // until that call returns (call_handler holds its own reference to the
    // handler, the record itself is not touched after the call).
    if (it->second->answer_out) *it->second->answer_out = it->second->answer.value_or(DLG_CANCEL);
    s.z_order.erase(std::remove(s.z_order.begin(), s.z_order.end(), w), s.z_order.end());
    s.windows.erase(it);
    if (s.active == w) s.active = 0;
    note_activation();
}

Window topmost_window() {
    const UiState& s = ui();
    // The stack is stored bottom first, so the search runs from the back. Entries of z_order must
    // exist in windows, because at() throws otherwise.
    for (auto it = s.z_order.rbegin(); it != s.z_order.rend(); ++it) {
        const WindowRec* rec = s.windows.at(*it).get();
        if (rec->shown) return *it;
    }
    return 0;
}

Window topmost_modal() {
    const UiState& s = ui();
    for (auto it = s.z_order.rbegin(); it != s.z_order.rend(); ++it) {
        const WindowRec* rec = s.windows.at(*it).get();
        // Unlike topmost_window(), this does not look at the shown flag.
        if (rec->kind == WindowKind::Dialog && rec->dialog_kind == kModal) return *it;
    }
    return 0;
}

void note_activation() {
    UiState& s = ui();
    Window top = topmost_window();
    if (top == s.active) return;
    if (s.active) s.notices.push_back({s.active, false});
    if (top) s.notices.push_back({top, true});
    // Updated when the notices are queued, not when they are delivered, so the next change is
    // compared with the newest state. If window 2 opens over active window 1, the queue gets 1
    // off, then 2 on, and active becomes 2.
    s.active = top;
}

void deliver_notices() {
    UiState& s = ui();
    while (!s.notices.empty()) {
        PendingNotice n = s.notices.front();
        // Removed before the call, because a handler may queue more notices; the loop delivers
        // those in the same pass.
        s.notices.pop_front();
        WindowRec* rec = find_window(n.window);
        // The window may have been destroyed after the notice was queued.
        if (!rec) continue;
        if (rec->kind == WindowKind::Dialog) {
            if (rec->initialised) call_handler(n.window, DLG_ACTIVATE, n.activated ? 1 : 0);
        } else if (s.app.event) {
            Event e;
            e.type = E_ACTIVATE;
            e.active = n.activated;
            s.app.event(n.window, e);
        }
    }
    // Repaints: each plain window marked invalid gets one E_UPDATE.
    std::vector<Window> dirty;
    // Handles are gathered first, so windows opened or closed during the updates cannot disturb
    // this walk over the map.
    for (auto& [h, rec] : s.windows)
        if (rec->kind == WindowKind::Plain && rec->invalid && rec->shown) dirty.push_back(h);
    for (Window w : dirty) update_window(w);
}

int call_handler(Window dialog, int code, long info) {
    WindowRec* rec = find_window(dialog);
    if (!rec || !rec->handler) return 0;
    DialogHandler handler = rec->handler;  // survives the dialog closing itself
    int keep = handler(dialog, code, info);
    if (!keep) {
        if (WindowRec* still = find_window(dialog)) {
            if (!still->answer) still->answer = code;
            destroy_window(dialog);
        }
    }
    return find_window(dialog) ? keep : 0;
}

namespace {
// The sixteen text-mode colours as red-green-blue, for mapping toolkit colours.
struct Rgb {
    int r, g, b;
};
constexpr Rgb kVga[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// Picks the palette entry with the smallest squared distance among the first limit entries; on a
// tie the lower index stays. Grey 0x808080 is 42 per channel from entry 7 and 43 from entry 8, so
// it becomes 7.
int nearest_vga(Color c, int limit) {
    int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < limit; ++i) {
        long dr = r - kVga[i].r, dg = g - kVga[i].g, db = b - kVga[i].b;
        long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

bool light(Color c) {
    int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    // A weighted brightness: the weights add up to 10, so 1280 corresponds to a grey of 128. Pure
    // green reaches 1530 and is light; pure red reaches 765 and is dark.
    return r * 3 + g * 6 + b >= 1280;
}
}  // namespace

uint8_t attr_of(Color fore, Color back) {
    if (ui().mono || !backend().has_color()) {
        bool light_back = light(back);
        bool light_fore = light(fore);
        // Two colours of like brightness would merge, so the background decides and the foreground
        // takes the opposite. The result is either 0x70 or 0x0F.
        if (light_back == light_fore) light_fore = !light_back;
        return static_cast<uint8_t>((light_back ? 0x70 : 0x00) | (light_fore ? 0x0F : 0x00));
    }
    // Backgrounds use the eight dim colours, as a text-mode adapter does
    // with blinking on; a light background takes its dim neighbour.
    int fg = nearest_vga(fore, 16);
    int bg = nearest_vga(back, 16);
    // Clears the intensity of the background: 14 becomes 6 and 15 becomes 7.
    if (bg >= 8) bg = bg == 15 ? 7 : bg - 8;
    // Flipping the intensity bit keeps the text visible: 7 on 7 becomes 15 on 7, attribute 0x7F.
    if (fg == bg) fg ^= 0x08;
    return static_cast<uint8_t>(bg << 4 | fg);
}

}  // namespace korvan::ui
