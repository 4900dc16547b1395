// The format dialog: each list is rebuilt from its side's offer in format
// table order, narrowed by the side chosen first, and sorted by name; the
// choice lives in a working copy of the settings until OK.
#include "options/format_lists.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "diag/reports.h"
#include "options/option_dialogs.h"
#include "resources/colors.h"
#include "resources/helpers.h"
#include "resources/strings.h"
#include "xfer/formats.h"

namespace korvan {

namespace {

// What tells the two lists apart.
struct Side {
    int list, name;
    int16_t Settings::*format;
    int16_t Settings::*all_formats;
    const char* list_name;
};
constexpr Side kLeft{kFmtLeftList, kFmtLeftName, &Settings::left_format, &Settings::left_all_formats, "Left Format"};
constexpr Side kRight{kFmtRightList, kFmtRightName, &Settings::right_format, &Settings::right_all_formats,
                      "Right Format"};

// A toolkit string list that is disposed of with its owner.
class OwnedSlist {
public:
    OwnedSlist() = default;
    OwnedSlist(const OwnedSlist&) = delete;
    OwnedSlist& operator=(const OwnedSlist&) = delete;
    ~OwnedSlist() { reset(0); }
    void reset(Slist list) {
        if (list_ != 0) slist_dispose(list_);
        list_ = list;
    }
    Slist get() const { return list_; }

private:
    Slist list_ = 0;
};

// The open dialog: its handle, the working copy, and per side the sorted
// names behind the list box (the format id as each entry's value) and the
// remembered position (-1 none). The dialog is modal: one at a time.
struct Working {
    Window handle = 0;
    RightSide right = RightSide::Macintosh;
    Settings copy{};
    OwnedSlist names[2];
    int remembered[2] = {-1, -1};
};

// The format dialog's state: the open dialog (none while it is closed) and
// the mark the file panes read before a transfer.
struct FormatDialogState {
    std::unique_ptr<Working> open;
    uint16_t pending = 0;
    void reset() { *this = FormatDialogState{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
FormatDialogState formatDialog;

int index_of(const Side& side) { return side.list == kFmtLeftList ? 0 : 1; }

OfferList offer_of(const Settings& s, const Side& side, RightSide right) {
    if (s.*side.all_formats != 0) return OfferList::Complete;
    if (side.list == kFmtLeftList) return OfferList::Pc;
    switch (right) {
    case RightSide::Pc: return OfferList::Pc;
    case RightSide::MacintoshS7: return OfferList::MacintoshS7;
    case RightSide::Macintosh: break;
    }
    return OfferList::Macintosh;
}

// The format of list position `position`; 0 for a position the names do not
// reach, so a list box and its names out of step never yield a stray id.
uint16_t format_at(Slist names, int position) {
    if (position < 0) return 0;
    int k = 0;
    for (SlistElt e = slist_head(names); e != 0; e = slist_next(names, e), ++k) {
        if (k != position) continue;
        const long value = slist_get(names, e);
        return value > 0 && value <= UINT16_MAX ? static_cast<uint16_t>(value) : 0;
    }
    return 0;
}

int position_of(Slist names, uint16_t format) {
    int k = 0;
    for (SlistElt e = slist_head(names); e != 0; e = slist_next(names, e), ++k)
        if (slist_get(names, e) == format) return k;
    return -1;
}

// The side chosen first stays the anchor until both sides are empty again.
void fix_anchor(Settings& s) {
    if (s.left_format == 0 && s.right_format == 0) s.format_anchor = kAnchorNone;
    if (s.format_anchor != kAnchorNone) return;
    if (s.left_format == 0 && s.right_format != 0) s.format_anchor = kAnchorRight;
    else if (s.left_format != 0 && s.right_format == 0) s.format_anchor = kAnchorLeft;
}

void update_pending() {
    const Settings& s = theSettings;
    const Settings& c = formatDialog.open->copy;
    const bool differs =
        c.direction != s.direction || c.left_format != s.left_format || c.right_format != s.right_format;
    formatDialog.pending = differs || s.left_format == 0 || s.right_format == 0 ? 1 : 0;
}

void show_centred(int control, std::string text) {
    set_item_text(formatDialog.open->handle, control, fit_text(text, kFormatNameWidth, 1));
}

void show_direction() {
    const int d = formatDialog.open->copy.direction != 0 ? 1 : 0;
    const int r = formatDialog.open->right == RightSide::Pc ? 1 : 0;
    set_item_text(formatDialog.open->handle, kFmtDirection, get_string(kTextDirectionBase + d + 2 * r));
}

// The single-choice rule: a list that holds other than one selection gives
// up the remembered entry; the first selection then is the choice.
void read_list(const Side& side) {
    Working& w = *formatDialog.open;
    const int i = index_of(side);
    if (lbox_count_sel(w.handle, side.list) != 1 && w.remembered[i] >= 0)
        lbox_set_sel(w.handle, side.list, w.remembered[i], false);
    const std::vector<int> selected = lbox_get_sel_index(w.handle, side.list);
    w.remembered[i] = selected.empty() ? -1 : selected.front();
    const uint16_t format = format_at(w.names[i].get(), w.remembered[i]);
    std::string name;
    if (format != 0) {
        name = lbox_get_elt(w.handle, side.list, w.remembered[i]);
        lbox_set_sel(w.handle, side.list, w.remembered[i], true);
    }
    w.copy.*side.format = static_cast<int16_t>(format);
    show_centred(side.name, name);
    fix_anchor(w.copy);
}

// Whether the other side, chosen first, lets `id` into this side's list.
bool admitted(const Settings& c, const Side& side, uint16_t id) {
    const auto left = static_cast<uint16_t>(c.left_format), right = static_cast<uint16_t>(c.right_format);
    if (side.list == kFmtLeftList)
        return c.format_anchor != kAnchorRight || right == 0 || format_pair_ok(id, right, c.direction) == 1;
    return c.format_anchor != kAnchorLeft || left == 0 || format_pair_ok(left, id, c.direction) == 1;
}

void fill_list(const Side& side) {
    Working& w = *formatDialog.open;
    const int i = index_of(side);
    const Window d = w.handle;
    w.names[i].reset(0);
    lbox_suspend(d, side.list);
    lbox_clear(d, side.list);

    const OfferList offer = offer_of(w.copy, side, w.right);
    w.names[i].reset(slist_create());
    for (size_t row = 0; row < kFormatRows; ++row) {
        const FormatId id = format_id_at(row);
        if (!format_offered(offer, id) || !admitted(w.copy, side, id)) continue;
        if (!slist_add_sorted(w.names[i].get(), get_string(kFormatNameBase + static_cast<int>(row)), id, true)) {
            select_colors(kColorsError);
            sound_beep();
            show_error(format_resource("Sorted Slist Add Failed [%d %d %ld]",
                                       {long{xvterrno}, static_cast<long>(row), long{id}}));
        }
    }
    w.remembered[i] = -1;
    if (!lbox_add(d, side.list, -1, w.names[i].get())) report_list_box_failure(side.list_name);

    if (const auto format = static_cast<uint16_t>(w.copy.*side.format); format != 0) {
        const int found = position_of(w.names[i].get(), format);
        if (found >= 0) {
            lbox_set_sel(d, side.list, found, true);
            w.remembered[i] = found;
        }
    }
    if (lbox_count_all(d, side.list) == 1) lbox_set_sel(d, side.list, 0, true);
    if (lbox_count_sel(d, side.list) == 0) w.copy.*side.format = 0;
    read_list(side);
    lbox_resume(d, side.list);
}

// Both lists again, the side chosen first before the one it narrows.
void refill_both() {
    if (formatDialog.open->copy.format_anchor == kAnchorLeft) {
        fill_list(kLeft);
        fill_list(kRight);
    } else {
        fill_list(kRight);
        fill_list(kLeft);
    }
}

// The all-formats flags live in the settings: the check boxes change them at
// once, the option dialog of the lists on its OK.
void take_offer_flags() {
    Settings& c = formatDialog.open->copy;
    if (c.left_all_formats == theSettings.left_all_formats && c.right_all_formats == theSettings.right_all_formats)
        return;
    c.left_all_formats = theSettings.left_all_formats;
    c.right_all_formats = theSettings.right_all_formats;
    refill_both();
}

void init(Window dialog, RightSide right) {
    formatDialog.open = std::make_unique<Working>();
    Working& w = *formatDialog.open;
    w.handle = dialog;
    w.right = right;
    w.copy = theSettings;
    // A damaged settings file may hold another value: it is taken the way
    // transfers take it, from right to left.
    w.copy.direction = w.copy.direction == kLeftToRight ? kLeftToRight : kRightToLeft;
    fix_anchor(w.copy);
    show_centred(kFmtLeftHeading, get_string(kTextPcHeading));
    show_centred(kFmtRightHeading, get_string(right == RightSide::Pc ? kTextPcHeading : kTextMacHeading));
    check_box(dialog, kFmtLeftAll, w.copy.left_all_formats != 0);
    check_box(dialog, kFmtRightAll, w.copy.right_all_formats != 0);
    show_direction();
    fill_list(kLeft);
    fill_list(kRight);
}

void close_down() {
    formatDialog.open.reset();
    formatDialog.pending = 0;
}

// OK: the six words of the format choice, the two reserved ones after the
// anchor included, go back together.
bool accept() {
    read_list(kLeft);
    read_list(kRight);
    const Settings& c = formatDialog.open->copy;
    if (c.left_format == 0 || c.right_format == 0) {
        select_colors(kColorsNote);
        sound_beep();
        show_note(get_string(kNoteChooseBoth));
        return false;
    }
    theSettings.direction = c.direction;
    theSettings.left_format = c.left_format;
    theSettings.right_format = c.right_format;
    theSettings.format_anchor = c.format_anchor;
    theSettings.reserved40 = c.reserved40;
    theSettings.reserved42 = c.reserved42;
    return true;
}

int handle_event(Window dialog, RightSide right, int code, long info) {
    if (code == DLG_INIT) {
        set_window_help(dialog, "Formats");
        init(dialog, right);
        update_pending();
        return 1;
    }
    if (!formatDialog.open || formatDialog.open->handle != dialog) {
        report_unexpected_event(kFormatDialogId, code, info);
        return 1;
    }
    Settings& c = formatDialog.open->copy;
    switch (code) {
    case DLG_OK:
        if (accept()) {
            close_down();
            return 0;
        }
        break;
    case DLG_CANCEL:
    case kFormatDialogClose:
    case DLG_CLOSE: close_down(); return 0;
    case kFmtDirection:
    case kFmtReverse:
        c.direction = c.direction == kRightToLeft ? kLeftToRight : kRightToLeft;
        show_direction();
        fix_anchor(c);
        refill_both();
        break;
    case kFmtLeftList:
        read_list(kLeft);
        fill_list(kRight);
        break;
    case kFmtRightList:
        read_list(kRight);
        fill_list(kLeft);
        break;
    case kFmtClear:
        c.left_format = 0;
        c.right_format = 0;
        fix_anchor(c);
        fill_list(kLeft);
        fill_list(kRight);
        break;
    case kFmtLeftAll:
    case kFmtRightAll: {
        int16_t& flag = theSettings.*(code == kFmtLeftAll ? kLeft : kRight).all_formats;
        flag = flag == 0 ? 1 : 0;
        check_box(dialog, code, flag != 0);
        take_offer_flags();
        break;
    }
    case kCmdListsChanged: take_offer_flags(); break;
    case DLG_ACTIVATE: break;
    case DLG_CHAR: unclaimed_key(static_cast<int>(info & 0xFFFF)); break;
    default: report_unexpected_event(kFormatDialogId, code, info); break;
    }
    update_pending();
    return 1;
}

}  // namespace

int format_pair_ok(uint16_t left, uint16_t right, int direction) {
    const bool left_to_right = direction == kLeftToRight;
    return translation_available(left_to_right ? left : right, left_to_right ? right : left) ? 1 : 0;
}

int format_choice_valid(RightSide right) {
    const Settings& s = theSettings;
    const auto left_format = static_cast<uint16_t>(s.left_format);
    const auto right_format = static_cast<uint16_t>(s.right_format);
    const bool offered = format_offered(offer_of(s, kLeft, right), left_format) &&
                         format_offered(offer_of(s, kRight, right), right_format);
    return offered && format_pair_ok(left_format, right_format, s.direction) == 1 ? 1 : 0;
}

DialogHandler format_dialog_handler(RightSide right) {
    return [right](Window dialog, int code, long info) { return handle_event(dialog, right, code, info); };
}

uint16_t format_pending() { return formatDialog.pending; }

void set_format_pending(uint16_t pending) { formatDialog.pending = pending; }

void format_dialog_reset() { formatDialog.reset(); }

Window format_dialog_window() { return formatDialog.open ? formatDialog.open->handle : 0; }

std::vector<uint16_t> format_list_ids(int list) {
    std::vector<uint16_t> ids;
    if (!formatDialog.open || (list != kFmtLeftList && list != kFmtRightList)) return ids;
    const Slist names = formatDialog.open->names[index_of(list == kFmtLeftList ? kLeft : kRight)].get();
    for (SlistElt e = slist_head(names); e != 0; e = slist_next(names, e))
        ids.push_back(static_cast<uint16_t>(slist_get(names, e)));
    return ids;
}

int format_dialog_open(RightSide right) {
    if (theSettings.link_role == kLinkHost) {
        select_colors(kColorsError);
        sound_beep();
        show_error(get_string(kErrorFormatsInHost));
        return 0;
    }
    if (formatDialog.open) {
        bring_window_to_top(formatDialog.open->handle);
        return 0;
    }
    select_colors(kFormatDialogId);
    if (exec_dialog(kFormatDialogId, format_dialog_handler(right)) == 0) report_dialog_failure(kFormatDialogId);
    // A dialog that could not be built, or was closed from outside, leaves
    // nothing behind.
    close_down();
    return 1;
}

}  // namespace korvan
