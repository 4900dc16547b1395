// The menu bar: the installed tree, enabling and check marks, hot keys,
// and the keyboard and mouse while the bar is open. A chosen item goes to
// the application as E_COMMAND.
#include <algorithm>
#include <cctype>

#include "platform/ui/backend.h"
#include "platform/ui/layout.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/state.h"

namespace korvan::ui {

namespace {

// Keeps the one menu state shared by the keyboard, mouse, drawing and application calls: the tree,
// the open entry's index and the selected item, where -1 means none. Keys and clicks move those
// indexes, and a successful choice goes through choose() or choose_menu_item() to command(), which
// closes the bar before calling the application. Installing a tree closes the bar too, but leaves
// the entry index as it was, so that index counts only while the bar is active.
MenuState& ms() { return ui().menu; }

// Depth first, so the first match in tree order wins when an id occurs twice. The pointer leads
// into the installed tree and dies when set_menu_bar() replaces it.
MenuItem* find_in(std::vector<MenuItem>& items, int id) {
    for (auto& i : items) {
        if (!i.separator && i.id == id) return &i;
        if (MenuItem* sub = find_in(i.items, id)) return sub;
    }
    return nullptr;
}

// Column of each bar entry: two cells in, entries separated by two spaces.
std::vector<int> entry_columns() {
    std::vector<int> cols;
    // A column is where an entry's highlight starts; its text follows one cell later. "&File" at 1
    // shows four letters, so the next entry starts at 1 + 4 + 2 = 7, or at 9 when room for
    // parentheses is kept.
    int col = 1;
    for (const auto& e : ms().bar) {
        cols.push_back(col);
        col += static_cast<int>(split_hot_letter(e.text).first.size()) + 2 + (ui().menu_colors.parentheses ? 2 : 0);
    }
    return cols;
}

// The 4 extra cells are the check mark, a blank, and two after the text, which the parentheses of
// a disabled item may take; the last 2 are the frame. A longest text of 12 gives 16, then 18.
int popup_width(const MenuItem& entry) {
    int w = 10;
    for (const auto& i : entry.items) w = std::max(w, static_cast<int>(split_hot_letter(i.text).first.size()) + 4);
    return w + 2;
}

bool selectable(const MenuItem& i) { return !i.separator && i.enabled; }

void step_item(int step) {
    auto& items = ms().bar[static_cast<size_t>(ms().entry)].items;
    int n = static_cast<int>(items.size());
    for (int k = 1; k <= n; ++k) {
        // The second "+ n" is needed because % keeps the sign: from item 0 of 5, a step of -1
        // gives -1, then 4. From -1, a step of 1 starts at item 0. When nothing is selectable the
        // selection stays as it was.
        int i = ((ms().item + step * k) % n + n) % n;
        if (selectable(items[static_cast<size_t>(i)])) {
            ms().item = i;
            return;
        }
    }
}

// The index must be within the bar. A disabled entry opens as well; choose() is what refuses its
// items.
void open_entry(int index) {
    ms().entry = index;
    ms().item = -1;
    auto& e = ms().bar[static_cast<size_t>(index)];
    if (!e.items.empty()) step_item(1);
}

void command(int id) {
    // Closed first, so that the application may open windows or install another bar from its
    // handler. The id is passed by value for the same reason: references into the tree may be dead
    // after the call, so callers return at once.
    menu_close();
    if (!ui().app.event) return;
    Event e;
    e.type = E_COMMAND;
    e.command = id;
    ui().app.event(0, e);
}

// Chooses a bar entry (without a pull-down) or an item.
void choose(const MenuItem& entry, const MenuItem* item) {
    // A refusal beeps and leaves the bar open. A clicked separator ends here too, since
    // selectable() rejects it.
    if (!entry.enabled || (item && !selectable(*item))) {
        backend().beep();
        return;
    }
    command(item ? item->id : entry.id);
}

void choose_current() {
    const MenuItem& e = ms().bar[static_cast<size_t>(ms().entry)];
    if (e.items.empty()) choose(e, nullptr);
    else if (ms().item >= 0) choose(e, &e.items[static_cast<size_t>(ms().item)]);
}

}  // namespace

bool menu_bar_installed() { return ms().installed && !ms().bar.empty(); }
bool menu_active() { return ms().active; }
bool menu_bar_usable() {
    return menu_bar_installed() &&
           std::any_of(ms().bar.begin(), ms().bar.end(), [](const MenuItem& e) { return e.enabled; });
}

void menu_open(int index) {
    if (!menu_bar_installed()) return;
    // A negative index asks for the first enabled entry, or entry 0 if all are disabled. Other
    // values are used unchecked.
    if (index < 0) {
        index = 0;
        for (size_t i = 0; i < ms().bar.size(); ++i)
            if (ms().bar[i].enabled) {
                index = static_cast<int>(i);
                break;
            }
    }
    ms().active = true;
    open_entry(index);
}

void menu_close() {
    ms().active = false;
    ms().item = -1;
}

// Needs a bar with at least one entry, because the open entry is looked up before the key is
// examined.
void menu_key(int key) {
    int n = static_cast<int>(ms().bar.size());
    MenuItem& e = ms().bar[static_cast<size_t>(ms().entry)];
    switch (key) {
    case K_ESC:
    case K_F10: menu_close(); return;
    case K_LEFT: open_entry((ms().entry + n - 1) % n); return;
    case K_RIGHT: open_entry((ms().entry + 1) % n); return;
    case K_UP:
        if (!e.items.empty()) step_item(-1);
        return;
    case K_DOWN:
        if (!e.items.empty()) step_item(1);
        return;
    case K_ENTER: choose_current(); return;
    default: break;
    }
    // A letter chooses the item (or bar entry) with that hot letter.
    int letter = key >= K_ALT_A && key <= K_ALT_Z ? 'a' + key - K_ALT_A : (key < 128 ? std::tolower(key) : 0);
    // 0 is also the hot letter of a text that has none, so going on with it would match such an
    // entry.
    if (!letter) return;
    // Items of the open pull-down come before bar entries with the same letter. A disabled item
    // still uses up the key, with a beep.
    if (!e.items.empty()) {
        for (auto& i : e.items)
            if (!i.separator && split_hot_letter(i.text).second == letter) {
                choose(e, &i);
                return;
            }
    }
    for (int k = 0; k < n; ++k)
        if (split_hot_letter(ms().bar[static_cast<size_t>(k)].text).second == letter) {
            open_entry(k);
            if (ms().bar[static_cast<size_t>(k)].items.empty()) choose_current();
            return;
        }
}

void menu_click(int col, int row) {
    auto cols = entry_columns();
    if (row == 0) {
        for (size_t k = 0; k < cols.size(); ++k) {
            int w = static_cast<int>(split_hot_letter(ms().bar[k].text).first.size()) + 2;
            if (col >= cols[k] && col < cols[k] + w) {
                ms().active = true;
                open_entry(static_cast<int>(k));
                if (ms().bar[k].items.empty()) choose_current();
                return;
            }
        }
        menu_close();
        return;
    }
    // While the bar is closed the entry index may belong to an earlier tree, so it must not be
    // used below.
    if (!ms().active) return;
    const MenuItem& e = ms().bar[static_cast<size_t>(ms().entry)];
    int left = cols[static_cast<size_t>(ms().entry)], width = popup_width(e);
    // Row 1 is the pull-down's top frame, so the first item is on row 2: a click on row 4 means
    // item 2.
    int index = row - 2;
    if (col > left && col < left + width - 1 && index >= 0 && index < static_cast<int>(e.items.size())) {
        choose(e, &e.items[static_cast<size_t>(index)]);
        return;
    }
    menu_close();
}

// Looks only at the direct items of the pull-downs, not at bar entries or deeper levels. The first
// item with the id decides, even if it is disabled.
bool choose_menu_item(int id) {
    if (!menu_bar_installed()) return false;
    for (MenuItem& e : ms().bar)
        for (MenuItem& i : e.items)
            if (!i.separator && i.id == id) {
                if (!e.enabled || !i.enabled) {
                    backend().beep();
                    return false;
                }
                command(id);
                return true;
            }
    backend().beep();
    return false;
}

bool menu_accelerator(int key) {
    // parse_key_name() gives 0 for an unknown name, so 0 must never match an item's key.
    if (!menu_bar_installed() || key == 0) return false;
    // Accelerators of the whole bar are tried before Alt+letter, so they win a clash. A disabled
    // match beeps and still returns true, which tells the caller the key was used.
    for (size_t k = 0; k < ms().bar.size(); ++k) {
        MenuItem& e = ms().bar[k];
        for (auto& i : e.items)
            if (!i.separator && i.key == key) {
                choose(e, &i);
                return true;
            }
        if (e.key == key) {
            choose(e, nullptr);
            return true;
        }
    }
    if (key >= K_ALT_A && key <= K_ALT_Z) {
        char letter = static_cast<char>('a' + key - K_ALT_A);
        for (size_t k = 0; k < ms().bar.size(); ++k)
            if (split_hot_letter(ms().bar[k].text).second == letter) {
                if (!ms().bar[k].enabled) {
                    backend().beep();
                    return true;
                }
                ms().active = true;
                open_entry(static_cast<int>(k));
                if (ms().bar[k].items.empty()) choose_current();
                return true;
            }
    }
    return false;
}

namespace {
// The selected entry's colours; where they differ from the others only in
// brightness (light on dark, the selected one brighter), the entry is shown
// in reverse, so that the selection cannot be missed.
uint8_t selected_colors(const MenuColors& mc) {
    // The mask drops both brightness bits. Normal 0x17 and selected 0x1F both leave 0x17, so the
    // result is the reverse of normal, 0x71.
    if ((mc.selected & 0x77) != (mc.normal & 0x77)) return mc.selected;
    return static_cast<uint8_t>(((mc.normal & 0x07) << 4) | ((mc.normal >> 4) & 0x07));
}

void draw_entry_text(Screen& s, int col, int row, const MenuItem& i, bool selected) {
    const MenuColors& mc = ui().menu_colors;
    auto [shown, hot] = split_hot_letter(i.text);
    bool parens = mc.parentheses && !i.enabled;
    // Disabled wins over selected, so a disabled bar entry keeps its own colour even when it is
    // open.
    uint8_t attr = !i.enabled ? mc.disabled : selected ? selected_colors(mc) : mc.normal;
    uint8_t hot_attr = selected ? mc.selected_hot : mc.hot;
    std::string text = parens ? "(" + shown + ")" : shown;
    s.put_text(col, row, text, attr);
    if (!i.enabled || !hot) return;
    for (size_t k = 0; k < shown.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(shown[k])) == hot) {
            s.put(col + static_cast<int>(k) + (parens ? 1 : 0), row, static_cast<uint8_t>(shown[k]), hot_attr);
            break;
        }
}
}  // namespace

void draw_menu_bar(Screen& s) {
    const MenuColors& mc = ui().menu_colors;
    s.fill(0, 0, s.cols(), 1, ' ', mc.normal);
    auto cols = entry_columns();
    for (size_t k = 0; k < ms().bar.size(); ++k) {
        bool sel = ms().active && static_cast<int>(k) == ms().entry;
        if (sel)
            s.fill(cols[k], 0, static_cast<int>(split_hot_letter(ms().bar[k].text).first.size()) + 2, 1, ' ',
                   selected_colors(mc));
        draw_entry_text(s, cols[k] + 1, 0, ms().bar[k], sel);
    }
}

// Call it only while the bar is active, as the entry index is used unchecked.
void draw_menu_popup(Screen& s) {
    const MenuItem& e = ms().bar[static_cast<size_t>(ms().entry)];
    if (e.items.empty()) return;
    const MenuColors& mc = ui().menu_colors;
    int left = entry_columns()[static_cast<size_t>(ms().entry)];
    int width = popup_width(e), height = static_cast<int>(e.items.size()) + 2;
    // Moves the box left until it fits: on 80 columns, a box 18 wide at 70 goes to 62.
    if (left + width > s.cols()) left = s.cols() - width;
    s.fill(left, 1, width, height, ' ', mc.normal);
    s.frame(left, 1, width, height, false, mc.normal);
    for (size_t k = 0; k < e.items.size(); ++k) {
        const MenuItem& i = e.items[k];
        int row = 2 + static_cast<int>(k);
        if (i.separator) {
            s.fill(left + 1, row, width - 2, 1, 0xC4, mc.normal);
            // These two cells replace the frame's sides, so they must be drawn after frame().
            s.put(left, row, 0xC3, mc.normal);
            s.put(left + width - 1, row, 0xB4, mc.normal);
            continue;
        }
        bool sel = static_cast<int>(k) == ms().item;
        if (sel) s.fill(left + 1, row, width - 2, 1, ' ', selected_colors(mc));
        // Drawn after the highlight, which would otherwise wipe the mark out.
        if (i.checked) s.put(left + 1, row, 0xFB, sel ? selected_colors(mc) : mc.normal);  // check mark
        draw_entry_text(s, left + 3, row, i, sel);
    }
}

}  // namespace korvan::ui

namespace korvan {

using namespace ui;

// The caller gets a copy; changes to it show only once it is passed to set_menu_bar().
std::unique_ptr<MenuTree> get_menu_bar() {
    if (!ms().installed) {
        xvterrno = 2;
        return nullptr;
    }
    return std::make_unique<MenuTree>(ms().bar);
}

void set_menu_bar(const MenuTree& tree) {
    screen_may_change();
    ms().bar = tree;
    // An empty tree removes the bar.
    ms().installed = !tree.empty();
    menu_close();
}

void free_menu_tree(std::unique_ptr<MenuTree> tree) { tree.reset(); }

bool load_menu_bar(int id) {
    std::string error;
    auto tree = find_menu(id, error);
    // On failure the bar already installed stays in place.
    if (!tree) {
        xvterrno = 2;
        return false;
    }
    set_menu_bar(*tree);
    return true;
}

bool check_menu_item(int id, bool checked) {
    MenuItem* i = find_in(ms().bar, id);
    if (!i) {
        xvterrno = 3;
        return false;
    }
    // The flag can be set on a bar entry as well, but only pull-down items draw a mark.
    i->checked = checked;
    screen_may_change();
    return true;
}

bool enable_menu_item(int id, bool enabled) {
    MenuItem* i = find_in(ms().bar, id);
    if (!i) {
        xvterrno = 3;
        return false;
    }
    // Disabling a bar entry blocks its whole pull-down, while the items keep their own flags for
    // when it is enabled again.
    i->enabled = enabled;
    screen_may_change();
    return true;
}

bool choose_menu_command(int id) { return choose_menu_item(id); }

std::optional<MenuItem> find_menu_item(int id) {
    MenuItem* i = find_in(ms().bar, id);
    if (!i) return std::nullopt;
    return *i;
}

}  // namespace korvan
