// String lists: numbered lists of (text, value) entries kept by the
// toolkit, reached through handles; stale handles are refused.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/ui/state.h"

namespace korvan {

namespace {

using Node = ui::SlistNode;

ui::SlistStore& all() { return ui::ui().lists; }

// The pointer stays good while other lists are created or disposed, since map nodes do not move;
// disposing this list ends it.
std::list<Node>* find(Slist list) {
    auto it = all().lists.find(list);
    if (it == all().lists.end()) {
        xvterrno = 3;
        return nullptr;
    }
    return &it->second;
}

// Where element `elt` of `list` stands; nowhere (xvterrno 3) when the
// list or the element is unknown.
struct Position {
    // A null list marks a failed lookup; node has no meaning then and must not be used.
    std::list<Node>* list = nullptr;
    std::list<Node>::iterator node;
    explicit operator bool() const { return list != nullptr; }
};

// Searches from the front, so each call that takes an element costs time in proportion to its
// place in the list.
Position locate(Slist list, SlistElt elt) {
    Position p;
    std::list<Node>* l = find(list);
    if (!l) return p;
    auto it = std::find_if(l->begin(), l->end(), [elt](const Node& n) { return n.id == elt; });
    if (it == l->end()) {
        xvterrno = 3;
        return p;
    }
    p.list = l;
    p.node = it;
    return p;
}

int compare(std::string_view a, std::string_view b, bool ignore_case) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Going through unsigned char keeps bytes from 0x80 up above ASCII and within the range
        // tolower accepts.
        int x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (ignore_case) {
            x = std::tolower(x);
            y = std::tolower(y);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text is the start of the other, the shorter sorts first: "ab" comes before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// Counting starts at 1, which leaves 0 free to mean failure. The bare index expression is what
// creates the empty list.
Slist slist_create() {
    Slist h = all().next_list++;
    all().lists[h];
    return h;
}

// Answers 0 for an empty list and for an unknown one; only the unknown one sets xvterrno.
SlistElt slist_head(Slist list) {
    auto* l = find(list);
    return l && !l->empty() ? l->front().id : 0;
}

// The end of the list answers 0 without touching xvterrno. The element must still be in the list,
// so a caller removing entries as it walks has to fetch the next id first.
SlistElt slist_next(Slist list, SlistElt elt) {
    Position p = locate(list, elt);
    if (!p) return 0;
    auto next = std::next(p.node);
    return next == p.list->end() ? 0 : next->id;
}

bool slist_add(Slist list, std::string_view text, long value) {
    auto* l = find(list);
    if (!l) return false;
    l->push_back(Node{all().next_elt++, std::string(text), value});
    return true;
}

bool slist_add_sorted(Slist list, std::string_view text, long value, bool ignore_case) {
    auto* l = find(list);
    if (!l) return false;
    // Stops at the first greater text, so equal texts keep the order they were added in. The list
    // must already be sorted by the same case rule for the result to be sorted.
    auto at = std::find_if(l->begin(), l->end(), [&](const Node& n) { return compare(n.text, text, ignore_case) > 0; });
    l->insert(at, Node{all().next_elt++, std::string(text), value});
    return true;
}

std::string slist_node_string(Slist list, SlistElt elt) {
    Position p = locate(list, elt);
    return p ? p.node->text : std::string();
}

// A stored value of 0 looks the same as a failure, and success does not clear an earlier xvterrno.
long slist_get(Slist list, SlistElt elt) {
    Position p = locate(list, elt);
    return p ? p.node->value : 0;
}

bool slist_remove(Slist list, SlistElt elt) {
    Position p = locate(list, elt);
    if (!p) return false;
    p.list->erase(p.node);
    return true;
}

// An unknown handle is ignored and, unlike in the other calls, leaves xvterrno alone.
void slist_dispose(Slist list) {
    if (list) all().lists.erase(list);
}

bool slist_valid(Slist list) { return all().lists.count(list) != 0; }

int slist_count(Slist list) {
    auto* l = find(list);
    return l ? static_cast<int>(l->size()) : 0;
}

// Both ends are included, and each entry's value is its string id: 10 to 12 gives three entries
// valued 10, 11 and 12. One missing string discards the whole list.
Slist load_string_list(int first, int last) {
    if (first > last) {
        xvterrno = 3;
        return 0;
    }
    Slist list = slist_create();
    for (int id = first; id <= last; ++id) {
        auto text = load_string(id);
        if (!text) {
            slist_dispose(list);
            xvterrno = 2;
            return 0;
        }
        slist_add(list, *text, id);
    }
    return list;
}

}  // namespace korvan
