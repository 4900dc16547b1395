// List box controls: entries added from string lists, several selections,
// the cursor, suspended repainting.
#include <algorithm>

#include "platform/ui/dialogs.h"
#include "platform/ui/state.h"

namespace korvan {

using namespace ui;

namespace {

// Reads and changes the entries, selection and cursor of list controls. Each public function first
// finds its control through list_control and gives up with false, 0, -1 or an empty result when
// there is none. A control of another kind, a bad position or an invalid string list sets xvterrno
// to 3. Entries, cursor and top row are kept in the Control and positions count from 0, so code
// that removes entries must also keep cursor and top in range.
Control* list_control(Window dialog, int control) {
    Control* c = find_control(dialog, control);
    if (c && c->def.kind != ControlKind::List) {
        xvterrno = 3;
        return nullptr;
    }
    return c;
}

// Sets xvterrno itself, so callers only have to return. An empty list has no valid position.
bool valid_position(const Control& c, int position) {
    if (position >= 0 && position < static_cast<int>(c.entries.size())) return true;
    xvterrno = 3;
    return false;
}

// Both -1 and the entry count append. With 3 entries, positions -1 to 3 are accepted, and 1 puts
// the new entries before the second. The check precedes the change, so a refused call leaves the
// list untouched.
bool insert(Control& c, int position, std::vector<ListEntry> entries) {
    int n = static_cast<int>(c.entries.size());
    if (position < -1 || position > n) {
        xvterrno = 3;
        return false;
    }
    auto at = position < 0 ? c.entries.end() : c.entries.begin() + position;
    c.entries.insert(at, std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    return true;
}

}  // namespace

bool lbox_add(Window dialog, int control, int position, Slist list) {
    Control* c = list_control(dialog, control);
    if (!c) return false;
    if (!slist_valid(list)) {
        xvterrno = 3;
        return false;
    }
    // Collected in list order before anything is inserted, so the whole string list goes in as one
    // block or not at all.
    std::vector<ListEntry> entries;
    for (SlistElt e = slist_head(list); e; e = slist_next(list, e))
        entries.push_back(ListEntry{slist_node_string(list, e), slist_get(list, e), false});
    return insert(*c, position, std::move(entries));
}

bool lbox_add(Window dialog, int control, int position, std::string_view text) {
    Control* c = list_control(dialog, control);
    if (!c) return false;
    return insert(*c, position, {ListEntry{std::string(text), 0, false}});
}

int lbox_count_sel(Window dialog, int control) {
    Control* c = list_control(dialog, control);
    if (!c) return 0;
    return static_cast<int>(
        std::count_if(c->entries.begin(), c->entries.end(), [](const ListEntry& e) { return e.selected; }));
}

int lbox_count_all(Window dialog, int control) {
    Control* c = list_control(dialog, control);
    return c ? static_cast<int>(c->entries.size()) : 0;
}

int lbox_get_first_sel(Window dialog, int control) {
    Control* c = list_control(dialog, control);
    if (!c) return -1;
    for (size_t i = 0; i < c->entries.size(); ++i)
        if (c->entries[i].selected) return static_cast<int>(i);
    return -1;
}

// An empty result can also be a real entry whose text is empty.
std::string lbox_get_elt(Window dialog, int control, int position) {
    Control* c = list_control(dialog, control);
    if (!c || !valid_position(*c, position)) return {};
    return c->entries[static_cast<size_t>(position)].text;
}

Slist lbox_get_sel(Window dialog, int control) {
    Control* c = list_control(dialog, control);
    if (!c) return 0;
    // Created even when nothing is selected, so the caller then gets an empty list; 0 means there
    // was no such list control. The new list is handed over and not kept here.
    Slist list = slist_create();
    for (const auto& e : c->entries)
        if (e.selected) slist_add(list, e.text, e.value);
    return list;
}

std::vector<int> lbox_get_sel_index(Window dialog, int control) {
    std::vector<int> out;
    Control* c = list_control(dialog, control);
    if (!c) return out;
    for (size_t i = 0; i < c->entries.size(); ++i)
        if (c->entries[i].selected) out.push_back(static_cast<int>(i));
    return out;
}

bool lbox_set_sel(Window dialog, int control, int position, bool selected) {
    Control* c = list_control(dialog, control);
    if (!c || !valid_position(*c, position)) return false;
    // Without multi at most one entry may be selected, so the others are cleared first.
    // Deselecting touches only the given entry.
    if (selected && !c->def.multi)
        for (auto& e : c->entries) e.selected = false;
    c->entries[static_cast<size_t>(position)].selected = selected;
    if (selected) {
        c->cursor = position;
        // Scrolls just far enough to show the entry. With height 5 and top 0, position 7 gives top
        // 3, showing 3 to 7; with top 10, position 4 gives top 4.
        c->top = std::max(0, std::min(c->top, position));
        if (position >= c->top + c->def.height) c->top = position - c->def.height + 1;
    }
    return true;
}

int lbox_get_cursor(Window dialog, int control) {
    Control* c = list_control(dialog, control);
    // The cursor field stays 0 in an empty list, so emptiness is tested to keep 0 from looking
    // like a real entry.
    if (!c || c->entries.empty()) return -1;
    return c->cursor;
}

bool lbox_set_cursor(Window dialog, int control, int position) {
    Control* c = list_control(dialog, control);
    if (!c) return false;
    const int last = static_cast<int>(c->entries.size()) - 1;
    // Out-of-range positions are clamped, not refused: with 10 entries, 50 becomes 9. The inner
    // max keeps the upper bound at 0 for an empty list, where last is -1.
    c->cursor = std::clamp(position, 0, std::max(0, last));
    scroll_to_cursor(*c);
    return true;
}

bool lbox_clear(Window dialog, int control) {
    Control* c = list_control(dialog, control);
    if (!c) return false;
    c->entries.clear();
    // Reset together with the entries, because the old values would point past the end of the
    // emptied list.
    c->cursor = c->top = 0;
    return true;
}

bool lbox_suspend(Window dialog, int control) {
    Control* c = list_control(dialog, control);
    if (!c) return false;
    c->suspended = true;
    return true;
}

bool lbox_resume(Window dialog, int control) {
    Control* c = list_control(dialog, control);
    if (!c) return false;
    c->suspended = false;
    // Brings the cursor back into range in case the entries changed while the list was suspended;
    // an empty list gives 0.
    c->cursor = std::clamp(c->cursor, 0, std::max(0, static_cast<int>(c->entries.size()) - 1));
    return true;
}

}  // namespace korvan
