// Plain windows, drawing, menus and the screen: E_UPDATE repaints, menu
// enabling, check marks and hot keys, message boxes, the text rows of a
// drawn dialog.
#include <gtest/gtest.h>

#include "platform/ui/backend.h"
#include "platform/ui/headless.h"
#include "platform/ui/toolkit.h"

namespace korvan {
namespace {

// Drives the toolkit through the headless back end and looks at the results from outside. Keys are
// queued first and then consumed by flush_events, the event loop or a modal call; after that the
// tests read the recorded events, the screen cells, or the lists of beeps and messages. The
// fixture's application hook records each event with its window and repaints the one window a test
// has named. The toolkit's state is global, so every fixture test begins with a reset. The last
// test works without the fixture, because it needs the toolkit before it is started.
struct Recorded {
    Window window;
    Event event;
};

// The hooks capture this fixture, so the recorded events and counters belong to one test. Events
// pile up until a test clears them.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::reset();
        Application app;
        // Paints just the window stored in painted, so tests that leave it at 0 get no drawing.
        // The draw window is set before the colours and the text, and the text carries the paint
        // number so that the screen shows which repaint it came from.
        app.event = [this](Window w, const Event& e) {
            events.push_back({w, e});
            if (e.type == E_UPDATE && w == painted) {
                set_draw_window(w);
                set_draw_colors(kBlack, kWhite);
                draw_rect(get_client_rect(w));
                draw_text(8, 8, "paint " + std::to_string(++paints));
            }
        };
        app.cleanup = [this] { ++cleanups; };
        set_application(app);
    }
    std::vector<int> types() const {
        std::vector<int> out;
        for (auto& r : events) out.push_back(r.event.type);
        return out;
    }
    // Adds the comparison itself, which counts as 1 when true and 0 when false.
    int count(int type) const {
        int n = 0;
        for (auto& r : events) n += r.event.type == type;
        return n;
    }
    std::vector<Recorded> events;
    Window painted = 0;
    int paints = 0, cleanups = 0;
};

TEST_F(WindowTest, InvalidatedWindowIsRepaintedOnceAtTheNextDispatchPoint) {
    painted = create_window_shown(Rect{24, 16, 112, 424}, "Terminal");
    ASSERT_NE(painted, 0);
    Rect r = get_client_rect(painted);
    // The rectangle is given as top, left, bottom, right, and the client area is measured from its
    // own corner: 112 - 24 = 88 and 424 - 16 = 408.
    EXPECT_EQ(r.bottom, 88);
    EXPECT_EQ(r.right, 408);
    flush_events();
    EXPECT_EQ(paints, 1);
    // Two requests before a dispatch point must merge into one paint, and the flush after that
    // must add none.
    invalidate_rect(painted, nullptr);
    invalidate_rect(painted, nullptr);
    flush_events();
    EXPECT_EQ(paints, 2);
    flush_events();
    EXPECT_EQ(paints, 2);
    // Client (8, 8) is one cell in from the client corner, which sits at
    // screen cell (2, 3).
    EXPECT_EQ(headless::find_in_row(4, "paint 2"), 3);
    // update_window repaints at once.
    invalidate_rect(painted, nullptr);
    // No flush follows, so the count can rise only if the paint happens within this call.
    update_window(painted);
    EXPECT_EQ(paints, 3);
}

TEST_F(WindowTest, WindowRectangleMustLeaveRoomForTheFrame) {
    xvterrno = 0;
    // Top 0 leaves no row for the frame above the client area. In the next cases the right edge at
    // 640 fills the 80 columns to the end, and a bottom equal to the top gives no height.
    EXPECT_EQ(create_window_shown(Rect{0, 16, 112, 424}, "x"), 0);
    EXPECT_EQ(create_window_shown(Rect{24, 16, 112, 80 * 8}, "x"), 0);
    EXPECT_EQ(create_window_shown(Rect{24, 16, 24, 424}, "x"), 0);
    EXPECT_EQ(xvterrno, 3);
}

TEST_F(WindowTest, KeysOfAPlainWindowGoToTheApplication) {
    Window w = create_window_shown(Rect{24, 16, 112, 424}, "T");
    headless::feed_key('a');
    headless::feed_key(K_ALT_A);
    // The two flags are shift and control, and they must arrive in the event unchanged.
    headless::feed_key(20, true, true);
    flush_events();
    std::vector<std::tuple<int, bool, bool>> keys;
    for (auto& r : events)
        if (r.event.type == E_CHAR) {
            EXPECT_EQ(r.window, w);
            keys.emplace_back(r.event.key, r.event.shift, r.event.control);
        }
    // No menu is loaded here, so Alt+A has no other taker and comes through as a plain key event.
    EXPECT_EQ(keys, (std::vector<std::tuple<int, bool, bool>>{{'a', false, false},
                                                              {K_ALT_A, false, false},
                                                              {20, true, true}}));
    EXPECT_EQ(count(E_ACTIVATE), 1);
}

// Covers the kinds of entry the tests need: items with an accelerator, items reached by hot letter
// alone, and a bar entry without items, which gives a command itself.
constexpr const char* kMenu = R"(menu 9001
bar 256 "&File"
item 263 "&Save" key F2
separator
item 268 "E&xit" key Alt+X
bar 512 "&Panes"
item 519 "Select &all"
item 1033 "&PC drive"
bar 769 "F&ormats"
end)";

TEST_F(WindowTest, MenuCommandsHonourEnablingOfItemsAndBarEntries) {
    ASSERT_EQ(define_menu(9001, kMenu), "");
    ASSERT_TRUE(load_menu_bar(9001));
    // Clears the events after collecting the commands, so each row of the tables sees only what
    // its own keys caused.
    auto commands = [this] {
        std::vector<int> out;
        for (auto& r : events)
            if (r.event.type == E_COMMAND) out.push_back(r.event.command);
        events.clear();
        return out;
    };
    struct Case {
        const char* what;
        std::vector<int> keys;
        std::vector<int> want;
    };
    // F10 opens the first pull-down with Save marked. One Down lands on Exit because the separator
    // is skipped, and Right moves to the first item of Panes, 519. After Esc the x is an ordinary
    // key and picks nothing.
    const Case enabled[] = {
        {"accelerator", {key_f(2)}, {263}},
        {"F10, down to Exit, Enter", {K_F10, K_DOWN, K_ENTER}, {268}},
        {"F10, right, Enter", {K_F10, K_RIGHT, K_ENTER}, {519}},
        {"Alt+P then hot letter", {key_alt('p'), 'p'}, {1033}},
        {"bar entry without items", {key_alt('o')}, {769}},
        {"Esc closes the bar", {K_F10, K_ESC, 'x'}, {}},
    };
    for (const Case& c : enabled) {
        for (int k : c.keys) headless::feed_key(k);
        flush_events();
        EXPECT_EQ(commands(), c.want) << c.what;
    }
    // Disables one item and one whole bar entry. The items under the disabled entry stay enabled
    // themselves but must no longer be reachable.
    enable_menu_item(263, false);
    enable_menu_item(512, false);
    int beeps = headless::beeps();
    const Case disabled[] = {
        {"disabled item's accelerator", {key_f(2)}, {}},
        {"item of a disabled bar entry", {key_alt('p'), 'a'}, {}},
        {"other items still work", {key_alt('x')}, {268}},
    };
    for (const Case& c : disabled) {
        for (int k : c.keys) headless::feed_key(k);
        flush_events();
        EXPECT_EQ(commands(), c.want) << c.what;
    }
    // The three rows together beep twice, so a refused key is heard once and the working
    // accelerator adds nothing.
    EXPECT_EQ(headless::beeps(), beeps + 2);
    EXPECT_FALSE(find_menu_item(263)->enabled);
    // Cleared first, so that the 3 read below must come from this failed call.
    xvterrno = 0;
    EXPECT_FALSE(enable_menu_item(4242, true));
    EXPECT_EQ(xvterrno, 3);
}

TEST_F(WindowTest, APlainWindowThatTakesEveryKeyGetsTheMenusKeysWhileInFront) {
    ASSERT_EQ(define_menu(9001, kMenu), "");
    ASSERT_TRUE(load_menu_bar(9001));
    const Window w = create_window_shown(Rect{24, 16, 112, 424}, "T");
    // Feeds one key and reports where it went, as a character or as a command. Activation and
    // repaint events are left out, so opening a window beforehand does not disturb the comparison.
    auto routed = [&](int key) {
        events.clear();
        headless::feed_key(key);
        flush_events();
        std::vector<std::pair<int, int>> out;  // E_CHAR: key; E_COMMAND: command
        for (auto& r : events)
            if (r.event.type == E_CHAR) out.emplace_back(E_CHAR, r.event.key);
            else if (r.event.type == E_COMMAND) out.emplace_back(E_COMMAND, r.event.command);
        return out;
    };
    using Routes = std::vector<std::pair<int, int>>;
    EXPECT_EQ(routed(K_ALT_X), (Routes{{E_COMMAND, 268}})) << "by default the accelerator comes first";
    // The setting belongs to the window and counts while that window is in front. Even F10 then
    // goes to the application, and the key line must stop offering it.
    ASSERT_TRUE(set_window_takes_all_keys(w, true));
    EXPECT_EQ(routed(K_ALT_X), (Routes{{E_CHAR, K_ALT_X}}));
    EXPECT_EQ(routed(key_f(2)), (Routes{{E_CHAR, key_f(2)}}));
    EXPECT_EQ(routed(K_F10), (Routes{{E_CHAR, K_F10}})) << "the bar stays shut";
    EXPECT_EQ(key_line_text().find("F10"), std::string::npos) << key_line_text();
    // Behind a window that does not, the menus have their keys again.
    const Window other = create_window_shown(Rect{24, 16, 112, 424}, "U");
    EXPECT_EQ(routed(K_ALT_X), (Routes{{E_COMMAND, 268}}));
    EXPECT_NE(key_line_text().find("F10"), std::string::npos) << key_line_text();
    close_window(other);
    xvterrno = 0;
    EXPECT_FALSE(set_window_takes_all_keys(4242, true));
    EXPECT_EQ(xvterrno, 3);
}

TEST_F(WindowTest, CheckMarksShowInThePullDownAndSurviveACopy) {
    ASSERT_EQ(define_menu(9001, kMenu), "");
    load_menu_bar(9001);
    check_menu_item(1033, true);
    EXPECT_TRUE(find_menu_item(1033)->checked);
    // Re-installing a copy (what a colour change does) keeps the state.
    auto copy = get_menu_bar();
    ASSERT_TRUE(copy);
    // The copy is freed right after it is installed, so the check mark found below must live in
    // the toolkit's own tree.
    set_menu_bar(*copy);
    free_menu_tree(std::move(copy));
    EXPECT_TRUE(find_menu_item(1033)->checked);
    headless::feed_key(key_alt('p'));
    flush_events();
    int row = headless::find_row("PC drive");
    ASSERT_GE(row, 0);
    int col = headless::find_in_row(row, "PC drive");
    // The check mark is the code page 437 byte 0xFB, two columns left of the item's text. The
    // unchecked item must have a blank in the same column.
    EXPECT_EQ(headless::char_at(col - 2, row), 0xFB);
    int other = headless::find_row("Select all");
    EXPECT_EQ(headless::char_at(col - 2, other), ' ');
}

TEST_F(WindowTest, OneLineTextKeepsItsLeadingSpacesAndTallerTextWraps) {
    ASSERT_EQ(define_dialog(262, R"(dialog 262 0 1 30 6 "Texts"
text 5 0 0 20
text 6 0 1 10 2
)"),
              "");
    Window w = create_dialog(
        kModeless, 262, [](Window, int, long) { return 1; }, 0);
    set_item_text(w, 5, "     centred");
    // "one two" takes 7 of the 10 columns and " three" would make 13, so the last word moves to
    // the second row.
    set_item_text(w, 6, "one two three");
    // The inside of the dialog starts at (1, 2).
    EXPECT_EQ(headless::row(2).substr(1, 12), "     centred");
    EXPECT_EQ(headless::row(3).substr(1, 7), "one two");
    EXPECT_EQ(headless::row(4).substr(1, 5), "three");
}

TEST_F(WindowTest, DrawnDialogShowsItsControlsOnTheRowsOfItsLayout) {
    ASSERT_EQ(define_dialog(261, R"(dialog 261 10 4 40 9 "Varnex/PC"
text 16 0 0 38 "Name"
edit 3 2 2 10
check 15 2 3 20 "&All formats" checked
radio 4 2 4 20 "&Host"
list 6 24 2 12 3
button 1 4 5 10 "&Start" default
button 7 20 5 10 "&Quit"
)"),
              "");
    Window w = create_dialog(
        kModeless, 261, [](Window, int, long) { return 1; }, 0);
    set_item_text(w, 3, "abc");
    lbox_add(w, 6, -1, "Master");
    lbox_add(w, 6, -1, "Host");
    lbox_set_sel(w, 6, 1, true);
    struct Row {
        int row;
        const char* text;
    };
    // The dialog sits at column 10; its inside starts at (11, 5).
    const Row rows[] = {
        {4, "\xC9\xCD[\xFE]"},        {5, "\xBAName"},       {7, "\xBA  abc         "},
        {8, "\xBA  [X] All formats"}, {9, "\xBA  ( ) Host"}, {10, "\xBA    \x11 Start  \x10      [  Quit  ]"},
        {12, "\xC8\xCD\xCD"},
    };
    // Compares from column 10, the dialog's left edge, for the length of the expected text. A
    // control's screen row is 5 plus its layout row: the edit field at 2 is on 7, the buttons at 5
    // are on 10. The bottom frame is on 4 + 9 - 1 = 12.
    for (const Row& r : rows) EXPECT_EQ(headless::row(r.row).substr(10, std::string(r.text).size()), r.text) << r.row;
    EXPECT_NE(headless::row(4).find(" Varnex/PC "), std::string::npos);
    // The list starts at layout column 24, so 11 + 24 = 35 on the screen, with a blank cell before
    // each entry.
    EXPECT_EQ(headless::row(7).substr(35, 8), " Master ");
    EXPECT_EQ(headless::row(8).substr(35, 6), " Host ");
    // The selected entry is drawn in the selection colours, the other not.
    EXPECT_NE(headless::attr_at(36, 8), headless::attr_at(36, 7));
    // Rows outside the dialog show the desktop.
    EXPECT_EQ(headless::char_at(10, 3), 0xB0);
}

TEST_F(WindowTest, MonochromeDrawsBlackAndWhiteOnly) {
    ASSERT_EQ(define_dialog(12, "dialog 12 0 1 20 5 \"Err\"\ntext 1 1 1 10 \"Red box\"\n"), "");
    // Has to come before create_dialog, since the colours go to the next window made.
    set_next_colors(ColorSet{kRed, kYellow, kYellow, kYellow});
    Window w = create_dialog(
        kModeless, 12, [](Window, int, long) { return 1; }, 0);
    int row = headless::find_row("Red box"), col = headless::find_in_row(row, "Red box");
    uint8_t colour = headless::attr_at(col, row);
    EXPECT_EQ(colour >> 4, 4);  // red background
    set_monochrome(true);
    EXPECT_FALSE(display_has_color());
    // The dialog was drawn in colour before the switch. Reading the same cell without a flush
    // shows that the open windows are redrawn at once.
    uint8_t mono = headless::attr_at(col, row);
    EXPECT_TRUE(mono == 0x07 || mono == 0x70 || mono == 0x0F || mono == 0x7F) << int(mono);
    close_window(w);
}

TEST_F(WindowTest, MessageBoxesAreRecordedAndAskUserTakesKeys) {
    show_error("Disk full");
    show_note("Saved");
    EXPECT_EQ(headless::errors(), (std::vector<std::string>{"Disk full"}));
    EXPECT_EQ(headless::notes(), (std::vector<std::string>{"Saved"}));
    struct Case {
        std::vector<int> keys;
        int answer;
    };
    // The answer is the button's number from 1. Esc gives 0, and so does an empty script, so the
    // box ends even when no key is left.
    const Case cases[] = {
        {{K_ENTER}, 1}, {{K_ESC}, 0}, {{K_TAB, K_ENTER}, 2}, {{key_alt('n')}, 2}, {{}, 0},
    };
    for (const Case& c : cases) {
        for (int k : c.keys) headless::feed_key(k);
        EXPECT_EQ(ask_user("&Yes", "&No", "Cancel", "Go on?"), c.answer);
    }
    // An empty caption leaves its button out; Esc makes no choice, not the
    // last button's.
    headless::feed_key(K_TAB);
    headless::feed_key(K_ENTER);
    EXPECT_EQ(ask_user("Stay", "Quit", "", "Quit?"), 2);
    headless::feed_key(K_ESC);
    EXPECT_EQ(ask_user("Stay", "Quit", "", "Quit?"), 0);
}

TEST_F(WindowTest, TerminateAppCleansUpOnceAndEndsEveryLoop) {
    ASSERT_EQ(define_dialog(301, "dialog 301 * * 30 6 \"Inner\"\n button 1 2 2 8 \"OK\"\n"), "");
    // Queued before the dialog exists; the modal loop delivers it to the handler as DLG_CHAR, and
    // the handler ends the application from inside the loop.
    headless::feed_key('q');
    int after = 0;
    create_dialog(
        kModal, 301,
        [&](Window, int code, long) {
            if (code == DLG_CHAR) terminate_app();
            return 1;
        },
        0);
    // Reached only when the modal call has returned although its handler keeps answering 1.
    ++after;
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(app_terminated());
    EXPECT_EQ(cleanups, 1);
    // A second call must not run the cleanup again. After the end no window is left, and a new
    // dialog is refused with 0.
    terminate_app();
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(top_window(), 0);
    EXPECT_EQ(create_dialog(
                  kModeless, 301, [](Window, int, long) { return 1; }, 0),
              0);
}

TEST_F(WindowTest, EventLoopEndsWhenTheScriptRunsOutAndQuitReachesTheApplication) {
    headless::feed_quit();
    // Queued after the quit request: its E_SIZE must still arrive, which shows that the request is
    // passed to the application and does not stop the loop by itself.
    headless::feed_resize(120, 40);
    run_event_loop();
    EXPECT_EQ(count(E_QUIT), 1);
    ASSERT_EQ(count(E_SIZE), 1);
    EXPECT_TRUE(app_terminated());
    EXPECT_EQ(cleanups, 1);
}

}  // namespace
}  // namespace korvan

namespace korvan {
namespace {

TEST(NoBackEnd, MessagesGoToStderrWhenTheToolkitWasNeverStarted) {
    // Takes the back end away, leaving the toolkit as it is before any start.
    ui::install_backend(nullptr);
    sound_beep();  // makes a back end on demand, which does not count as started
    ::testing::internal::CaptureStderr();
    show_error("Could not open Log File KORVAN.LOG");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not open Log File KORVAN.LOG\n");
    // The reset starts the toolkit on the headless back end. From here on the same call records
    // its message, and stderr must stay empty.
    headless::reset();
    ::testing::internal::CaptureStderr();
    show_error("recorded");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(headless::errors(), (std::vector<std::string>{"recorded"}));
}

}  // namespace
}  // namespace korvan
