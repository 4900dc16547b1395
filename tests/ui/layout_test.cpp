// The resource file syntax of dialogs and menus: what parses, and the line
// numbers of mistakes.
#include <gtest/gtest.h>

#include "platform/ui/headless.h"
#include "platform/ui/help_file.h"
#include "platform/ui/layout.h"
#include "platform/ui/resources.h"
#include "platform/ui/toolkit.h"

namespace korvan::ui {
namespace {

// Checks the text syntax of dialogs, menus, key names and help topics, then the resource text that
// holds several such blocks. The parsers return either a value or an error that begins with the
// line of the mistake, so the tests look at one or the other. The later tests go through the
// toolkit as a program would, loading text and then creating dialogs or menus by id. Those share
// the loaded resources and the error variable, so they reset the headless state first, clear the
// variable before each expected failure and put the built-in resources back at the end.
TEST(Layout, DialogParsesControlsAndOptions) {
    auto p = parse_dialog_text(R"(dialog 270 * 3 50 12 "Options \"A\""
# a comment
  edit 3 1 1 20 "init" max 11 masked
  list 4 1 3 20 5 multi
  check 5 25 3 20 "&Fast" checked disabled
  button 1 1 9 10 "OK" default
end
  button 9 1 1 1 "ignored after end"
)");
    ASSERT_TRUE(p.value) << p.error;
    const DialogLayout& d = *p.value;
    // An asterisk in place of a position is stored as -1, while a number is kept as written.
    EXPECT_EQ(d.col, -1);
    EXPECT_EQ(d.row, 3);
    EXPECT_EQ(d.title, "Options \"A\"");
    // Four, not five: parsing stops at end, so the button after it is never added.
    ASSERT_EQ(d.controls.size(), 4u);
    EXPECT_EQ(d.controls[0].max_length, 11);
    EXPECT_TRUE(d.controls[0].masked);
    EXPECT_EQ(d.controls[0].text, "init");
    EXPECT_EQ(d.controls[1].height, 5);
    EXPECT_TRUE(d.controls[1].multi);
    EXPECT_TRUE(d.controls[2].checked && d.controls[2].disabled);
    EXPECT_TRUE(d.controls[3].is_default);
}

TEST(Layout, ListsMayTakeTheirOwnKeys) {
    auto p = parse_dialog_text(R"(dialog 271 0 1 60 10
  list 5 0 0 28 5 multi keys
  list 6 29 0 28 5 keys
  list 7 0 6 28 2 multi
)");
    ASSERT_TRUE(p.value) << p.error;
    const auto& c = p.value->controls;
    ASSERT_EQ(c.size(), 3u);
    EXPECT_TRUE(c[0].keys && c[0].multi);
    EXPECT_TRUE(c[1].keys);
    EXPECT_FALSE(c[1].multi);
    EXPECT_FALSE(c[2].keys);
    EXPECT_TRUE(c[2].multi);
    // On anything but a list the option is a mistake.
    for (const char* line : {"button 1 0 0 10 \"OK\" keys", "edit 3 0 0 10 keys", "text 0 0 0 10 \"x\" keys"}) {
        auto bad = parse_dialog_text(std::string("dialog 1 0 0 20 5\n") + line);
        EXPECT_FALSE(bad.value) << line;
        EXPECT_EQ(bad.error, "line 2: keys is an option of lists") << line;
    }
}

TEST(Layout, EditFieldsMayReportEachChange) {
    auto p = parse_dialog_text("dialog 275 0 1 40 6\n  edit 6 0 0 20 \"\" max 31 notify\n  edit 7 0 1 20\n");
    ASSERT_TRUE(p.value) << p.error;
    // The empty quoted text in the first field holds the place of the initial text, so that the
    // options after it are still read as options.
    EXPECT_TRUE(p.value->controls[0].notify);
    EXPECT_FALSE(p.value->controls[1].notify);
    auto bad = parse_dialog_text("dialog 1 0 0 20 5\nlist 5 0 0 10 2 notify");
    EXPECT_FALSE(bad.value);
    EXPECT_EQ(bad.error, "line 2: notify is an option of edit fields");
}

TEST(Layout, MistakesNameTheirLine) {
    struct Case {
        const char* text;
        const char* error_start;
    };
    const Case cases[] = {
        {"dialog 1 0 0 90 5", "line 1:"},
        {"dialog 1 0 0 20 5\nbutton 1 0 0 10 \"OK\"\nwidget 2 0 1 5", "line 3: unknown control kind"},
        {"dialog 1 0 0 20 5\nbutton 1 0 0 30 \"OK\"", "line 2: the control does not fit"},
        {"dialog 1 0 0 20 5\nbutton 1 0 0 5\nbutton 1 6 0 5", "line 3: control id 1 used twice"},
        {"dialog 1 0 0 20 5\nedit 3 0 0 5 max 300", "line 2: max takes"},
        {"dialog 1 0 0 20 5\n\nbutton 1 0 0 5 \"OK", "line 3: unterminated"},
        {"dialog 1 0 0 20 5\nbutton 0 0 0 5", "line 2: only text controls"},
        {"dialog 1 0 0 20 5\ncheck 2 0 0 5 bold", "line 2: unknown option"},
    };
    for (const Case& c : cases) {
        auto p = parse_dialog_text(c.text);
        EXPECT_FALSE(p.value) << c.text;
        // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
        // rest of the message free to change.
        EXPECT_EQ(p.error.rfind(c.error_start, 0), 0u) << p.error;
    }
}

TEST(Layout, PositionsAndSizesOffTheScreenAreRefusedWithTheirLine) {
    // Each would overflow the fit checks' sums if it were let through.
    struct Case {
        const char* text;
        const char* error_start;
    };
    // 2147483647 is the largest 32-bit int, so adding even 1 to it would overflow; the range has
    // to be checked before any sum is formed. The values 81 and -1 show that ordinary numbers just
    // outside the range are refused as well.
    const Case cases[] = {
        {"dialog 1 0 0 2147483647 5", "line 1: the dialog does not fit"},
        {"dialog 1 0 0 20 2147483647", "line 1: the dialog does not fit"},
        {"dialog 1 2147483647 0 20 5", "line 1: the dialog does not fit"},
        {"dialog 1 0 2147483647 20 5", "line 1: the dialog does not fit"},
        {"dialog 1 81 0 4 5", "line 1: the dialog does not fit"},
        {"dialog 1 0 0 20 5\nbutton 1 0 0 2147483647", "line 2: bad control position or size"},
        {"dialog 1 0 0 20 5\n\nlist 4 0 0 5 2147483647", "line 3: bad control position or size"},
        {"dialog 1 0 0 20 5\nbutton 1 2147483647 0 5", "line 2: bad control position or size"},
        {"dialog 1 0 0 20 5\nbutton 1 0 2147483647 5", "line 2: bad control position or size"},
        {"dialog 1 0 0 20 5\nbutton 1 0 0 81", "line 2: bad control position or size"},
        {"dialog 1 0 0 20 5\nbutton 1 0 0 -1", "line 2: bad control position or size"},
    };
    for (const Case& c : cases) {
        auto p = parse_dialog_text(c.text);
        EXPECT_FALSE(p.value) << c.text;
        EXPECT_EQ(p.error.rfind(c.error_start, 0), 0u) << c.text << ": " << p.error;
    }
    // The largest that fit are still taken.
    auto whole = parse_dialog_text("dialog 1 0 0 80 25\nlist 2 0 0 78 23");
    ASSERT_TRUE(whole.value) << whole.error;
    EXPECT_EQ(whole.value->controls[0].width, 78);
}

TEST(Layout, LinesOfOnlyFormFeedsOrVerticalTabsAreBlank) {
    for (const char* blank : {"\f", "\v", " \f\v\t ", "\f# a comment"}) {
        // The gap is a line break, the odd blank line and another break, so the blank text always
        // stands on a line of its own.
        std::string gap = "\n";
        gap += blank;
        gap += '\n';
        std::string dialog = "dialog 1 0 0 20 5";
        // The inner parentheses append the gap first and then the line. The empty last entry adds
        // a gap after the final control, so a blank line at the end is covered too.
        for (const char* line : {"button 1 0 0 5 \"OK\"", ""}) (dialog += gap) += line;
        auto d = parse_dialog_text(dialog);
        ASSERT_TRUE(d.value) << d.error;
        EXPECT_EQ(d.value->controls.size(), 1u);
        std::string menu = "menu 1";
        for (const char* line : {"bar 256 \"&File\"", "item 2 \"&Go\"", ""}) (menu += gap) += line;
        auto m = parse_menu_text(menu);
        ASSERT_TRUE(m.value) << m.error;
        ASSERT_EQ(m.value->size(), 1u);
        EXPECT_EQ((*m.value)[0].items.size(), 1u);
    }
    // Callers may hand in lines they did not trim.
    for (const char* blank : {"\f", "\v", "\f\v"}) {
        // parse_menu and parse_dialog take lines already split, each with its number, so this
        // reaches them without the whole-text functions that could have trimmed the lines before.
        auto raw = parse_menu({1, "menu 1"}, {{2, blank}, {3, "bar 256 \"&File\""}});
        ASSERT_TRUE(raw.value) << raw.error;
        EXPECT_EQ(raw.value->size(), 1u);
        auto raw_dialog = parse_dialog({1, "dialog 1 0 0 20 5"}, {{2, blank}});
        ASSERT_TRUE(raw_dialog.value) << raw_dialog.error;
        EXPECT_TRUE(raw_dialog.value->controls.empty());
    }
}

TEST(Layout, MenuParsesEntriesItemsAndKeys) {
    auto p = parse_menu_text(R"(menu 9001
bar 256 "&File"
item 263 "&Save" key F2
separator
item 268 "E&xit" key Alt+X checked
bar 769 "F&ormats" disabled
)");
    ASSERT_TRUE(p.value) << p.error;
    const MenuTree& t = *p.value;
    ASSERT_EQ(t.size(), 2u);
    // A separator takes a place in the list like an item, so there are three, and "E&xit" is at
    // index 2.
    ASSERT_EQ(t[0].items.size(), 3u);
    EXPECT_EQ(t[0].items[0].key, key_f(2));
    EXPECT_TRUE(t[0].items[1].separator);
    EXPECT_EQ(t[0].items[2].key, K_ALT_X);
    EXPECT_TRUE(t[0].items[2].checked);
    EXPECT_FALSE(t[1].enabled);
    struct Case {
        const char* text;
        const char* error_start;
    };
    // An item needs a bar entry before it, a key name must be one that parse_key_name knows, and
    // neither a zero id nor a word in place of the menu number is accepted.
    const Case bad[] = {
        {"menu 1\nitem 2 \"x\"", "line 2: item before"},
        {"menu 1\nbar 2 \"x\" key Hyper+Q", "line 2: unknown key"},
        {"menu 1\nbar 0 \"x\"", "line 2: menu id"},
        {"menu x", "line 1:"},
    };
    for (const Case& c : bad) {
        auto e = parse_menu_text(c.text);
        EXPECT_FALSE(e.value);
        EXPECT_EQ(e.error.rfind(c.error_start, 0), 0u) << e.error;
    }
}

TEST(Layout, KeyNamesAndHotLetters) {
    EXPECT_EQ(parse_key_name("F1"), K_F1);
    EXPECT_EQ(parse_key_name("f12"), K_F12);
    // Control with a letter gives the letter's place in the alphabet, and T is the 20th.
    EXPECT_EQ(parse_key_name("Ctrl+T"), 20);
    EXPECT_EQ(parse_key_name("alt+z"), K_ALT_Z);
    // Zero stands for no such key; the function keys end at F12.
    EXPECT_EQ(parse_key_name("F13"), 0);
    // The letter after the & is returned in lower case and the & is removed from the text. A
    // doubled && gives one plain &, and an & with nothing after it stays in the text with no hot
    // letter.
    EXPECT_EQ(split_hot_letter("E&xit"), (std::pair<std::string, char>{"Exit", 'x'}));
    EXPECT_EQ(split_hot_letter("Save && &Quit"), (std::pair<std::string, char>{"Save & Quit", 'q'}));
    EXPECT_EQ(split_hot_letter("trailing&"), (std::pair<std::string, char>{"trailing&", 0}));
}

TEST(Layout, DefinedLayoutsWinAndBadOnesAreRefused) {
    headless::reset();
    // The button is 50 wide in a dialog of 10, so define_dialog returns an error text. Nothing is
    // stored under 77, and creating it then fails like any missing layout.
    EXPECT_NE(define_dialog(77, "dialog 77 0 0 10 3\nbutton 1 0 0 50"), "");
    xvterrno = 0;
    EXPECT_EQ(create_dialog(
                  kModeless, 77, [](Window, int, long) { return 1; }, 0),
              0);
    EXPECT_EQ(xvterrno, 2);
}

TEST(Help, TopicsAndTheirLines) {
    auto topics = parse_help("# KORVAN help\ntopic Getting started\nLine one\n\nLine three\n\ntopic Keys\nF1 help\n");
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0].title, "Getting started");
    // The blank line between two lines of text is kept, but the one before the next topic is
    // dropped.
    EXPECT_EQ(topics[0].lines, (std::vector<std::string>{"Line one", "", "Line three"}));
    EXPECT_EQ(topics[1].lines, (std::vector<std::string>{"F1 help"}));
    EXPECT_TRUE(parse_help("text before any topic\n").empty());
}

}  // namespace
}  // namespace korvan::ui

namespace korvan {
namespace {

TEST(ResourceFile, DialogsMenusAndStringListsComeFromTheResourceText) {
    headless::reset();
    // Loading succeeds although dialog 262 holds a button that does not fit: the blocks are not
    // checked here, and the mistake shows only when that dialog is asked for.
    ASSERT_EQ(resources_load_text(R"(string 581 Host
string 582 Master
dialog 261 * * 30 6 "Home"
  list 6 1 1 20 2
  button 1 22 1 6 "OK" default
end
menu 9001
  bar 256 "&File"
  item 268 "E&xit"
end
dialog 262 0 0 10 3
  button 1 0 0 50
end
)"),
              "");
    // Both ends of the id range are included. Each entry keeps its string id as its value, which
    // is how 581 comes back from the first node.
    Slist modes = load_string_list(581, 582);
    ASSERT_EQ(slist_count(modes), 2);
    EXPECT_EQ(slist_node_string(modes, slist_head(modes)), "Host");
    EXPECT_EQ(slist_get(modes, slist_head(modes)), 581);
    xvterrno = 0;
    // One missing id fails the whole range: 581 and 582 exist, but no partial list is returned.
    EXPECT_EQ(load_string_list(581, 583), 0);
    EXPECT_EQ(xvterrno, 2);
    Window w = create_dialog(
        kModeless, 261, [](Window, int, long) { return 1; }, 0);
    ASSERT_NE(w, 0);
    // Given a string list, lbox_add inserts all its entries in one call, hence the count of 2.
    EXPECT_TRUE(lbox_add(w, 6, -1, modes));
    EXPECT_EQ(lbox_count_all(w, 6), 2);
    // The list still belongs to the caller after lbox_add and is released here.
    slist_dispose(modes);
    EXPECT_TRUE(load_menu_bar(9001));
    EXPECT_TRUE(find_menu_item(268));
    // A malformed layout in the file is refused as a missing resource.
    xvterrno = 0;
    EXPECT_EQ(create_dialog(
                  kModeless, 262, [](Window, int, long) { return 1; }, 0),
              0);
    EXPECT_EQ(xvterrno, 2);
    resources_load_from("/nonexistent");  // back to the built-in copy
}

TEST(ResourceFile, BlankLinesOfFormFeedsInsideBlocksAreSkipped) {
    headless::reset();
    ASSERT_EQ(resources_load_text("dialog 263 0 0 20 5\n\f\n  button 1 0 0 6 \"OK\"\n\v\nend\n"
                                  "menu 9002\n\f\n  bar 256 \"&File\"\n\v\nend\n"),
              "");
    std::string error;
    // Looked up directly instead of through create_dialog, so that a failure can print the
    // parser's message.
    auto d = ui::find_dialog_layout(263, error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->controls.size(), 1u);
    auto m = ui::find_menu(9002, error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->size(), 1u);
    // The loaded text is shared by the whole process, so it is replaced before other tests run.
    resources_load_from("/nonexistent");
}

}  // namespace
}  // namespace korvan
