// The single-choice rule for list boxes that stand for one setting.
#include "conn/choice_list.h"

#include <algorithm>
#include <vector>

#include "resources/helpers.h"

namespace korvan {

// Ties list box rows to entries of a value table. fill() sets which entry row 0 stands for, show()
// selects a value's row and remembers it, and read() falls back on that row when the selection is
// unclear. All go through this mapping, where 0 means no entry, so 0 cannot be an offered value.
int ChoiceList::value_at(int position) const {
    if (position < 0) return 0;
    const size_t entry = static_cast<size_t>(first_) + static_cast<size_t>(position);
    if (first_ < 0 || entry >= values_.size()) return 0;
    // A 0 ends the table: nothing after it belongs to it.
    for (size_t i = 0; i <= entry; ++i)
        if (values_[i] == 0) return 0;
    return values_[entry];
}

int ChoiceList::positions(Window dialog) const {
    const int entries = lbox_count_all(dialog, control_);
    int n = 0;
    while (n < entries && value_at(n) != 0) ++n;
    return n;
}

bool ChoiceList::fill(Window dialog, Slist texts, int first) {
    lbox_clear(dialog, control_);
    first_ = first;
    remembered_ = -1;
    return texts != 0 && lbox_add(dialog, control_, -1, texts);
}

int ChoiceList::show(Window dialog, int value) {
    const int n = positions(dialog);
    if (n == 0) {
        remembered_ = -1;
        return 0;
    }
    // With the table 8, 7, 6, 5 and first_ 2, value 8 gives 0 - 2 = -2 and is clamped to row 0,
    // which stands for 6. The bounds need n above 0, hence the early return.
    const int position = std::clamp(value_index(values_, value) - first_, 0, n - 1);
    remembered_ = position;
    lbox_set_sel(dialog, control_, position, true);
    return value_at(position);
}

int ChoiceList::read(Window dialog) {
    if (lbox_count_sel(dialog, control_) != 1 && remembered_ >= 0) lbox_set_sel(dialog, control_, remembered_, false);
    const std::vector<int> selected = lbox_get_sel_index(dialog, control_);
    const int position = selected.empty() ? remembered_ : selected.front();
    const int value = value_at(position);
    if (value == 0) return 0;
    remembered_ = position;
    lbox_set_sel(dialog, control_, position, true);
    return value;
}

}  // namespace korvan
