// The format dialog on the headless toolkit: what each list offers and in
// what order, the narrowing by the side chosen first in either direction,
// direction toggling, single-entry lists, clear, the all-formats boxes, the
// "S7" and PC right sides, OK and CANCEL against the settings, and the
// validity rule the file panes use.
#include "options/format_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "options/option_dialogs.h"
#include "platform/ui/headless.h"
#include "platform/ui/layout.h"
#include "platform/ui/toolkit.h"
#include "resources/strings.h"
#include "support/fresh_session.h"

namespace korvan {
namespace {

using Ids = std::set<uint16_t>;

// The offer lists, as the format tables give them.
const Ids kPc = {1,  3,  5,  9,  17, 21, 23, 24, 25, 26, 29, 32, 36, 38,  39,  41,  42,  51,  53,  54,  55,  71, 74,
                 75, 76, 80, 81, 83, 85, 86, 87, 88, 89, 90, 96, 97, 101, 102, 103, 104, 105, 108, 110, 112, 115};
// The two offers share sixteen ids, for example 9, 26, 71 and 112, so an id in a list does not by
// itself tell which side the list belongs to.
const Ids kMac = {7,  8,  9,  11, 13, 14, 16, 20, 22, 26, 27, 28, 30, 31,  32,  35,  41,  42,
                  51, 53, 56, 57, 71, 74, 75, 76, 82, 84, 96, 97, 98, 102, 103, 107, 112, 114};
// This is the size of kPc and kMac joined: 45 and 36 ids with 16 in common give 65. Id 130 is in
// neither set and is not counted, so a format added to one of the sets changes this number only
// when the other lacks it.
constexpr size_t kCompleteCount = 65;

// A label as a control shows it: the hot-letter mark taken out.
std::string shown_text(int id) {
    std::string text = get_string(id);
    // Only the first mark is cut out and a later one would stay. A text without a mark comes back
    // unchanged.
    if (size_t at = text.find('&'); at != std::string::npos) text.erase(at, 1);
    return text;
}

// Used only to compare names without regard to case. The parameter is unsigned char because
// std::tolower is undefined for negative values, which a plain char holding a character above 127
// can have.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

class FormatLists : public ::testing::Test {
protected:
    void SetUp() override { test::fresh_session(); }
    void TearDown() override {
        // A test that stops at a failed ASSERT can leave its dialog open, so it is cancelled
        // before the toolkit is reset. After a normal end the window is already gone and nothing
        // is posted.
        if (window_exists(dialog)) post_command(dialog, DLG_CANCEL);
        headless::reset();
    }
    // The dialog is modeless, so create_dialog returns at once and the test drives it with
    // post_command. The fixture keeps one handle: close the old dialog before calling this again,
    // or TearDown can no longer reach it.
    Window open(RightSide right = RightSide::Macintosh) {
        dialog = create_dialog(kModeless, kFormatDialogId, format_dialog_handler(right), 0);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // needs a void function.
        EXPECT_NE(dialog, 0);
        return dialog;
    }
    // A set forgets order and repeated ids. Tests that care about either use format_list_ids
    // directly or read the list box.
    static Ids ids(int list) {
        const std::vector<uint16_t> v = format_list_ids(list);
        return {v.begin(), v.end()};
    }
    // Chooses the entry of `format` in `list` as a click does.
    void choose(int list, uint16_t format) {
        // The index of an id in this vector is taken as its position in the list box, so the two
        // must run in the same order. A failed ASSERT here leaves only this helper; the test
        // itself goes on.
        const std::vector<uint16_t> v = format_list_ids(list);
        const auto at = std::find(v.begin(), v.end(), format);
        ASSERT_NE(at, v.end()) << "format " << format << " is not offered in list " << list;
        ASSERT_TRUE(lbox_set_sel(dialog, list, static_cast<int>(at - v.begin()), true));
        post_command(dialog, list);
    }
    // Call this before open(): while a dialog is up, the choice it works on is separate from these
    // fields until OK. A format of 0 means none is chosen. The all-formats flags are not touched
    // and keep whatever an earlier step gave them.
    void set_choice(int16_t direction, int16_t left, int16_t right, int16_t anchor) {
        theSettings.direction = direction;
        theSettings.left_format = left;
        theSettings.right_format = right;
        theSettings.format_anchor = anchor;
    }
    // Handle of the dialog opened last. It keeps its value after the window closes, which is why
    // tests ask window_exists.
    Window dialog = 0;
};

TEST_F(FormatLists, WithNoChoiceEachListOffersItsSideSortedByName) {
    open();
    EXPECT_EQ(ids(kFmtLeftList), kPc);
    EXPECT_EQ(ids(kFmtRightList), kMac);
    for (int list : {kFmtLeftList, kFmtRightList}) {
        SCOPED_TRACE(list);
        const int n = lbox_count_all(dialog, list);
        // choose() turns an index among the ids into a list position, so both counts have to
        // agree.
        EXPECT_EQ(static_cast<size_t>(n), format_list_ids(list).size());
        EXPECT_EQ(lbox_count_sel(dialog, list), 0);
        // Each entry is compared with the one before it, so the loop starts at 1. Equal names
        // pass.
        for (int k = 1; k < n; ++k)
            EXPECT_LE(lower(lbox_get_elt(dialog, list, k - 1)), lower(lbox_get_elt(dialog, list, k)))
                << "entries " << k - 1 << " and " << k;
    }
    // An unused name field may hold blanks instead of being empty. The search finds nothing in
    // either case, so both are accepted.
    EXPECT_EQ(get_item_text(dialog, kFmtLeftName).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(theSettings.format_anchor, kAnchorNone);
}

// The side chosen first narrows the other to the formats a translation
// joins it with, in the direction of the transfer.
TEST_F(FormatLists, TheSideChosenFirstNarrowsTheOther) {
    struct Case {
        const char* what;
        int16_t direction;
        int list;  // chosen first
        uint16_t format;
        Ids other;
    };
    // The first two rows show that direction matters: format 1 reaches 74, 75 and 76 but cannot be
    // made from them, while 71 can become 1 but not the reverse. The last row shows the same pairs
    // from the other end, with 1, 74, 75 and 76 among the sources of 71.
    const Case cases[] = {
        {"PC worksheet to the Macintosh", kLeftToRight, kFmtLeftList, 1, {7, 8, 9, 11, 13, 14, 16, 74, 75, 76, 107}},
        {"PC worksheet from the Macintosh", kRightToLeft, kFmtLeftList, 1, {7, 8, 9, 11, 13, 14, 16, 71, 107}},
        {"into the Macintosh's dBase", kLeftToRight, kFmtRightList, 71, {71, 115}},
        {"from the Macintosh's dBase", kRightToLeft, kFmtRightList, 71, {1, 3, 5, 9, 71, 74, 75, 76, 115}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No format and no anchor are stored, so the single choice below is the one that sets the
        // anchor.
        set_choice(c.direction, 0, 0, kAnchorNone);
        open();
        choose(c.list, c.format);
        const int other = c.list == kFmtLeftList ? kFmtRightList : kFmtLeftList;
        EXPECT_EQ(ids(other), c.other);
        EXPECT_EQ(ids(c.list), c.list == kFmtLeftList ? kPc : kMac) << "the anchored side keeps its whole offer";
        // Narrowing to several entries selects none of them; only a list cut down to one entry is
        // chosen without a click.
        EXPECT_EQ(lbox_count_sel(dialog, other), 0);
        // One side still lacks a format, so the choice counts as pending.
        EXPECT_EQ(format_pending(), 1);
        post_command(dialog, DLG_CANCEL);
    }
}

TEST_F(FormatLists, AListLeftWithOneEntryChoosesIt) {
    struct Case {
        const char* what;
        int list;
        uint16_t format;
        uint16_t chosen;  // on the other side
    };
    // Both rows go from left to right. Taking 84 on the right leaves 83 as the one source, and
    // taking 80 on the left leaves 82 as the one target, so the narrowing works from either side.
    const Case cases[] = {
        {"the Macintosh's TIFF has one PC source", kFmtRightList, 84, 83},
        {"a Lotus picture has one Macintosh target", kFmtLeftList, 80, 82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_choice(kLeftToRight, 0, 0, kAnchorNone);
        open();
        choose(c.list, c.format);
        const int other = c.list == kFmtLeftList ? kFmtRightList : kFmtLeftList;
        ASSERT_EQ(lbox_count_all(dialog, other), 1);
        EXPECT_EQ(lbox_get_first_sel(dialog, other), 0);
        std::string name = lbox_get_elt(dialog, other, 0);
        // The name is centred, with an odd blank left over on the right: a name six characters
        // shorter than the field gets three blanks in front. std::min keeps the unsigned
        // subtraction from wrapping when a name is longer than the field.
        EXPECT_EQ(get_item_text(dialog, other == kFmtLeftList ? kFmtLeftName : kFmtRightName),
                  std::string((kFormatNameWidth - std::min(kFormatNameWidth, name.size())) / 2, ' ') + name);
        // OK is posted without touching the second list, so it succeeds only if the lone entry
        // really counts as chosen.
        post_command(dialog, DLG_OK);
        EXPECT_FALSE(window_exists(dialog)) << "both sides are set";
        EXPECT_EQ(c.list == kFmtLeftList ? theSettings.right_format : theSettings.left_format, c.chosen);
        // The anchor stays with the side that was clicked, although the dialog filled in the other
        // one itself.
        EXPECT_EQ(theSettings.format_anchor, c.list == kFmtLeftList ? kAnchorLeft : kAnchorRight);
    }
}

TEST_F(FormatLists, DirectionTogglesRelabelAndRebuildTheUnanchoredSide) {
    struct Case {
        const char* what;
        RightSide right;
        int16_t left, right_format;  // stored, anchored on the left, from left to right
        int button;
        Ids right_after;
        int16_t right_format_after;
    };
    // Every row starts from left to right with the left side anchored. Format 7 is also a source
    // for 1, so it survives the turn; 74 is only a target and is dropped; 80 has no source at all,
    // so the right list becomes empty. The last row takes its right list from the PC formats.
    const Case cases[] = {
        {"a target that still translates back stays",
         RightSide::Macintosh,
         1,
         7,
         kFmtDirection,
         {7, 8, 9, 11, 13, 14, 16, 71, 107},
         7},
        {"a target that does not is dropped",
         RightSide::Macintosh,
         1,
         74,
         kFmtReverse,
         {7, 8, 9, 11, 13, 14, 16, 71, 107},
         0},
        {"nothing left to offer", RightSide::Macintosh, 80, 82, kFmtDirection, {}, 0},
        {"between two PC drives", RightSide::Pc, 1, 3, kFmtReverse, {1, 3, 5, 9, 17, 71, 108}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_choice(kLeftToRight, c.left, c.right_format, kAnchorLeft);
        open(c.right);
        // The labels lie in pairs: base and base + 1 for a Macintosh, base + 2 and base + 3 for a
        // PC. Within a pair the second means left to right. A PC dialog therefore opens with base
        // + 3 and shows base + 2 after one toggle.
        const int r = c.right == RightSide::Pc ? 2 : 0;
        EXPECT_EQ(get_item_text(dialog, kFmtDirection), shown_text(kTextDirectionBase + 1 + r));
        EXPECT_EQ(format_pending(), 0) << "the stored choice is complete";
        post_command(dialog, c.button);
        EXPECT_EQ(get_item_text(dialog, kFmtDirection), shown_text(kTextDirectionBase + r));
        EXPECT_EQ(ids(kFmtRightList), c.right_after);
        EXPECT_EQ(format_list_ids(kFmtLeftList).size(), kPc.size()) << "the anchored side is not narrowed";
        // Pending is expected in the first and last rows too, where both formats are still set: a
        // changed direction that has not been stored is enough.
        EXPECT_EQ(format_pending(), 1);
        EXPECT_EQ(theSettings.direction, kLeftToRight) << "nothing reaches the settings before OK";
        // The other of the two buttons is used for the way back, which shows that each flips the
        // direction instead of setting a fixed one. With the third press below, the dialog ends up
        // from right to left.
        post_command(dialog, c.button == kFmtDirection ? kFmtReverse : kFmtDirection);
        EXPECT_EQ(get_item_text(dialog, kFmtDirection), shown_text(kTextDirectionBase + 1 + r)) << "and back";
        post_command(dialog, c.button);
        if (c.right_format_after == 0) {
            // Notes pile up over the rows of the table, so the count is taken just before OK and
            // compared with one more.
            const size_t notes = headless::notes().size();
            post_command(dialog, DLG_OK);
            ASSERT_TRUE(window_exists(dialog)) << "a side without a format keeps the dialog open";
            ASSERT_EQ(headless::notes().size(), notes + 1);
            EXPECT_EQ(headless::notes().back(), get_string(kNoteChooseBoth));
            post_command(dialog, DLG_CANCEL);
            // The refused OK and the CANCEL after it leave the stored format alone, for example 74
            // in the second row, although the dialog had dropped it.
            EXPECT_EQ(theSettings.right_format, c.right_format);
            continue;
        }
        post_command(dialog, DLG_OK);
        EXPECT_FALSE(window_exists(dialog));
        EXPECT_EQ(theSettings.direction, kRightToLeft);
        EXPECT_EQ(theSettings.right_format, c.right_format_after);
        EXPECT_EQ(format_pending(), 0);
    }
}

TEST_F(FormatLists, RightSideDecidesOfferHeadingAndLabel) {
    struct Case {
        RightSide right;
        bool offers130;
        int heading;
    };
    const Case cases[] = {
        {RightSide::Macintosh, false, kTextMacHeading},
        {RightSide::MacintoshS7, true, kTextMacHeading},
        {RightSide::Pc, false, kTextPcHeading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.right));
        // Starting from right to left lets the single toggle further down end at left to right,
        // the direction in which 130 has to be tested as a target.
        set_choice(kRightToLeft, 0, 0, kAnchorNone);
        open(c.right);
        // Both Macintosh kinds share the same base set. The "S7" kind adds only 130, and the
        // heading does not tell them apart.
        Ids expected = c.right == RightSide::Pc ? kPc : kMac;
        if (c.offers130) expected.insert(130);
        EXPECT_EQ(ids(kFmtRightList), expected);
        std::string heading = get_string(c.heading);
        // Centred like the format names, but without std::min, so the sum holds only for a heading
        // no longer than kFormatNameWidth.
        EXPECT_EQ(get_item_text(dialog, kFmtRightHeading),
                  std::string((kFormatNameWidth - heading.size()) / 2, ' ') + heading);
        EXPECT_EQ(get_item_text(dialog, kFmtDirection),
                  shown_text(kTextDirectionBase + (c.right == RightSide::Pc ? 2 : 0)));
        // A PC word processor's 130 is a target only for an "S7" peer.
        post_command(dialog, kFmtDirection);
        choose(kFmtLeftList, 21);
        EXPECT_EQ(ids(kFmtRightList).count(130), c.offers130 ? 1u : 0u);
        post_command(dialog, DLG_CANCEL);
    }
}

// The boxes change the settings at once, so CANCEL keeps them; the choice
// made meanwhile is dropped.
TEST_F(FormatLists, AllFormatsBoxesWidenTheListsAndOutliveCancel) {
    set_choice(kLeftToRight, 1, 7, kAnchorLeft);
    // A full copy from before the boxes are used, needed below to show that the two flags are all
    // that changed.
    const Settings before = theSettings;
    open();
    EXPECT_FALSE(is_checked(dialog, kFmtLeftAll));
    post_command(dialog, kFmtLeftAll);
    EXPECT_TRUE(is_checked(dialog, kFmtLeftAll));
    EXPECT_EQ(theSettings.left_all_formats, 1);
    EXPECT_EQ(format_list_ids(kFmtLeftList).size(), kCompleteCount);
    // Only the presence of a selection is checked. Its position may move, since the rebuilt list
    // has 65 entries instead of 45.
    EXPECT_GE(lbox_get_first_sel(dialog, kFmtLeftList), 0) << "the left choice survives the rebuild";
    post_command(dialog, kFmtRightAll);
    EXPECT_EQ(theSettings.right_all_formats, 1);
    EXPECT_TRUE(ids(kFmtRightList).count(17)) << "a PC format, narrowed only by the left choice";
    EXPECT_FALSE(ids(kFmtRightList).count(80)) << "still narrowed by the left choice";
    // Format 17 is picked to replace the stored 7, so that there is a choice for CANCEL to drop.
    choose(kFmtRightList, 17);
    post_command(dialog, DLG_CANCEL);
    EXPECT_FALSE(window_exists(dialog));
    EXPECT_EQ(format_pending(), 0);
    EXPECT_EQ(theSettings.left_all_formats, 1);
    EXPECT_EQ(theSettings.right_all_formats, 1);
    // With the two flags put back, the byte comparison covers everything else and would fail if 17
    // had reached right_format. It also gives the second half of the test its narrow lists again.
    theSettings.left_all_formats = before.left_all_formats;
    theSettings.right_all_formats = before.right_all_formats;
    EXPECT_EQ(settings_to_bytes(theSettings), settings_to_bytes(before));

    // Changed by the option dialog while this one is open.
    set_choice(kLeftToRight, 0, 0, kAnchorNone);
    open();
    // Writing the flag does not notify the dialog; the command on the next line makes it rebuild.
    // Only the right list grows, because the left flag is still off.
    theSettings.right_all_formats = 1;
    post_command(dialog, kCmdListsChanged);
    EXPECT_EQ(format_list_ids(kFmtRightList).size(), kCompleteCount);
    EXPECT_EQ(ids(kFmtLeftList), kPc);
}

TEST_F(FormatLists, ClearReturnsBothListsToTheirWholeOffer) {
    set_choice(kLeftToRight, 0, 0, kAnchorNone);
    open();
    choose(kFmtLeftList, 80);  // the right list narrows to one and takes it
    ASSERT_EQ(lbox_count_sel(dialog, kFmtRightList), 1);
    post_command(dialog, kFmtClear);
    EXPECT_EQ(ids(kFmtLeftList), kPc);
    EXPECT_EQ(ids(kFmtRightList), kMac);
    // Counts cannot be negative, so a sum of 0 means that neither list has a selection.
    EXPECT_EQ(lbox_count_sel(dialog, kFmtLeftList) + lbox_count_sel(dialog, kFmtRightList), 0);
    EXPECT_EQ(get_item_text(dialog, kFmtRightName).find_first_not_of(' '), std::string::npos);
    // The anchor went back to none: the right side chosen now narrows the left.
    choose(kFmtRightList, 71);
    // The extra parentheses keep the macro from splitting the braced ids at their comma.
    EXPECT_EQ(ids(kFmtLeftList), (Ids{71, 115}));
    choose(kFmtLeftList, 115);
    post_command(dialog, DLG_OK);
    // The right side was chosen first after the clear, so it is the anchor, even though the left
    // side had been chosen first before it.
    EXPECT_EQ(theSettings.format_anchor, kAnchorRight);
    EXPECT_EQ(theSettings.left_format, 115);
    EXPECT_EQ(theSettings.right_format, 71);
}

TEST_F(FormatLists, OkWritesOnlyTheChoiceAndEveryCloseClearsPending) {
    set_choice(kRightToLeft, 0, 0, kAnchorNone);
    // Set before open() because the dialog takes these words over when it opens. The 9 written
    // later is overwritten by the 1 held since then, while via is not part of the choice and keeps
    // its new value.
    theSettings.reserved40 = 1;
    theSettings.reserved42 = 2;
    open();
    EXPECT_EQ(format_pending(), 1) << "the stored choice is incomplete";
    EXPECT_EQ(format_dialog_window(), dialog);
    // The left side goes first and becomes the anchor. The right list then holds only the sources
    // of 1, and 7 is one of them.
    choose(kFmtLeftList, 1);
    choose(kFmtRightList, 7);
    theSettings.via = kViaHayes;  // changed behind the dialog's back
    theSettings.reserved40 = 9;
    post_command(dialog, DLG_OK);
    EXPECT_FALSE(window_exists(dialog));
    EXPECT_EQ(format_dialog_window(), 0);
    EXPECT_EQ(theSettings.left_format, 1);
    EXPECT_EQ(theSettings.right_format, 7);
    EXPECT_EQ(theSettings.format_anchor, kAnchorLeft);
    EXPECT_EQ(theSettings.reserved40, 1) << "the reserved words travel with the choice";
    EXPECT_EQ(theSettings.via, kViaHayes);

    // The braces turn the DLG_ codes into int, because a braced list in a range loop needs one
    // element type. All three codes must end the dialog with the same result as CANCEL.
    for (int code : {int{DLG_CANCEL}, kFormatDialogClose, int{DLG_CLOSE}}) {
        SCOPED_TRACE(code);
        const auto before = settings_to_bytes(theSettings);
        open();
        // Clearing and turning the direction gives the dialog changes to lose; without them the
        // byte comparison at the end would prove nothing.
        post_command(dialog, kFmtClear);
        post_command(dialog, kFmtDirection);
        EXPECT_EQ(format_pending(), 1);
        // These codes must neither close the dialog nor change the settings. A typed character
        // that reaches the handler adds one beep and also leaves it open.
        for (int other : {int{DLG_ACTIVATE}, 3, 1300}) post_command(dialog, other);
        const int beeps = headless::beeps();
        post_command(dialog, DLG_CHAR);
        EXPECT_EQ(headless::beeps(), beeps + 1);
        ASSERT_TRUE(window_exists(dialog));
        post_command(dialog, code);
        EXPECT_FALSE(window_exists(dialog));
        EXPECT_EQ(format_pending(), 0);
        EXPECT_EQ(settings_to_bytes(theSettings), before);
    }
}

TEST_F(FormatLists, ChoiceValidOnlyWhenOfferedOnBothSidesAndTranslating) {
    struct Case {
        const char* what;
        RightSide right;
        int16_t direction, left, right_format, left_all;
        int valid;
    };
    // Formats 1 and 74 appear in both directions and are valid only from left to right. Format 7
    // is not in the PC offer, so it fails on the left until the left all-formats flag admits it.
    // 80 is refused with 7 because its one target is 82.
    const Case cases[] = {
        {"complete", RightSide::Macintosh, kLeftToRight, 1, 7, 0, 1},
        {"no right format", RightSide::Macintosh, kLeftToRight, 1, 0, 0, 0},
        {"no left format", RightSide::Macintosh, kLeftToRight, 0, 7, 0, 0},
        {"no translation", RightSide::Macintosh, kLeftToRight, 80, 7, 0, 0},
        {"translates only the other way", RightSide::Macintosh, kRightToLeft, 1, 74, 0, 0},
        {"the same the right way", RightSide::Macintosh, kLeftToRight, 1, 74, 0, 1},
        {"a Macintosh format on the left", RightSide::Macintosh, kLeftToRight, 7, 7, 0, 0},
        {"allowed by the all-formats flag", RightSide::Macintosh, kLeftToRight, 7, 7, 1, 1},
        {"130 without an S7 peer", RightSide::Macintosh, kLeftToRight, 21, 130, 0, 0},
        {"130 with an S7 peer", RightSide::MacintoshS7, kLeftToRight, 21, 130, 0, 1},
        {"a PC format on the right", RightSide::Macintosh, kLeftToRight, 1, 3, 0, 0},
        {"the same with a PC drive on the right", RightSide::Pc, kLeftToRight, 1, 3, 0, 1},
        {"an id outside the table", RightSide::Macintosh, kLeftToRight, 1, 999, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_choice(c.direction, c.left, c.right_format, kAnchorLeft);
        // Written for every row, so that the 1 of one row does not carry over to the next. No
        // dialog is opened: the rule works from the settings and the right side passed in.
        theSettings.left_all_formats = c.left_all;
        EXPECT_EQ(format_choice_valid(c.right), c.valid);
    }
}

TEST_F(FormatLists, ModalDialogTakesKeysAndRefusesHostRole) {
    set_choice(kLeftToRight, 0, 0, kAnchorNone);
    // The keys are queued first because the modal call returns only when the dialog has ended.
    // They choose a format on both sides and finish with ENTER, as the checks on the stored
    // formats confirm.
    for (int key : {K_HOME, K_TAB, K_TAB, K_HOME, K_ENTER}) headless::feed_key(key);
    EXPECT_EQ(format_dialog_open(RightSide::Macintosh), 1);
    EXPECT_EQ(headless::dry_cancels(), 0);
    EXPECT_NE(theSettings.left_format, 0);
    EXPECT_NE(theSettings.right_format, 0);
    EXPECT_EQ(format_choice_valid(RightSide::Macintosh), 1);
    EXPECT_EQ(format_pending(), 0);

    const auto before = settings_to_bytes(theSettings);
    // In the host role the call opens nothing: it returns 0, beeps once and reports one error.
    theSettings.link_role = kLinkHost;
    const int beeps = headless::beeps();
    EXPECT_EQ(format_dialog_open(RightSide::Macintosh), 0);
    EXPECT_EQ(headless::beeps(), beeps + 1);
    ASSERT_EQ(headless::errors().size(), 1u);
    EXPECT_EQ(headless::errors()[0], get_string(kErrorFormatsInHost));
    // The role is part of the settings record, so it is put back before the bytes are compared.
    theSettings.link_role = kLinkMaster;
    EXPECT_EQ(settings_to_bytes(theSettings), before);
}

// The direction labels are set at run time, so the check of the shipped
// layouts does not see them.
TEST_F(FormatLists, EveryDirectionLabelFitsItsButton) {
    std::string error;
    const std::optional<ui::DialogLayout> layout = ui::find_dialog_layout(kFormatDialogId, error);
    ASSERT_TRUE(layout) << error;
    // The width comes from the layout of the button itself, so changing that layout or a label can
    // make this test fail.
    const auto button = std::find_if(layout->controls.begin(), layout->controls.end(),
                                     [](const ui::ControlDef& c) { return c.id == kFmtDirection; });
    ASSERT_NE(button, layout->controls.end());
    // Four consecutive texts cover two kinds of right side times two directions. Each needs two
    // columns more than its visible characters: a label of 10 needs a width of at least 12.
    for (int id = kTextDirectionBase; id < kTextDirectionBase + 4; ++id)
        EXPECT_LE(shown_text(id).size() + 2, static_cast<size_t>(button->width)) << shown_text(id);
}

}  // namespace
}  // namespace korvan
