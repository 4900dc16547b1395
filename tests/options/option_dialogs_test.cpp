// The option dialogs on the headless toolkit: what each shows of the
// settings, the availability rules of the name-conflict choices, the driver
// change with its corrections and notes, the windows told on OK, and that
// OK copies back only a dialog's own fields while CANCEL changes nothing.
#include "options/option_dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "platform/ui/headless.h"
#include "platform/ui/toolkit.h"
#include "resources/strings.h"
#include "support/fresh_session.h"

namespace korvan {
namespace {

// The same number is written out in the definition text in SetUp, so the two must be changed
// together.
constexpr int kListenerId = 9601;

// A label as a control shows it: the hot-letter mark taken out.
std::string shown_text(int id) {
    std::string text = get_string(id);
    if (size_t at = text.find('&'); at != std::string::npos) text.erase(at, 1);
    return text;
}

class OptionDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        test::fresh_session();
        // define_dialog returns an error text, and an empty one means that the definition was
        // accepted.
        ASSERT_EQ(define_dialog(kListenerId, "dialog 9601 0 1 20 4 \"Listener\"\n"), "");
        // Three small windows play the panes, the format dialog and the controlling window. Each
        // handler captures the address of its handle, not the value, because the handle is
        // assigned only after create_dialog returns.
        for (Window* w : {&panes, &formats, &control}) {
            *w = create_dialog(
                kModeless, kListenerId,
                [this, w](Window, int code, long) {
                    // Codes below 1000 are left out, so that the toolkit's own messages do not mix
                    // with the commands the option dialogs send.
                    if (code >= 1000) told.push_back({*w, code});
                    return 1;
                },
                0);
            ASSERT_NE(*w, 0);
        }
        // The order here is control, panes, formats, which differs from the order of creation
        // above. Swapping two of them would send the notices to the wrong listener.
        set_option_windows({control, panes, formats});
    }
    void TearDown() override {
        // The registered windows are forgotten before the reset, so that no stale handle remains
        // for the next test.
        set_option_windows({});
        headless::reset();
    }
    Window open(int id) {
        // One handler serves all the option dialogs, so the lambda carries the dialog id along
        // with each message.
        Window w = create_dialog(
            kModeless, id, [id](Window d, int code, long info) { return option_dialog_handler(id, d, code, info); }, 0);
        EXPECT_NE(w, 0);
        return w;
    }
    // Positions count from 0. The list's own id is posted after the selection, as this is the
    // command the dialog reacts to.
    static void choose(Window w, int position) {
        ASSERT_TRUE(lbox_set_sel(w, kOptionList, position, true));
        post_command(w, kOptionList);
    }
    // The result says whether the dialog closed. Callers assert it, because the settings are worth
    // checking only after an accepted OK.
    static bool ok(Window w) {
        post_command(w, DLG_OK);
        return !window_exists(w);
    }
    // Whether a control can be used: a disabled one takes no focus.
    static bool usable(Window w, int control) { return set_focus(w, control); }
    static std::string label(Window w, int control) { return get_item_text(w, control); }

    struct Told {
        Window to;
        int command;
        // The defaulted comparison lets whole vectors of notices be compared, which checks
        // receiver, command and order at once.
        bool operator==(const Told&) const = default;
    };
    Window panes = 0, formats = 0, control = 0;
    std::vector<Told> told;
};

TEST_F(OptionDialogs, ListOptionsShowToggleAndTellPanesAndFormats) {
    // The order matches the boxes: entry i belongs to control kListFirstBox + i. A new flag has to
    // take the same place in both.
    int16_t Settings::*const flags[] = {&Settings::left_all_formats, &Settings::right_all_formats,
                                        &Settings::left_all_files,   &Settings::right_all_files,
                                        &Settings::refresh_left,     &Settings::refresh_right};
    // Left and right differ in each pair, so a box tied to the wrong side of its pair would show.
    const int16_t stored[] = {1, 0, 0, 1, 0, 1};
    for (int i = 0; i < 6; ++i) theSettings.*flags[i] = stored[i];
    Window w = open(kListOptionsId);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(is_checked(w, kListFirstBox + i), stored[i] != 0) << "box " << i + 4;
    for (int i = 0; i < 6; ++i) {
        post_command(w, kListFirstBox + i);
        EXPECT_EQ(is_checked(w, kListFirstBox + i), stored[i] == 0) << "box " << i + 4;
    }
    post_command(w, kListFirstBox);  // and back
    EXPECT_TRUE(told.empty()) << "nothing is told before OK";
    ASSERT_TRUE(ok(w));
    // The first box was clicked twice and is back at 1. The others were clicked once and are
    // inverted, so the fourth goes from 1 to 0.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(theSettings.*flags[i], i == 0 ? 1 : 1 - stored[i]) << "field " << i;
    // The panes are told before the formats window, and the controlling window is not told at all.
    EXPECT_EQ(told, (std::vector<Told>{{panes, kCmdListsChanged}, {formats, kCmdListsChanged}}));
}

TEST_F(OptionDialogs, ListOptionsTellOnlyWindowsThatAreOpen) {
    close_window(formats);
    // A handle of 0 marks a window that is not open. No box is clicked here and the panes are
    // still told, so the notice follows OK itself and not a change.
    set_option_windows({control, panes, 0});
    ASSERT_TRUE(ok(open(kListOptionsId)));
    EXPECT_EQ(told, (std::vector<Told>{{panes, kCmdListsChanged}}));
}

struct NameState {
    int16_t check, automatic, replace;
};

TEST_F(OptionDialogs, NameConflictChoicesAreAvailableOnlyWhenTheyApply) {
    struct Case {
        const char* what;
        NameState stored;
        std::vector<int> clicks;
        NameState expected;
    };
    // The choices form a chain: automatic needs the check, and replace needs automatic. Stored
    // values that break it are corrected on opening, so {0, 1, 1} shows as {0, 0, 0}. Values
    // cleared by a click are not remembered: turning the check off and on again gives {1, 0, 0}.
    const std::vector<Case> cases = {
        {"no check but automatic stored", {0, 1, 1}, {}, {0, 0, 0}},
        {"check, ask, replace stored", {1, 0, 1}, {}, {1, 0, 0}},
        {"all three", {1, 1, 1}, {}, {1, 1, 1}},
        {"automatic without replacing", {1, 1, 0}, {}, {1, 1, 0}},
        {"no check clears the rest", {1, 1, 1}, {kNameNoCheck}, {0, 0, 0}},
        {"check again leaves them cleared", {1, 1, 1}, {kNameNoCheck, kNameCheck}, {1, 0, 0}},
        {"automatic, then replace", {1, 0, 0}, {kNameAuto, kNameReplace}, {1, 1, 1}},
        {"replace toggles", {1, 1, 1}, {kNameReplace}, {1, 1, 0}},
        {"ask clears replace", {1, 1, 1}, {kNameAsk}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        theSettings.check_names = c.stored.check;
        theSettings.auto_rename = c.stored.automatic;
        theSettings.replace_existing = c.stored.replace;
        // Neither 0 nor 1, so writing back a plain on or off in its place would be noticed.
        theSettings.verify_transfers = 0x1234;
        Window w = open(kNameOptionsId);
        for (int code : c.clicks) post_command(w, code);
        const NameState& e = c.expected;
        EXPECT_EQ(is_checked(w, kNameCheck), e.check != 0);
        EXPECT_EQ(is_checked(w, kNameNoCheck), e.check == 0);
        EXPECT_EQ(is_checked(w, kNameAuto), e.automatic != 0);
        EXPECT_EQ(is_checked(w, kNameAsk), e.automatic == 0);
        EXPECT_EQ(is_checked(w, kNameReplace), e.replace != 0);
        EXPECT_EQ(usable(w, kNameAuto), e.check != 0);
        // The label changes with the availability: the automatic choice follows the check, and
        // replace follows the automatic choice.
        EXPECT_EQ(label(w, kNameAuto), shown_text(e.check != 0 ? kTextAutoOn : kTextAutoOff));
        EXPECT_EQ(label(w, kNameReplace), shown_text(e.automatic != 0 ? kTextReplaceOn : kTextReplaceOff));
        EXPECT_EQ(usable(w, kNameReplace), e.automatic != 0);
        ASSERT_TRUE(ok(w));
        // The corrected values are stored even in the rows without clicks, so OK alone turns a
        // stored {1, 0, 1} into {1, 0, 0}.
        EXPECT_EQ(theSettings.check_names, e.check);
        EXPECT_EQ(theSettings.auto_rename, e.automatic);
        EXPECT_EQ(theSettings.replace_existing, e.replace);
        EXPECT_EQ(theSettings.verify_transfers, 0x1234) << "a verify word no click changed is written back as it was";
        EXPECT_TRUE(told.empty());
    }
}

TEST_F(OptionDialogs, VerifyBoxShowsOnlyOneAsOnAndTogglesTheWord) {
    struct Case {
        const char* what;
        int16_t stored;
        int clicks;
        bool shown;     // when the dialog opens
        int16_t after;  // after OK
    };
    // Only the value 1 shows as on. A stored 7 shows as off, and one click makes it 1 and not 0.
    const Case cases[] = {
        {"off, untouched", 0, 0, false, 0},
        {"on, untouched", 1, 0, true, 1},
        {"off, clicked on", 0, 1, false, 1},
        {"on, clicked off", 1, 1, true, 0},
        {"a stray word reads as off and is clicked on", 7, 1, false, 1},
        {"twice is back", 1, 2, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        theSettings.verify_transfers = c.stored;
        Window w = open(kNameOptionsId);
        EXPECT_EQ(is_checked(w, kNameVerify), c.shown);
        for (int i = 0; i < c.clicks; ++i) post_command(w, kNameVerify);
        EXPECT_EQ(is_checked(w, kNameVerify), c.after == 1);
        EXPECT_EQ(theSettings.verify_transfers, c.stored) << "nothing changes before OK";
        ASSERT_TRUE(ok(w));
        EXPECT_EQ(theSettings.verify_transfers, c.after);
    }
    theSettings.verify_transfers = 0;
    Window w = open(kNameOptionsId);
    post_command(w, kNameVerify);
    post_command(w, DLG_CANCEL);
    EXPECT_EQ(theSettings.verify_transfers, 0) << "CANCEL keeps the word";
}

TEST_F(OptionDialogs, DriverChangeCorrectsSpeedOrPortWithANote) {
    struct Case {
        const char* what;
        int16_t driver, speed, port;
        int chosen;  // list position: 0 own driver, 1 BIOS services
        int16_t driver_after, speed_after, port_after;
        std::vector<std::string> notes;
    };
    const std::string slower = get_string(kNoteSpeedLowered), port1 = get_string(kNotePortReset);
    // Moving to the BIOS services lowers a speed code above 5 to 5 and keeps the port. Moving to
    // the own driver turns ports 3 and 4 into 1 and keeps the speed. Choosing the driver already
    // in use corrects nothing, so speed 7 or port 4 stays.
    const std::vector<Case> cases = {
        {"to the BIOS at 57600 bit/s", kDriverUart, 7, 1, 1, kDriverBios, 5, 1, {slower}},
        {"to the BIOS at 115200 bit/s", kDriverUart, 8, 2, 1, kDriverBios, 5, 2, {slower}},
        {"to the BIOS at 19200 bit/s", kDriverUart, 6, 2, 1, kDriverBios, 5, 2, {slower}},
        {"to the BIOS at 9600 bit/s", kDriverUart, 5, 1, 1, kDriverBios, 5, 1, {}},
        {"to the own driver on COM3", kDriverBios, 5, 3, 0, kDriverUart, 5, 1, {port1}},
        {"to the own driver on COM4", kDriverBios, 4, 4, 0, kDriverUart, 4, 1, {port1}},
        {"to the own driver on COM2", kDriverBios, 5, 2, 0, kDriverUart, 5, 2, {}},
        {"the same own driver", kDriverUart, 7, 1, 0, kDriverUart, 7, 1, {}},
        {"the same BIOS services on COM4", kDriverBios, 5, 4, 1, kDriverBios, 5, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        theSettings.driver = c.driver;
        theSettings.speed = c.speed;
        theSettings.port = c.port;
        // The notices are cleared for each row, but notes and beeps keep adding up. Their counts
        // are taken here as the starting point for what this row adds.
        told.clear();
        const size_t notes = headless::notes().size();
        const int beeps = headless::beeps();
        Window w = open(kPortOptionsId);
        // Driver values start at 1 and list positions at 0, hence the difference of one.
        EXPECT_EQ(lbox_get_first_sel(w, kOptionList), c.driver - 1);
        choose(w, c.chosen);
        EXPECT_EQ(theSettings.driver, c.driver) << "nothing changes before OK";
        ASSERT_TRUE(ok(w));
        EXPECT_EQ(theSettings.driver, c.driver_after);
        EXPECT_EQ(theSettings.speed, c.speed_after);
        EXPECT_EQ(theSettings.port, c.port_after);
        const std::vector<std::string> shown(headless::notes().begin() + static_cast<long>(notes),
                                             headless::notes().end());
        EXPECT_EQ(shown, c.notes);
        // Each note comes with one beep, so a row without a correction must stay silent.
        EXPECT_EQ(headless::beeps(), beeps + static_cast<int>(c.notes.size()));
        const std::vector<Told> expected =
            c.notes.empty() ? std::vector<Told>{} : std::vector<Told>{{control, kCmdSummaryChanged}};
        EXPECT_EQ(told, expected) << "the controlling window redraws its summary after a correction";
    }
}

TEST_F(OptionDialogs, OpeningFoldersAndColoursFollowTheirLists) {
    struct Case {
        const char* what;
        int id;
        int16_t Settings::*field;
        int16_t stored;
        int shown;
        int chosen;
        int16_t after;
        std::vector<Told> told;
    };
    // The open list maps positions 0 and 1 to modes 1 and 2, and the colour list maps 0, 1 and 2
    // to 1, 14 and 15. A stored scheme of 2 matches no entry and shows as the first one. The
    // second row expects a notice although the mode stays 1.
    const std::vector<Case> cases = {
        {"single click to double click", kOpenOptionsId, &Settings::open_mode, 2, 1, 0, 1, {{0, kCmdOpenModeChanged}}},
        {"double click kept", kOpenOptionsId, &Settings::open_mode, 1, 0, 0, 1, {{0, kCmdOpenModeChanged}}},
        {"standard to light on dark", kColorOptionsId, &Settings::color_scheme, 1, 0, 2, 15, {}},
        {"dark on light to standard", kColorOptionsId, &Settings::color_scheme, 14, 1, 0, 1, {}},
        {"a scheme the list does not offer", kColorOptionsId, &Settings::color_scheme, 2, 0, 1, 14, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        theSettings.*c.field = c.stored;
        Window w = open(c.id);
        EXPECT_EQ(lbox_count_all(w, kOptionList), c.id == kColorOptionsId ? 3 : 2);
        EXPECT_EQ(lbox_get_first_sel(w, kOptionList), c.shown);
        choose(w, c.chosen);
        ASSERT_TRUE(ok(w));
        EXPECT_EQ(theSettings.*c.field, c.after);
        std::vector<Told> expected = c.told;
        // The table holds 0 as the receiver, and the handle of the panes is filled in here.
        for (Told& t : expected) t.to = panes;
        EXPECT_EQ(told, expected);
    }
}

// Each dialog against the settings record: CANCEL after every change
// leaves it as it was, and OK writes back only the dialog's own fields,
// so a field changed elsewhere while it was open keeps the new value.
TEST_F(OptionDialogs, CancelChangesNothingAndOkOnlyItsOwnFields) {
    struct Case {
        int id;
        std::vector<int> clicks;  // control codes, or a list position + 100
    };
    const std::vector<Case> cases = {
        {kListOptionsId, {4, 5, 6, 7, 8, 9}},
        {kNameOptionsId, {kNameCheck, kNameAuto, kNameReplace}},
        {kPortOptionsId, {101}},
        {kOpenOptionsId, {100}},
        {kColorOptionsId, {102}},
    };
    // Values from 100 up are list positions, so 102 means the third entry. This works because the
    // control codes used in the table are below 100.
    auto click = [](Window w, int code) {
        if (code >= 100) choose(w, code - 100);
        else post_command(w, code);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dialog " << c.id);
        // The second half of each round stores changes, so every dialog starts again from the
        // defaults.
        settings_defaults();
        theSettings.speed = 4;  // no correction of the driver change
        told.clear();
        const auto before = settings_to_bytes(theSettings);
        Window w = open(c.id);
        for (int code : c.clicks) click(w, code);
        post_command(w, DLG_CANCEL);
        EXPECT_FALSE(window_exists(w));
        EXPECT_EQ(settings_to_bytes(theSettings), before);
        EXPECT_TRUE(told.empty());

        // The same clicks are repeated on unchanged settings, this time ending with OK.
        w = open(c.id);
        for (int code : c.clicks) click(w, code);
        // Changed behind the dialog's back: fields no option dialog owns.
        theSettings.via = kViaHayesType3;
        theSettings.left_format = 77;
        // The copy needs room for ten bytes, nine characters and the closing zero.
        std::strcpy(theSettings.password, "elsewhere");
        ASSERT_TRUE(ok(w));
        EXPECT_EQ(theSettings.via, kViaHayesType3);
        EXPECT_EQ(theSettings.left_format, 77);
        EXPECT_STREQ(theSettings.password, "elsewhere");
        EXPECT_NE(settings_to_bytes(theSettings), before) << "OK took the dialog's change";
    }
}

TEST_F(OptionDialogs, ModalDialogTakesKeysAndUnknownIdsOpenNothing) {
    theSettings.color_scheme = 1;
    // Keys are queued before the modal call. From scheme 1, the first entry, DOWN moves to the
    // second and ENTER accepts it, which stores 14.
    headless::feed_key(K_DOWN);
    headless::feed_key(K_ENTER);
    EXPECT_EQ(option_dialog_open(kColorOptionsId, {control, 0, 0}), 1);
    EXPECT_EQ(headless::dry_cancels(), 0);
    EXPECT_EQ(theSettings.color_scheme, 14);

    headless::feed_key(K_DOWN);
    headless::feed_key(K_ESC);
    // The call returns 1 after ESC as well, so its result tells that a dialog was shown and not
    // that something was stored. DOWN had moved to the other driver, and ESC drops that.
    EXPECT_EQ(option_dialog_open(kPortOptionsId, {control, 0, 0}), 1);
    EXPECT_EQ(theSettings.driver, kDriverUart);

    // An id that belongs to no option dialog gives 0. No keys are queued for these calls.
    EXPECT_EQ(option_dialog_open(262), 0);
    EXPECT_EQ(option_dialog_open(284), 0);
}

TEST_F(OptionDialogs, UnexpectedCodesKeepTheDialogOpen) {
    for (int id : {kListOptionsId, kNameOptionsId, kPortOptionsId, kOpenOptionsId, kColorOptionsId}) {
        SCOPED_TRACE(id);
        Window w = open(id);
        // DLG_CLOSE is among the codes that must not end these dialogs, whereas the format dialog
        // does close on it.
        for (int code : {int{DLG_CLOSE}, 1075, int{DLG_ACTIVATE}, 3, 11}) {
            post_command(w, code);
            EXPECT_TRUE(window_exists(w)) << code;
        }
        const int beeps = headless::beeps();
        // A character message that reaches the handler adds exactly one beep.
        post_command(w, DLG_CHAR);
        EXPECT_EQ(headless::beeps(), beeps + 1);
        post_command(w, DLG_CANCEL);
    }
}

}  // namespace
}  // namespace korvan
