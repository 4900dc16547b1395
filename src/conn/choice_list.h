// A list box that stands for one setting: its value table, the position the
// user last settled on, and the one rule by which every such list is read.
#pragma once

#include <span>

#include "platform/ui/toolkit.h"

namespace korvan {

// List position k stands for value table entry `first` + k. The table is a
// value list (ended by 0 or by the end of the span).
class ChoiceList {
public:
    ChoiceList(int control, std::span<const int> values) : control_(control), values_(values) {}

    // Replaces the list's entries with `texts` (nothing when the list could
    // not be filled), position 0 standing for table entry `first`, and
    // forgets the remembered position. False when lbox_add failed.
    bool fill(Window dialog, Slist texts, int first = 0);
    // Selects the entry of `value` (the first entry when the value is not
    // offered) and remembers it; the value that entry stands for, 0 when the
    // list holds no entry that maps into the table.
    int show(Window dialog, int value);
    // The user's choice: a list holding other than exactly one selection
    // gives up the remembered entry first; the first selection, else the
    // remembered entry, is remembered, selected again and mapped through
    // the table. 0 when nothing is selected and nothing remembered, or when
    // the position has no table entry.
    int read(Window dialog);

    int remembered() const { return remembered_; }
    int first() const { return first_; }

private:
    // The table entry of list position `position`, 0 outside the table.
    int value_at(int position) const;
    // List positions that have a table entry.
    int positions(Window dialog) const;

    int control_;
    std::span<const int> values_;
    int first_ = 0;
    int remembered_ = -1;
};

}  // namespace korvan
