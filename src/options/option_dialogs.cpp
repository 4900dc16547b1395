// The option dialogs: each fills its controls from a working copy of the
// settings, keeps the copy in step with the user's clicks, and on OK copies
// back the fields it owns and tells the windows that show them.
#include "options/option_dialogs.h"

#include <array>
#include <memory>
#include <span>

#include "conn/choice_list.h"
#include "conn/settings.h"
#include "diag/reports.h"
#include "resources/colors.h"
#include "resources/helpers.h"
#include "resources/strings.h"

namespace korvan {

namespace {

// Dialog 270: the flag each check box stands for, boxes 4-9 in order.
constexpr std::array<int16_t Settings::*, 6> kListFlags = {
    &Settings::left_all_formats, &Settings::right_all_formats, &Settings::left_all_files,
    &Settings::right_all_files,  &Settings::refresh_left,      &Settings::refresh_right,
};

// The lists of dialogs 280, 283 and 285: value table, texts and the name a
// failure to fill them reports.
struct ListDialog {
    int id;
    int16_t Settings::*field;
    int first_text, last_text;
    const char* name;
};
constexpr int kDrivers[] = {kDriverUart, kDriverBios, 0};
constexpr int kOpenModes[] = {kOpenDoubleClick, kOpenSingleClick, 0};
constexpr int kSchemes[] = {kSchemeStandard, kSchemeDarkOnLight, kSchemeLightOnDark, 0};
constexpr ListDialog kPortAccess{kPortOptionsId, &Settings::driver, 1101, 1102, "Driver"};
constexpr ListDialog kOpening{kOpenOptionsId, &Settings::open_mode, 1121, 1122, "Open"};
constexpr ListDialog kColours{kColorOptionsId, &Settings::color_scheme, 1141, 1143, "Color"};

// The speed index the BIOS services carry at most, and the ports the own
// driver reaches.
constexpr int16_t kBiosTopSpeed = 5;
constexpr int16_t kUartLastPort = 2;

// What the open dialog works on. The dialogs are modal, so one record
// serves them all; it lives from INIT to OK or CANCEL.
struct OpenDialog {
    int id = 0;
    Settings copy{};
    ChoiceList list{kOptionList, {}};
};

// The option dialogs' state: the windows the next OK tells, and the open
// dialog (none while every one is closed).
struct OptionDialogsState {
    OptionWindows targets;
    std::unique_ptr<OpenDialog> current;
    void reset() { *this = OptionDialogsState{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
OptionDialogsState optionDialogs;

void tell(Window w, int command) {
    if (w != 0 && window_exists(w)) post_command(w, command);
}

void note(int id) {
    sound_beep();
    select_colors(kColorsNote);
    show_note(get_string(id));
}

// ---------------------------------------------------------------- 270

void list_options(Window dialog, int code) {
    Settings& s = optionDialogs.current->copy;
    if (code == DLG_INIT) {
        for (int box = kListFirstBox; box <= kListLastBox; ++box)
            check_box(dialog, box, s.*kListFlags[static_cast<size_t>(box - kListFirstBox)] != 0);
        return;
    }
    if (code >= kListFirstBox && code <= kListLastBox) {
        int16_t& flag = s.*kListFlags[static_cast<size_t>(code - kListFirstBox)];
        flag = flag == 0 ? 1 : 0;
        check_box(dialog, code, flag != 0);
        return;
    }
    // OK.
    for (auto field : kListFlags) theSettings.*field = s.*field;
    tell(optionDialogs.targets.file_panes, kCmdListsChanged);
    tell(optionDialogs.targets.format_dialog, kCmdListsChanged);
}

// ---------------------------------------------------------------- 271

// A choice that is not available is cleared, and so is every choice that
// depends on it.
void set_replace(Window dialog, int value) {
    optionDialogs.current->copy.replace_existing = static_cast<int16_t>(value);
    check_box(dialog, kNameReplace, value == 1);
}

void set_auto_rename(Window dialog, int value) {
    Settings& s = optionDialogs.current->copy;
    s.auto_rename = static_cast<int16_t>(value);
    check_radio_button(dialog, value != 0 ? kNameAuto : kNameAsk);
    enable_item(dialog, kNameReplace, value != 0);
    set_item_text(dialog, kNameReplace, get_string(value != 0 ? kTextReplaceOn : kTextReplaceOff));
    if (value == 0) set_replace(dialog, 0);
}

void set_check_names(Window dialog, int value) {
    Settings& s = optionDialogs.current->copy;
    s.check_names = static_cast<int16_t>(value);
    check_radio_button(dialog, value != 0 ? kNameCheck : kNameNoCheck);
    enable_item(dialog, kNameAuto, value != 0);
    set_item_text(dialog, kNameAuto, get_string(value != 0 ? kTextAutoOn : kTextAutoOff));
    if (value == 0) set_auto_rename(dialog, 0);
}

void name_options(Window dialog, int code) {
    Settings& s = optionDialogs.current->copy;
    switch (code) {
    case DLG_INIT:
        // In this order, so that a stored combination the rules do not allow
        // is put right on the screen and in the copy.
        set_check_names(dialog, s.check_names);
        set_auto_rename(dialog, s.auto_rename);
        set_replace(dialog, s.replace_existing);
        check_box(dialog, kNameVerify, s.verify_transfers == 1);
        return;
    case kNameNoCheck: set_check_names(dialog, 0); return;
    case kNameCheck: set_check_names(dialog, 1); return;
    case kNameAsk: set_auto_rename(dialog, 0); return;
    case kNameAuto: set_auto_rename(dialog, 1); return;
    case kNameReplace: set_replace(dialog, s.replace_existing == 1 ? 0 : 1); return;
    case kNameVerify:
        // Only 1 is on; a word the box was never clicked for stays as it was.
        s.verify_transfers = s.verify_transfers == 1 ? 0 : 1;
        check_box(dialog, kNameVerify, s.verify_transfers == 1);
        return;
    default:
        // OK: the four words from check_names on.
        theSettings.check_names = s.check_names;
        theSettings.auto_rename = s.auto_rename;
        theSettings.replace_existing = s.replace_existing;
        theSettings.verify_transfers = s.verify_transfers;
        return;
    }
}

// ---------------------------------------------------------------- lists

std::span<const int> table_of(int id) {
    switch (id) {
    case kPortOptionsId: return kDrivers;
    case kOpenOptionsId: return kOpenModes;
    default: return kSchemes;
    }
}

const ListDialog& list_dialog(int id) {
    switch (id) {
    case kPortOptionsId: return kPortAccess;
    case kOpenOptionsId: return kOpening;
    default: return kColours;
    }
}

// The chosen value, or the copy's own when the list yields none.
int16_t read_list(Window dialog, const ListDialog& d) {
    const int value = optionDialogs.current->list.read(dialog);
    if (value != 0) optionDialogs.current->copy.*d.field = static_cast<int16_t>(value);
    return optionDialogs.current->copy.*d.field;
}

// A new port driver may not carry the speed or reach the port set so far:
// they are put right, and the user is told.
void change_driver(int16_t driver) {
    if (driver == theSettings.driver) return;
    bool corrected = false;
    if (driver == kDriverBios && theSettings.speed > kBiosTopSpeed) {
        theSettings.speed = kBiosTopSpeed;
        note(kNoteSpeedLowered);
        corrected = true;
    } else if (driver != kDriverBios && theSettings.port > kUartLastPort) {
        theSettings.port = 1;
        note(kNotePortReset);
        corrected = true;
    }
    theSettings.driver = driver;
    if (corrected) tell(optionDialogs.targets.controlling, kCmdSummaryChanged);
}

void list_option(Window dialog, int code) {
    const ListDialog& d = list_dialog(optionDialogs.current->id);
    if (code == DLG_INIT) {
        optionDialogs.current->list = ChoiceList(kOptionList, table_of(d.id));
        SlistHolder texts(load_string_list(d.first_text, d.last_text));
        if (!optionDialogs.current->list.fill(dialog, texts.get())) report_list_box_failure(d.name);
        optionDialogs.current->list.show(dialog, optionDialogs.current->copy.*d.field);
        return;
    }
    const int16_t value = read_list(dialog, d);
    if (code != DLG_OK) return;
    if (d.id == kPortOptionsId) change_driver(value);
    else theSettings.*d.field = value;
    if (d.id == kOpenOptionsId) tell(optionDialogs.targets.file_panes, kCmdOpenModeChanged);
}

bool known(int id) {
    switch (id) {
    case kListOptionsId:
    case kNameOptionsId:
    case kPortOptionsId:
    case kOpenOptionsId:
    case kColorOptionsId: return true;
    default: return false;
    }
}

// The codes of a dialog's own controls.
bool owns_control(int id, int code) {
    switch (id) {
    case kListOptionsId: return code >= kListFirstBox && code <= kListLastBox;
    case kNameOptionsId:
        return code == kNameNoCheck || code == kNameCheck || code == kNameAsk || code == kNameAuto ||
               code == kNameReplace || code == kNameVerify;
    default: return code == kOptionList;
    }
}

void dispatch(int id, Window dialog, int code) {
    if (id == kListOptionsId) list_options(dialog, code);
    else if (id == kNameOptionsId) name_options(dialog, code);
    else list_option(dialog, code);
}

}  // namespace

void set_option_windows(const OptionWindows& windows) { optionDialogs.targets = windows; }

void option_dialogs_reset() { optionDialogs.reset(); }

int option_dialog_handler(int id, Window dialog, int code, long info) {
    if (code == DLG_INIT) {
        set_window_help(dialog, "Options");
        optionDialogs.current = std::make_unique<OpenDialog>();
        optionDialogs.current->id = id;
        optionDialogs.current->copy = theSettings;
        dispatch(id, dialog, code);
        return 1;
    }
    if (!optionDialogs.current || optionDialogs.current->id != id) {
        report_unexpected_event(id, code, info);
        return 1;
    }
    switch (code) {
    case DLG_OK:
        dispatch(id, dialog, code);
        optionDialogs.current.reset();
        return 0;
    case DLG_CANCEL: optionDialogs.current.reset(); return 0;
    case DLG_ACTIVATE: return 1;
    case DLG_CHAR: unclaimed_key(static_cast<int>(info & 0xFFFF)); return 1;
    default:
        if (owns_control(id, code)) dispatch(id, dialog, code);
        else report_unexpected_event(id, code, info);
        return 1;
    }
}

int option_dialog_open(int id, const OptionWindows& windows) {
    if (!known(id)) return 0;
    optionDialogs.targets = windows;
    select_colors(id);
    const auto handler = [id](Window d, int code, long info) { return option_dialog_handler(id, d, code, info); };
    if (exec_dialog(id, handler) == 0) report_dialog_failure(id);
    optionDialogs.current.reset();
    return 1;
}

}  // namespace korvan
