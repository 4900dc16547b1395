// List boxes and string lists: several selections, first selection, clear,
// the cursor, keys, clicks and the wheel, and the string list operations
// behind them.
#include <gtest/gtest.h>

#include "platform/ui/headless.h"
#include "platform/ui/toolkit.h"

namespace korvan {
namespace {

// Drives the list box and string list calls of the toolkit on a headless screen and checks their
// results, cell contents and handler notices. SetUp resets the screen, builds dialog 400 with a
// multi-selection list 5 and a single-choice list 7, and fills both with the same six entries. Fed
// keys, clicks and wheel turns wait in a queue until flush_events runs them, so a test feeds
// first, flushes, then reads. The dialog's handler collects list notices in a shared vector, which
// lets tests count how often the program was told. The string list and memory block tests at the
// end need no dialog.
class ListBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::reset();
        // An empty result means the definition was accepted, so a rejected one shows up here as a
        // mismatch.
        ASSERT_EQ(define_dialog(400, R"(dialog 400 0 1 60 12 "Lists"
list 5 1 1 20 4 multi
list 7 30 1 20 4
button 1 1 8 10 "OK" default
)"),
                  "");
        dialog = create_dialog(
            kModeless, 400,
            [this](Window, int code, long info) {
                // Only codes of the two lists are kept, so a count of notices is not disturbed by
                // the button or other dialog events.
                if (code == 5 || code == 7) notices.emplace_back(code, info);
                return 1;
            },
            0);
        ASSERT_NE(dialog, 0);
        SlistHolder names;
        // Every entry carries the value 10, which the selection test reads back through the list
        // that lbox_get_sel returns.
        for (const char* s : {"one", "two", "three", "four", "five", "six"}) slist_add(names.get(), s, 10);
        ASSERT_TRUE(lbox_add(dialog, 5, -1, names.get()));
        ASSERT_TRUE(lbox_add(dialog, 7, -1, names.get()));
    }
    // The screen cell of entry `row` of list `control`.
    int list_col(int control) const { return 1 + (control == 5 ? 1 : 30) + 2; }
    // The screen row of the list's first line.
    static int first_row() { return headless::find_row("Lists") + 2; }
    // The text the list shows on its line `line`, without the scroll arrows.
    std::string shown(int control, int line) const {
        // The column counts from 1 and substr from 0, hence the minus one: list 5 gives column 4,
        // so 18 cells are cut from offset 3.
        std::string cells = headless::row(first_row() + line).substr(static_cast<size_t>(list_col(control) - 1), 18);
        // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
        // an empty string.
        return cells.substr(0, cells.find_last_not_of(' ') + 1);
    }
    // Refills list 5 with "e0", "e1", ...: more entries than a few views.
    void fill_long(int count) {
        // Clearing first makes the entry's number equal its position, so "e8" on the top line
        // means the view starts at position 8.
        lbox_clear(dialog, 5);
        for (int i = 0; i < count; ++i) {
            std::string name = "e";
            name += std::to_string(i);
            lbox_add(dialog, 5, -1, name);
        }
    }
    // 0 stands for no dialog; SetUp asserts that creation gave something else.
    Window dialog = 0;
    // Pairs of the list's control number and the info value, in the order they arrived.
    std::vector<std::pair<int, long>> notices;
};

TEST_F(ListBoxTest, SeveralSelectionsFirstSelectionAndClear) {
    EXPECT_EQ(lbox_count_all(dialog, 5), 6);
    EXPECT_EQ(lbox_count_sel(dialog, 5), 0);
    EXPECT_EQ(lbox_get_first_sel(dialog, 5), -1);
    // Position 4 is selected before 1 on purpose: the results must come back in list order, not in
    // order of selection.
    lbox_set_sel(dialog, 5, 4, true);
    lbox_set_sel(dialog, 5, 1, true);
    EXPECT_EQ(lbox_count_sel(dialog, 5), 2);
    EXPECT_EQ(lbox_get_first_sel(dialog, 5), 1);
    EXPECT_EQ(lbox_get_sel_index(dialog, 5), (std::vector<int>{1, 4}));
    // The selected entries come back as a string list of their own, with text and value, and the
    // holder keeps its handle for the rest of the test.
    SlistHolder sel(lbox_get_sel(dialog, 5));
    ASSERT_EQ(slist_count(sel.get()), 2);
    EXPECT_EQ(slist_node_string(sel.get(), slist_head(sel.get())), "two");
    EXPECT_EQ(slist_get(sel.get(), slist_head(sel.get())), 10);
    lbox_set_sel(dialog, 5, 1, false);
    EXPECT_EQ(lbox_get_first_sel(dialog, 5), 4);
    EXPECT_EQ(lbox_get_elt(dialog, 5, 2), "three");
    // Clearing takes the selection along with the entries: position 4 was still selected, yet the
    // first selection is -1 afterwards.
    EXPECT_TRUE(lbox_clear(dialog, 5));
    EXPECT_EQ(lbox_count_all(dialog, 5), 0);
    EXPECT_EQ(lbox_get_first_sel(dialog, 5), -1);
}

TEST_F(ListBoxTest, SingleChoiceListKeepsOneSelection) {
    lbox_set_sel(dialog, 7, 2, true);
    // Selecting 5 drops 2 without an explicit deselect, unlike in list 5, where both would stay.
    lbox_set_sel(dialog, 7, 5, true);
    EXPECT_EQ(lbox_get_sel_index(dialog, 7), (std::vector<int>{5}));
}

TEST_F(ListBoxTest, BadArgumentsFailWithXvterrno3) {
    struct Case {
        const char* what;
        bool ok;
    };
    // Must come before the array, because the calls run while its initializers are evaluated, not
    // in the loop below.
    xvterrno = 0;
    const Case cases[] = {
        {"position past the end", lbox_set_sel(dialog, 5, 6, true)},
        {"negative position", lbox_set_sel(dialog, 5, -1, true)},
        {"not a list", lbox_add(dialog, 1, -1, "x")},
        {"no such control", lbox_clear(dialog, 99)},
        {"no such dialog", lbox_add(dialog + 100, 5, -1, "x")},
        {"insert past the end", lbox_add(dialog, 5, 7, "x")},
        {"disposed list",
         [] {
             Slist l = slist_create();
             slist_dispose(l);
             return lbox_add(0, 5, -1, l);
         }()},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.ok) << c.what;
    // Read once after all the calls, so it shows the value they leave behind rather than one value
    // per case.
    EXPECT_EQ(xvterrno, 3);
    // The refused calls added and removed nothing. With six entries, 5 is the last position to
    // select, and an insert at 7 is already refused.
    EXPECT_EQ(lbox_count_all(dialog, 5), 6);
}

TEST_F(ListBoxTest, KeysMoveCursorAndSpaceTogglesInMultiList) {
    set_focus(dialog, 5);
    headless::feed_key(' ');  // select "one"
    headless::feed_key(K_DOWN);
    headless::feed_key(K_DOWN);
    headless::feed_key(' ');  // select "three"
    headless::feed_key(K_UP);
    headless::feed_key(K_UP);
    headless::feed_key(' ');  // deselect "one"
    flush_events();
    EXPECT_EQ(lbox_get_sel_index(dialog, 5), (std::vector<int>{2}));
    // The three presses of Space each gave a notice; the four arrow keys gave none, since in a
    // multi list they move only the cursor.
    EXPECT_EQ(notices.size(), 3u);
}

TEST_F(ListBoxTest, ArrowsMoveTheSelectionOfASingleChoiceList) {
    set_focus(dialog, 7);
    headless::feed_key(K_DOWN);
    headless::feed_key(K_DOWN);
    headless::feed_key(K_END);
    headless::feed_key(K_DOWN);  // at the end: nothing changes, no notice
    flush_events();
    EXPECT_EQ(lbox_get_sel_index(dialog, 7), (std::vector<int>{5}));
    // Here moving is selecting, so two steps down and End make three notices. The last Down finds
    // the selection already at 5 and adds none.
    EXPECT_EQ(notices.size(), 3u);
}

TEST_F(ListBoxTest, ClicksToggleAndDoubleClicksAreReported) {
    int top = headless::find_row("Lists") + 2;  // first list row
    headless::feed_click(list_col(5), top + 1);
    // The row offset is the entry's position while the view is at the top: top + 1 is "two" and
    // top + 3 is "four".
    headless::feed_click(list_col(5), top + 3);
    headless::feed_click(list_col(5), top + 1);        // toggles "two" off
    headless::feed_click(list_col(5), top + 3, true);  // keeps "four" on
    flush_events();
    EXPECT_EQ(lbox_get_sel_index(dialog, 5), (std::vector<int>{3}));
    // One notice per click fed, including the one that deselects. The double click is fed as a
    // single event and gives a single notice, told apart by its info value.
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[2].second, 0);
    EXPECT_EQ(notices[3].second, kInfoDoubleClick);
    // A click below the last entry selects nothing.
    lbox_clear(dialog, 7);
    lbox_add(dialog, 7, -1, "only");
    // The list has one entry on its first line, so the third line is inside the box but has no
    // entry behind it.
    headless::feed_click(list_col(7), top + 2);
    flush_events();
    EXPECT_EQ(lbox_count_sel(dialog, 7), 0);
}

TEST_F(ListBoxTest, InsertTogglesTheEntryAndMovesDownInAMultiList) {
    set_focus(dialog, 5);
    headless::feed_key(K_INS);  // marks "one"
    headless::feed_key(K_INS);  // marks "two"
    // Two inserts have moved the cursor from 0 to 2. Up takes it to 1, and the next Insert unmarks
    // "two" and moves on to 2 again.
    headless::feed_key(K_UP);
    headless::feed_key(K_INS);  // unmarks "two"
    flush_events();
    EXPECT_EQ(lbox_get_sel_index(dialog, 5), (std::vector<int>{0}));
    EXPECT_EQ(lbox_get_cursor(dialog, 5), 2);
    ASSERT_EQ(notices.size(), 3u);
    for (const auto& [code, info] : notices) {
        EXPECT_EQ(code, 5);
        EXPECT_EQ(info, 0);
    }
    // On the last entry it marks and stays; the view follows the cursor.
    headless::feed_key(K_END);
    headless::feed_key(K_INS);
    // An odd number of presses on "six" leaves it marked: on, off, on. The cursor cannot move past
    // position 5, so all three hit the same entry.
    headless::feed_key(K_INS);  // unmarks "six" again
    headless::feed_key(K_INS);
    flush_events();
    EXPECT_EQ(lbox_get_sel_index(dialog, 5), (std::vector<int>{0, 5}));
    EXPECT_EQ(lbox_get_cursor(dialog, 5), 5);
    // With the cursor on position 5 and four lines in view, the view starts at position 2 and
    // "six" is on the bottom line.
    EXPECT_EQ(shown(5, 3), "six");
}

TEST_F(ListBoxTest, InsertIsNoListKeyInASingleChoiceListOrAnEmptyOne) {
    std::vector<long> chars;
    // A second dialog from the same definition. SetUp filled only the first one, so both lists
    // start empty here, and this handler also records DLG_CHAR.
    Window other = create_dialog(
        kModeless, 400,
        [&](Window, int code, long info) {
            // The key is in the low 16 bits of info, so the rest is masked off before comparing.
            if (code == DLG_CHAR) chars.push_back(info & 0xFFFF);
            if (code == 5 || code == 7) notices.emplace_back(code, info);
            return 1;
        },
        0);
    lbox_add(other, 7, -1, "alone");
    set_focus(other, 7);
    headless::feed_key(K_INS);
    flush_events();
    set_focus(other, 5);  // empty: nothing to mark
    headless::feed_key(K_INS);
    flush_events();
    // Two presses of Insert leave exactly one DLG_CHAR, and neither gives a list notice or a
    // selection.
    EXPECT_EQ(chars, (std::vector<long>{K_INS}));
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(lbox_count_sel(other, 7), 0);
    EXPECT_EQ(lbox_get_cursor(other, 7), 0);
}

TEST_F(ListBoxTest, CursorIsReadAndSetClampedAndScrolledIntoView) {
    EXPECT_EQ(lbox_get_cursor(dialog, 5), 0);
    EXPECT_TRUE(lbox_set_cursor(dialog, 5, 4));
    EXPECT_EQ(lbox_get_cursor(dialog, 5), 4);
    EXPECT_EQ(shown(5, 3), "five") << "the cursor is brought into the 4-line view";
    EXPECT_EQ(lbox_count_sel(dialog, 5), 0) << "the cursor is no selection";
    struct Case {
        int position, cursor;
    };
    // Positions outside 0 to 5 are moved to the nearest end and still count as success: 6 becomes
    // 5 and -1 becomes 0. Here -1 does not mean the end, as it does for lbox_add.
    for (const Case c : {Case{99, 5}, Case{-7, 0}, Case{6, 5}, Case{-1, 0}}) {
        EXPECT_TRUE(lbox_set_cursor(dialog, 5, c.position));
        EXPECT_EQ(lbox_get_cursor(dialog, 5), c.cursor) << c.position;
    }
    // The loop ended with the cursor at 0, which has pulled the view back to the top.
    EXPECT_EQ(shown(5, 0), "one");
    // Keys go on from where the program put the cursor.
    lbox_set_cursor(dialog, 5, 3);
    set_focus(dialog, 5);
    headless::feed_key(' ');
    flush_events();
    EXPECT_EQ(lbox_get_sel_index(dialog, 5), (std::vector<int>{3}));

    // Cleared before each failing call, so that an error left by the previous one cannot pass for
    // this one's.
    xvterrno = 0;
    EXPECT_EQ(lbox_get_cursor(dialog, 1), -1);  // a button
    EXPECT_EQ(xvterrno, 3);
    xvterrno = 0;
    EXPECT_FALSE(lbox_set_cursor(dialog, 99, 0));
    EXPECT_EQ(xvterrno, 3);
    xvterrno = 0;
    EXPECT_FALSE(lbox_set_cursor(dialog + 100, 5, 0));
    EXPECT_EQ(xvterrno, 3);
    xvterrno = 0;
    EXPECT_EQ(lbox_get_cursor(dialog + 100, 5), -1);
    EXPECT_EQ(xvterrno, 3);
    // An empty list has no cursor to read, but may be given one.
    lbox_clear(dialog, 7);
    xvterrno = 0;
    // The same -1 as for a wrong control, but xvterrno stays 0; only the error number tells an
    // empty list from a bad argument.
    EXPECT_EQ(lbox_get_cursor(dialog, 7), -1);
    EXPECT_TRUE(lbox_set_cursor(dialog, 7, 3));
    EXPECT_EQ(xvterrno, 0);
    lbox_add(dialog, 7, -1, "new");
    // The 3 given to the empty list does not survive as such: with a single entry the cursor reads
    // 0.
    EXPECT_EQ(lbox_get_cursor(dialog, 7), 0);
}

TEST_F(ListBoxTest, CursorStaysInsideAListClearedAndRefilledShorter) {
    fill_long(12);
    lbox_set_cursor(dialog, 5, 11);
    // The cursor on position 11 needs a view of 8 to 11. That scroll offset must not outlive the
    // clear, or the two new entries would lie above the view.
    ASSERT_EQ(shown(5, 0), "e8");
    lbox_clear(dialog, 5);
    lbox_add(dialog, 5, -1, "a");
    lbox_add(dialog, 5, -1, "b");
    EXPECT_EQ(lbox_get_cursor(dialog, 5), 0);
    EXPECT_EQ(shown(5, 0), "a") << "the view starts at the top again";
    // The keys work on the entries that are there.
    set_focus(dialog, 5);
    // The first press marks "a" and moves to "b"; the other two mark and unmark "b" at the end of
    // the list, leaving just position 0.
    headless::feed_key(K_INS);
    headless::feed_key(K_INS);
    headless::feed_key(K_INS);
    flush_events();
    EXPECT_EQ(lbox_get_sel_index(dialog, 5), (std::vector<int>{0}));
    EXPECT_EQ(lbox_get_cursor(dialog, 5), 1);
    // Suspended while refilled, the same.
    lbox_suspend(dialog, 5);
    // The cursor was at 1 from the keys above, which the single new entry does not have.
    lbox_clear(dialog, 5);
    lbox_add(dialog, 5, -1, "c");
    lbox_resume(dialog, 5);
    EXPECT_EQ(lbox_get_cursor(dialog, 5), 0);
}

TEST_F(ListBoxTest, WheelScrollsTheListUnderThePointerAndLeavesTheSelection) {
    fill_long(12);
    lbox_set_sel(dialog, 5, 1, true);
    lbox_set_sel(dialog, 7, 2, true);
    set_focus(dialog, 5);
    // Taken before any wheel turn, to show that list 7 did not scroll along.
    const std::string other_before = shown(7, 0);
    struct Step {
        int delta;
        std::string first;  // what the view's first line shows
        int cursor;
    };
    // The cursor moves only when the view would leave it behind.
    const Step steps[] = {
        {+1, "e3", 3}, {+1, "e6", 6}, {-1, "e3", 6}, {-1, "e0", 3}, {-1, "e0", 3},  // at the top: nothing to scroll
        {+1, "e3", 3}, {+1, "e6", 6}, {+1, "e8", 8},                                // the last view
        {+1, "e8", 8},
    };
    for (const Step& s : steps) {
        // A turn moves the view three lines. Twelve entries in four lines put the last view at 8,
        // so the third turn down goes from 6 to 8, not 9. Turning back from 6 to 3 shows 3 to 6
        // and keeps the cursor at 6; the next view, 0 to 3, pulls it to 3.
        headless::feed_wheel(list_col(5), first_row() + 2, s.delta);
        flush_events();
        EXPECT_EQ(shown(5, 0), s.first) << s.delta;
        EXPECT_EQ(lbox_get_cursor(dialog, 5), s.cursor) << s.first;
    }
    // "e1" has long left the view and the cursor has moved, yet it is still the selection.
    EXPECT_EQ(lbox_get_sel_index(dialog, 5), (std::vector<int>{1}));
    EXPECT_TRUE(notices.empty()) << "the wheel calls no handler";
    EXPECT_EQ(get_focus(dialog), 5);
    // The list beside it was not under the pointer.
    EXPECT_EQ(shown(7, 0), other_before);
    EXPECT_EQ(lbox_get_cursor(dialog, 7), 2);

    // Over a single-choice list the view scrolls, the selection stays.
    headless::feed_wheel(list_col(7), first_row(), +1);
    flush_events();
    // Six entries in four lines allow a top position of at most 2, so one turn stops at "three".
    // The cursor at 2 is still in view and need not move.
    EXPECT_EQ(shown(7, 0), "three");
    EXPECT_EQ(lbox_get_sel_index(dialog, 7), (std::vector<int>{2}));
    // Beside the lists (the button, an empty cell) it does nothing.
    headless::feed_wheel(list_col(5), first_row() + 7, +1);
    // Column 27 lies in the gap between the two lists.
    headless::feed_wheel(27, first_row(), +1);
    flush_events();
    EXPECT_EQ(lbox_get_cursor(dialog, 5), 8);
    EXPECT_EQ(lbox_get_cursor(dialog, 7), 2);
    EXPECT_TRUE(notices.empty());
}

TEST_F(ListBoxTest, WheelObeysTheModalRuleAndClearsTheStatusNote) {
    fill_long(12);
    ASSERT_EQ(define_dialog(401, R"(dialog 401 0 14 30 6 "Modal"
button 1 2 2 10 "OK" default
)"),
              "");
    const int over_list = first_row() + 1;
    // Below the modal dialog the list does not move, and no bell rings for it.
    headless::feed_wheel(list_col(5), over_list, +1);
    // Queued before the dialog is created, because creating a modal dialog returns only once it
    // has closed; without Esc waiting there, nothing in the script would close it.
    headless::feed_key(K_ESC);
    create_dialog(
        kModal, 401, [](Window, int code, long) { return code == DLG_CANCEL ? 0 : 1; }, 0);
    // The wheel turn was taken from the queue and dropped, not kept for the list to act on later.
    EXPECT_EQ(headless::pending(), 0u);
    EXPECT_EQ(shown(5, 0), "e0");
    EXPECT_EQ(headless::beeps(), 0);
    // A window that cannot take input is left alone too.
    enable_window(dialog, false);
    headless::feed_wheel(list_col(5), over_list, +1);
    flush_events();
    EXPECT_EQ(shown(5, 0), "e0");
    // In front again, the list scrolls; the wheel also ends a status note.
    enable_window(dialog, true);
    show_status_note("Not there yet");
    // Makes sure the note was on the key line at all, or its absence further down would prove
    // nothing.
    ASSERT_NE(key_line_text().find("Not there yet"), std::string::npos);
    headless::feed_wheel(list_col(5), over_list, +1);
    flush_events();
    // One step of three lines. Had one of the two earlier turns been saved up, the view would be
    // further down.
    EXPECT_EQ(shown(5, 0), "e3");
    EXPECT_EQ(key_line_text().find("Not there yet"), std::string::npos);
}

TEST_F(ListBoxTest, SuspendedListIsNotRepaintedUntilResumed) {
    // The row of the list's first entry, found while the list is still drawn normally; the new
    // entry must appear on this same row.
    int row = headless::find_row("one");
    ASSERT_GE(row, 0);
    lbox_suspend(dialog, 5);
    lbox_clear(dialog, 5);
    lbox_add(dialog, 5, -1, "replaced");
    // The list's contents have already changed; just the screen lags behind until the resume.
    EXPECT_EQ(headless::find_row("replaced"), -1);
    lbox_resume(dialog, 5);
    EXPECT_EQ(headless::find_row("replaced"), row);
}

TEST(Slist, AddSortedIgnoresCaseAndKeepsEqualTextsInOrder) {
    SlistHolder l;
    struct Entry {
        const char* text;
        long value;
    };
    const Entry in[] = {{"delta", 1}, {"Alpha", 2}, {"charlie", 3}, {"alpha", 4}, {"Bravo", 5}, {"ALPHA", 6}};
    for (const Entry& e : in) ASSERT_TRUE(slist_add_sorted(l.get(), e.text, e.value));
    std::vector<long> values;
    // The walk ends when slist_next gives 0, the handle that stands for no element.
    for (SlistElt e = slist_head(l.get()); e; e = slist_next(l.get(), e)) values.push_back(slist_get(l.get(), e));
    // The three spellings of alpha count as equal and keep their order of insertion, 2, 4, 6. Then
    // come Bravo 5, charlie 3 and delta 1.
    EXPECT_EQ(values, (std::vector<long>{2, 4, 6, 5, 3, 1}));
    // Compared with case, capitals sort first.
    SlistHolder cased;
    for (const Entry& e : in) slist_add_sorted(cased.get(), e.text, e.value, false);
    // "ALPHA" was added last but goes ahead of "Alpha", since the two first differ at the second
    // letter and capital L sorts before small l.
    EXPECT_EQ(slist_node_string(cased.get(), slist_head(cased.get())), "ALPHA");
}

TEST(Slist, RemoveCountAndStaleHandles) {
    Slist l = slist_create();
    slist_add(l, "a", 1);
    slist_add(l, "b", 2);
    slist_add(l, "c", 3);
    // Kept beyond the removal on purpose, to be used as a stale handle below.
    SlistElt second = slist_next(l, slist_head(l));
    EXPECT_TRUE(slist_remove(l, second));
    EXPECT_EQ(slist_count(l), 2);
    EXPECT_EQ(slist_node_string(l, slist_next(l, slist_head(l))), "c");
    xvterrno = 0;
    EXPECT_FALSE(slist_remove(l, second));
    // A stale element reads as an empty text, so callers that must tell it from an entry without
    // text need xvterrno.
    EXPECT_EQ(slist_node_string(l, second), "");
    EXPECT_EQ(xvterrno, 3);
    slist_dispose(l);
    EXPECT_FALSE(slist_valid(l));
    EXPECT_FALSE(slist_add(l, "d"));
    // A disposed list answers like one without elements, so a walk over it ends at once.
    EXPECT_EQ(slist_head(l), 0);
}

TEST(Memory, BlocksAreZeroedLockedAndFreedByHandle) {
    MemHandle h = mem_alloc(100);
    ASSERT_NE(h, 0);
    auto* p = static_cast<unsigned char*>(mem_lock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[99], 0);
    p[99] = 7;
    // A second lock gives access to the same bytes, and it is counted: two locks take two unlocks,
    // and a third unlock fails.
    EXPECT_EQ(static_cast<unsigned char*>(mem_lock(h))[99], 7);
    EXPECT_TRUE(mem_unlock(h));
    EXPECT_TRUE(mem_unlock(h));
    EXPECT_FALSE(mem_unlock(h));  // not locked any more
    EXPECT_TRUE(mem_free(h));
    // The handle is dead after the first free; using it again fails with false or a null pointer.
    EXPECT_FALSE(mem_free(h));
    EXPECT_EQ(mem_lock(h), nullptr);
}

}  // namespace
}  // namespace korvan
