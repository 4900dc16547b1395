// Single-choice lists under the keyboard: the moving keys carry the selection
// with the cursor, so that Enter acts on the entry the cursor marks.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/headless.h"
#include "platform/ui/toolkit.h"

namespace korvan {
namespace {

constexpr uint8_t kCursorMark = 0x10;  // the list cursor, a right-pointing triangle

class SingleChoiceList : public ::testing::Test {
protected:
    void SetUp() override {
        headless::reset();
        ASSERT_EQ(define_dialog(401, R"(dialog 401 0 1 40 10 "Choice"
list 4 1 1 20 4
button 1 1 6 10 "OK" default
)"),
                  "");
        dialog = create_dialog(
            kModeless, 401,
            [this](Window w, int code, long) {
                if (code == 4) ++list_notices;
                if (code == DLG_OK) acted_on.push_back(lbox_get_first_sel(w, 4));
                return 1;
            },
            0);
        ASSERT_NE(dialog, 0);
        for (const char* s : {"one", "two", "three", "four", "five", "six"}) ASSERT_TRUE(lbox_add(dialog, 4, -1, s));
        // As a list standing for a setting starts: its entry shown selected.
        ASSERT_TRUE(lbox_set_sel(dialog, 4, 0, true));
        set_focus(dialog, 4);
    }
    // The text of the entry the cursor marks on the screen, "" when none.
    static std::string marked_entry() {
        const int top = headless::find_row("Choice") + 2;
        for (int r = top; r < top + 4; ++r) {
            std::string row = headless::row(r);
            size_t at = row.find(static_cast<char>(kCursorMark));
            if (at == std::string::npos) continue;
            size_t end = row.find(' ', at + 1);
            return row.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        }
        return "";
    }
    Window dialog = 0;
    int list_notices = 0;
    std::vector<int> acted_on;
};

TEST_F(SingleChoiceList, MovingKeysCarryTheSelectionAndEnterActsOnIt) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        int selected;
        int notices;
        const char* marked;
    };
    const Case cases[] = {
        {"Down", {K_DOWN}, 1, 1, "two"},
        {"Up at the top stays", {K_UP}, 0, 0, "one"},
        {"Down, Down, Up", {K_DOWN, K_DOWN, K_UP}, 1, 3, "two"},
        {"End", {K_END}, 5, 1, "six"},
        {"Down at the end stays", {K_END, K_DOWN}, 5, 1, "six"},
        {"End, Home", {K_END, K_HOME}, 0, 2, "one"},
        {"PgDn by a page", {K_PGDN}, 4, 1, "five"},
        {"End, PgUp by a page", {K_END, K_PGUP}, 1, 2, "two"},
        {"PgUp at the top stays", {K_PGUP}, 0, 0, "one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lbox_set_sel(dialog, 4, 0, true);
        list_notices = 0;
        acted_on.clear();
        for (int k : c.keys) headless::feed_key(k);
        headless::feed_key(K_ENTER);
        flush_events();
        EXPECT_EQ(lbox_get_sel_index(dialog, 4), std::vector<int>{c.selected});
        EXPECT_EQ(list_notices, c.notices);
        EXPECT_EQ(acted_on, std::vector<int>{c.selected}) << "Enter acts on the selected entry";
        EXPECT_EQ(marked_entry(), c.marked) << "the cursor marks the selected entry";
    }
}

}  // namespace
}  // namespace korvan
