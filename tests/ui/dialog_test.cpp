// Dialogs over the headless back end: the modal loop and its nesting, the
// handler convention, keyboard focus, default and cancel keys, controls.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/headless.h"
#include "platform/ui/toolkit.h"

namespace korvan {
namespace {

// Feeds scripted keys, text and clicks to dialogs and checks what their handlers are told and what
// the controls hold afterwards. Each test starts from a reset back end with this layout defined as
// dialog 300. A modal dialog works through the script before create_dialog returns, so its input
// is fed first; a modeless one returns at once, and flush_events then delivers what is fed. A
// handler that answers 0 closes its dialog, and any other answer keeps it open.
constexpr const char* kLogin = R"(dialog 300 * * 40 10 "Login"
  text 0 1 1 10 "&Name:"
  edit 3 11 1 20 max 8
  text 0 1 2 10 "&Password:"
  edit 4 11 2 20 masked
  check 5 1 4 20 "&Remember"
  button 1 2 6 10 "OK" default
  button 2 14 6 10 "Cancel"
  button 6 26 6 10 "&Help"
end)";

struct Call {
    int code;
    long info;
};

// googletest builds a new fixture for each test, so the recorded calls, the activations and the
// last window start out empty.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::reset();
        // define_dialog answers with an error text, empty on success; a failure here keeps the
        // test body from running.
        ASSERT_EQ(define_dialog(300, kLogin), "");
    }
    // A handler that records every call (activation notices apart) and
    // keeps the dialog open except for the codes in `closing`.
    DialogHandler recorder(const std::vector<int>& closing = {DLG_OK, DLG_CANCEL}) {
        // `closing` is captured by copy because the handler runs after recorder() has returned,
        // when the argument may be gone. With an empty list the handler never asks to close.
        return [this, closing](Window w, int code, long info) {
            // Activation notices go to a list of their own so that tests can compare codes() with
            // an exact sequence.
            if (code == DLG_ACTIVATE) {
                activations.push_back(info);
                return 1;
            }
            calls.push_back({code, info});
            last = w;
            for (int c : closing)
                if (c == code) return 0;
            return 1;
        };
    }
    std::vector<int> codes() const {
        std::vector<int> out;
        for (auto& c : calls) out.push_back(c.code);
        return out;
    }
    std::vector<Call> calls;
    std::vector<long> activations;
    Window last = 0;
};

// An unknown layout sets error 2 and an unknown kind of dialog error 3; dialog 300 exists, so only
// the kind can fail the second call. Clearing xvterrno first shows that each value comes from the
// call just made.
TEST_F(DialogTest, MissingLayoutFailsWithResourceMissing) {
    xvterrno = 0;
    EXPECT_EQ(create_dialog(kModal, 9999, recorder(), 0), 0);
    EXPECT_EQ(xvterrno, 2);
    xvterrno = 0;
    EXPECT_EQ(create_dialog(5, 300, recorder(), 0), 0);
    EXPECT_EQ(xvterrno, 3);
}

// The focus starts on edit 3, so "joe" lands there and Tab takes "secret" to edit 4. Enter in an
// edit reaches the default button, which sends DLG_OK.
TEST_F(DialogTest, ModalRunsUntilHandlerClosesAndReadsTypedText) {
    headless::feed_text("joe");
    headless::feed_key(K_TAB);
    headless::feed_text("secret");
    std::string name, password;
    headless::feed_key(K_ENTER);
    Window w = create_dialog(
        kModal, 300,
        [&](Window d, int code, long) {
            if (code == DLG_OK) {
                // The texts have to be read here, as the window no longer exists once
                // create_dialog returns. The masked edit hides its text on the screen only.
                name = get_item_text(d, 3);
                password = get_item_text(d, 4);
                return 0;
            }
            return 1;
        },
        42);
    EXPECT_NE(w, 0);
    EXPECT_FALSE(window_exists(w));
    EXPECT_EQ(name, "joe");
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(headless::pending(), 0u);
    // Zero shows that the handler closed the dialog, not a script that ran dry.
    EXPECT_EQ(headless::dry_cancels(), 0);
}

TEST_F(DialogTest, HandlerKeepOpenConvention) {
    // Enter goes to the default button: the first OK is kept open by the
    // handler, the second closes the dialog.
    int oks = 0;
    headless::feed_key(K_ENTER);
    headless::feed_key(K_ENTER);
    // The first OK makes oks 1, and 1 < 2 answers 1, which keeps the dialog open; the second makes
    // it 2, and the answer 0 closes it.
    create_dialog(
        kModal, 300, [&](Window, int code, long) { return code == DLG_OK ? (++oks < 2) : 1; }, 0);
    EXPECT_EQ(oks, 2);
    EXPECT_EQ(headless::pending(), 0u);
}

// The last argument of create_dialog, 77 here, comes back as the info of DLG_INIT, the first call
// the handler gets.
TEST_F(DialogTest, InitFirstWithDataThenEscIsCancel) {
    headless::feed_key(K_ESC);
    Window w = create_dialog(kModal, 300, recorder(), 77);
    // Checked before front() and back(), which need a call to look at; two calls tell the first
    // and the last apart.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().code, DLG_INIT);
    EXPECT_EQ(calls.front().info, 77);
    EXPECT_EQ(calls.back().code, DLG_CANCEL);
    EXPECT_EQ(last, w);
}

TEST_F(DialogTest, EmptyScriptCancelsAWaitingModalDialog) {
    // The handler refuses CANCEL: the dialog is closed all the same.
    create_dialog(kModal, 300, recorder({}), 0);
    EXPECT_EQ(codes().back(), DLG_CANCEL);
    // The back end counts the cancel it makes itself when a modal dialog waits and no input is
    // left.
    EXPECT_EQ(headless::dry_cancels(), 1);
    EXPECT_EQ(top_window(), 0);
}

// exec_dialog answers what closed the dialog: the handler's own answer
// when it gave one, else the code it closed on; DLG_CANCEL when the run
// ended it; 0 when it never opened.
TEST_F(DialogTest, ExecDialogReturnsTheAnswerThatClosedIt) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        DialogHandler handler;
        int expected;
    };
    // Builds a handler that closes on one code and keeps the dialog open on all others, so each
    // case can end in just the way it names.
    const auto closeOn = [](int wanted) { return [wanted](Window, int code, long) { return code == wanted ? 0 : 1; }; };
    const Case cases[] = {
        {"the default button by Enter", {K_ENTER}, closeOn(DLG_OK), DLG_OK},
        {"Esc", {K_ESC}, closeOn(DLG_CANCEL), DLG_CANCEL},
        {"a button by its hot letter", {key_alt('h')}, closeOn(6), 6},
        {"the handler's own answer",
         {K_ENTER},
         [](Window d, int code, long) {
             // end_dialog sets the answer 42, and the 1 returned after it does not keep the dialog
             // open.
             if (code == DLG_OK) end_dialog(d, 42);
             return 1;
         },
         42},
        {"a script that ran out", {}, closeOn(DLG_OK), DLG_CANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys are queued beforehand because exec_dialog returns only when the dialog is
        // closed; the empty list leaves it waiting with no input.
        for (int k : c.keys) headless::feed_key(k);
        EXPECT_EQ(exec_dialog(300, c.handler), c.expected);
        // No window and no key may be left over, or the next case would start with them.
        EXPECT_EQ(top_window(), 0);
        EXPECT_EQ(headless::pending(), 0u);
    }
    xvterrno = 0;
    EXPECT_EQ(exec_dialog(9999, closeOn(DLG_OK)), 0);
    EXPECT_EQ(xvterrno, 2);
}

// The focus follows the order of the layout, 3, 4, 5, 1, 2, 6, passing over the texts, and goes on
// from 6 to 3. Back-tab and Tab with Shift both walk the other way, from 3 to 6 and then to 2.
TEST_F(DialogTest, TabAndShiftTabWalkTheFocusOrderAndWrap) {
    Window w = create_dialog(kModeless, 300, recorder(), 0);
    ASSERT_NE(w, 0);
    struct Step {
        int key;
        bool shift;
        int focus;
    };
    const Step steps[] = {
        {K_TAB, false, 4}, {K_TAB, false, 5}, {K_TAB, false, 1},  {K_TAB, false, 2},
        {K_TAB, false, 6}, {K_TAB, false, 3}, {K_BTAB, false, 6}, {K_TAB, true, 2},
    };
    EXPECT_EQ(get_focus(w), 3);
    for (const Step& s : steps) {
        headless::feed_key(s.key, s.shift);
        // Each key is delivered before the next is fed, so that every stop on the way can be
        // checked.
        flush_events();
        EXPECT_EQ(get_focus(w), s.focus) << "after key " << s.key;
    }
    // A disabled control is passed over.
    enable_item(w, 6, false);
    // From 2 the next stop would be 6; as that is disabled, Tab goes round to 3.
    set_focus(w, 2);
    headless::feed_key(K_TAB);
    flush_events();
    EXPECT_EQ(get_focus(w), 3);
}

// With the focus on button 6, Enter sends 6 although OK is the default button, and the space bar
// does the same.
TEST_F(DialogTest, EnterOnAFocusedButtonActivatesItAndSpaceToo) {
    Window w = create_dialog(kModeless, 300, recorder({}), 0);
    set_focus(w, 6);
    headless::feed_key(K_ENTER);
    headless::feed_key(' ');
    flush_events();
    EXPECT_EQ(codes(), (std::vector<int>{DLG_INIT, 6, 6}));
}

TEST_F(DialogTest, HotLettersActivateButtonsAndFocusLabelledControls) {
    Window w = create_dialog(kModeless, 300, recorder({}), 0);
    headless::feed_key(key_alt('h'));
    headless::feed_key(key_alt('p'));  // the label's letter focuses the edit after it
    headless::feed_key(key_alt('r'));
    flush_events();
    // Alt+P sends no code, since it only moves the focus to edit 4; Alt+R both moves the focus to
    // the check box and reports 5.
    EXPECT_EQ(codes(), (std::vector<int>{DLG_INIT, 6, 5}));
    EXPECT_EQ(get_focus(w), 5);
    // Check boxes report their id; the handler sets them.
    EXPECT_FALSE(is_checked(w, 5));
}

// The info of DLG_CHAR holds the key in its low 16 bits and the Shift and Control flags above
// them, so the parts are masked out and compared one by one.
TEST_F(DialogTest, UnconsumedKeysArriveAs9004WithShiftAndControlFlags) {
    Window w = create_dialog(kModeless, 300, recorder({}), 0);
    set_focus(w, 1);  // a button does not take letters
    struct Case {
        int key;
        bool shift, control;
    };
    const Case cases[] = {
        {K_F1, false, false}, {20, true, true}, {20, false, true}, {'x', false, false}, {key_f(5), true, false}};
    for (const Case& c : cases) headless::feed_key(c.key, c.shift, c.control);
    flush_events();
    // The extra call is DLG_INIT, which is why the cases are found from index 1 on. The count is
    // asserted first because the loop indexes calls.
    ASSERT_EQ(calls.size(), 1 + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(calls[i + 1].code, DLG_CHAR);
        EXPECT_EQ(calls[i + 1].info & 0xFFFF, c.key);
        EXPECT_EQ((calls[i + 1].info & kInfoShift) != 0, c.shift);
        EXPECT_EQ((calls[i + 1].info & kInfoControl) != 0, c.control);
    }
}

// The `keys` option on list 5 sends Enter, Tab and Shift+Tab to the handler as DLG_CHAR; list 6
// lacks it and shows the usual behaviour in the same dialog.
TEST_F(DialogTest, AListWithItsOwnKeysHandsEnterAndTabsToTheHandler) {
    ASSERT_EQ(define_dialog(303, R"(dialog 303 0 1 60 10 "Panes"
list 5 0 0 28 5 multi keys
list 6 29 0 28 5 multi
button 1 2 6 10 "OK" default
button 2 14 6 10 "Cancel"
)"),
              "");
    Window w = create_dialog(kModeless, 303, recorder({}), 0);
    ASSERT_NE(w, 0);
    for (int id : {5, 6})
        for (const char* name : {"a", "b", "c"}) lbox_add(w, id, -1, name);
    struct Case {
        int key;
        bool shift;
        long info;  // what the handler is given
    };
    const Case cases[] = {
        {K_ENTER, false, K_ENTER},
        {K_TAB, false, K_TAB},
        {K_BTAB, true, K_BTAB | kInfoShift},
        {K_TAB, true, K_BTAB | kInfoShift},  // Shift with Tab is Shift+Tab
    };
    for (const Case& c : cases) {
        // Clearing the calls in each round lets the size of 1 prove that the key caused one call
        // and no button code besides. The focus is checked as well, since a Tab given to the
        // handler must not move it.
        calls.clear();
        set_focus(w, 5);
        headless::feed_key(c.key, c.shift);
        flush_events();
        ASSERT_EQ(calls.size(), 1u) << c.key << " no default button, nothing else";
        EXPECT_EQ(calls[0].code, DLG_CHAR) << c.key;
        EXPECT_EQ(calls[0].info, c.info) << c.key;
        EXPECT_EQ(get_focus(w), 5) << c.key;
    }
    // The other keys are the list's or the dialog's as ever.
    calls.clear();
    // Down moves to the second row without a call, the space bar selects it and reports the list's
    // id 5, and Esc still cancels. Row indices start at 0, hence the selection {1}. The dialog
    // stays open because this recorder refuses every code.
    headless::feed_key(K_DOWN);
    headless::feed_key(' ');
    headless::feed_key(K_ESC);
    flush_events();
    EXPECT_EQ(codes(), (std::vector<int>{5, DLG_CANCEL}));
    EXPECT_EQ(lbox_get_sel_index(w, 5), (std::vector<int>{1}));

    // A list without the option: Tab moves on and Enter is the default button.
    calls.clear();
    set_focus(w, 6);
    // Enter sends DLG_OK and leaves the focus on list 6, from where Tab goes on to button 1.
    headless::feed_key(K_ENTER);
    headless::feed_key(K_TAB);
    flush_events();
    EXPECT_EQ(codes(), (std::vector<int>{DLG_OK}));
    EXPECT_EQ(get_focus(w), 1);
    // Two steps back from button 1 lead over list 6 to list 5, so a list with its own keys can
    // still be reached by tabbing.
    headless::feed_key(K_BTAB, true);
    headless::feed_key(K_BTAB, true);
    flush_events();
    EXPECT_EQ(get_focus(w), 5);
}

// The edit is limited to 8 characters, both when typed into and when set by the program.
TEST_F(DialogTest, EditKeepsItsMaximumLengthAndSelectionIsReplaced) {
    Window w = create_dialog(kModeless, 300, recorder({}), 0);
    headless::feed_text("abcdefghijk");
    flush_events();
    EXPECT_EQ(get_item_text(w, 3), "abcdefgh");
    // The end of the selection is exclusive: 2 to 5 covers "cde", and X turns the text into
    // "abXfgh". Home and Delete take the a, End and Backspace the h, which leaves "bXfg".
    select_item_text(w, 3, 2, 5);
    headless::feed_text("X");
    headless::feed_key(K_HOME);
    headless::feed_key(K_DEL);
    headless::feed_key(K_END);
    headless::feed_key(K_BACKSPACE);
    flush_events();
    EXPECT_EQ(get_item_text(w, 3), "bXfg");
    set_item_text(w, 3, "0123456789");
    EXPECT_EQ(get_item_text(w, 3), "01234567");
}

// No flush_events is needed: post_command calls the handler before it returns, so code and text
// can be checked on the next line. Once 1099 has closed the window, posting to it sets error 3.
TEST_F(DialogTest, PostCommandIsDeliveredAtOnceAndZeroCloses) {
    Window w = create_dialog(
        kModeless, 300,
        [&](Window d, int code, long) {
            calls.push_back({code, 0});
            if (code == 1003) set_item_text(d, 3, "posted");
            return code == 1099 ? 0 : 1;
        },
        0);
    post_command(w, 1003);
    EXPECT_EQ(codes().back(), 1003);
    EXPECT_EQ(get_item_text(w, 3), "posted");
    post_command(w, 1099);
    EXPECT_FALSE(window_exists(w));
    xvterrno = 0;
    post_command(w, 1003);
    EXPECT_EQ(xvterrno, 3);
}

// The inner dialog is created from within the outer handler, so that call is still running while
// the inner loop takes F1 and Enter from the same script. Only after OK closes the inner dialog
// does the outer handler go on, set "back" and return.
TEST_F(DialogTest, ModalNestedInModelessTakesTheInputUntilItCloses) {
    ASSERT_EQ(define_dialog(301,
                            "dialog 301 * * 30 6 \"Inner\"\n button 1 2 2 8 \"OK\"\n button 2 12 2 10 \"Cancel\"\n"),
              "");
    std::vector<std::pair<int, int>> seen;  // (dialog id, code)
    Window inner = 0;
    Window outer = create_dialog(
        kModeless, 300,
        [&](Window d, int code, long) {
            seen.emplace_back(300, code);
            if (code == 6) {
                create_dialog(
                    kModal, 301,
                    [&](Window i, int c, long) {
                        // Kept outside the handlers so that the test can check after the run that
                        // the inner window is gone.
                        inner = i;
                        seen.emplace_back(301, c);
                        return c == DLG_OK ? 0 : 1;
                    },
                    0);
                set_item_text(d, 3, "back");
            }
            return 1;
        },
        0);
    // Alt+H opens the inner dialog; F1 and Enter go to it, then F1 goes to
    // the outer one again.
    headless::feed_key(key_alt('h'));
    // This F1 has to show up under 301 and the one after Enter under 300, which tells who had the
    // input at each moment.
    headless::feed_key(K_F1);
    headless::feed_key(K_ENTER);
    headless::feed_key(K_F1);
    flush_events();
    std::vector<std::pair<int, int>> want = {{300, DLG_INIT}, {300, 6},      {301, DLG_INIT},     {301, DLG_ACTIVATE},
                                             {301, DLG_CHAR}, {301, DLG_OK}, {300, DLG_ACTIVATE}, {300, DLG_CHAR}};
    // Activation notices for the outer dialog losing the input may come
    // between; compare the codes that matter.
    std::vector<std::pair<int, int>> got;
    // Drops activation notices of the outer dialog until four codes are kept, the fourth being the
    // inner dialog's own activation. Later ones stay, as the outer dialog must be told when it
    // gets the input back.
    for (auto& s : seen)
        if (!(s.second == DLG_ACTIVATE && s.first == 300 && got.size() < 4)) got.push_back(s);
    EXPECT_EQ(got, want);
    EXPECT_FALSE(window_exists(inner));
    EXPECT_TRUE(window_exists(outer));
    EXPECT_EQ(get_item_text(outer, 3), "back");
}

// The handler is asked with DLG_CLOSE and decides; this recorder answers 0 to that code, so the
// window goes.
TEST_F(DialogTest, CloseBoxClickAsksToClose) {
    Window w = create_dialog(kModeless, 300, recorder({DLG_CLOSE}), 0);
    ASSERT_NE(w, 0);
    // The box is looked up on the screen by the title's row and the bracket that opens it, as the
    // dialog is centred and the test fixes no position. One column further is inside the box.
    int row = headless::find_row("Login");
    int col = headless::find_in_row(row, "[");
    ASSERT_GE(row, 0);
    headless::feed_click(col + 1, row);
    flush_events();
    EXPECT_EQ(codes().back(), DLG_CLOSE);
    EXPECT_FALSE(window_exists(w));
}

// Check box 6 splits the radio buttons into two groups, 4 with 5 and 7 with 8. Setting 4 clears 5
// but leaves 8 set, and setting 7 then clears 8.
TEST_F(DialogTest, RadioGroupsAreRunsOfRadioButtons) {
    ASSERT_EQ(define_dialog(302, R"(dialog 302 * * 30 8 "Radios"
radio 4 1 1 20 "No check"
radio 5 1 2 20 "Check"
check 6 1 3 20 "Other"
radio 7 1 4 20 "Ask"
radio 8 1 5 20 "Auto" checked
)"),
              "");
    Window w = create_dialog(kModeless, 302, recorder({}), 0);
    check_radio_button(w, 5);
    check_radio_button(w, 4);
    EXPECT_TRUE(is_checked(w, 4));
    EXPECT_FALSE(is_checked(w, 5));
    EXPECT_TRUE(is_checked(w, 8));  // another group
    check_radio_button(w, 7);
    EXPECT_FALSE(is_checked(w, 8));
    xvterrno = 0;
    // Control 6 exists but is a check box, so the call is refused with error 3.
    EXPECT_FALSE(check_radio_button(w, 6));
    EXPECT_EQ(xvterrno, 3);
}

}  // namespace
}  // namespace korvan
