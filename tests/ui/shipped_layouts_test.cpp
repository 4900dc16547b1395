// Every dialog layout and menu of the shipped resource file parses: a
// mistake in any part of the resource file fails here, with its line.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "platform/ui/layout.h"
#include "platform/ui/resources.h"

namespace korvan {
namespace {

TEST(ShippedLayouts, EveryDialogAndMenuParses) {
    const ResourceFile& res = resources();
    int dialogs = 0;
    for (const ResourceBlock* b : res.blocks("dialog")) {
        std::string error;
        EXPECT_TRUE(ui::find_dialog_layout(b->id, error).has_value()) << "dialog " << b->id << ": " << error;
        ++dialogs;
    }
    for (const ResourceBlock* b : res.blocks("menu")) {
        std::string error;
        EXPECT_TRUE(ui::find_menu(b->id, error).has_value()) << "menu " << b->id << ": " << error;
    }
    EXPECT_GT(dialogs, 0);
}

// A hot letter picks one entry: two bar entries, or two items of one
// pull-down, with the same letter would leave the second out of reach.
TEST(ShippedLayouts, HotLettersOfAMenuAreUnique) {
    const ResourceFile& res = resources();
    const auto unique = [](const std::vector<MenuItem>& items, const std::string& where) {
        std::set<char> seen;
        for (const MenuItem& item : items) {
            if (item.separator) continue;
            const char hot =
                static_cast<char>(std::tolower(static_cast<unsigned char>(ui::split_hot_letter(item.text).second)));
            if (hot == 0) continue;
            EXPECT_TRUE(seen.insert(hot).second) << where << ": \"" << item.text << "\" repeats the letter " << hot;
        }
    };
    for (const ResourceBlock* b : res.blocks("menu")) {
        std::string error;
        const std::optional<MenuTree> tree = ui::find_menu(b->id, error);
        ASSERT_TRUE(tree) << error;
        unique(*tree, "menu " + std::to_string(b->id));
        for (const MenuItem& bar : *tree) unique(bar.items, bar.text);
    }
}

// A fixed text that is longer than its control is shown cut ("in this
// fold"), and a control that reaches past its dialog's frame is not shown
// whole.
TEST(ShippedLayouts, EveryFixedTextFitsItsControlAndEveryControlItsDialog) {
    const ResourceFile& res = resources();
    for (const ResourceBlock* b : res.blocks("dialog")) {
        std::string error;
        const std::optional<ui::DialogLayout> d = ui::find_dialog_layout(b->id, error);
        ASSERT_TRUE(d) << error;
        for (const ui::ControlDef& c : d->controls) {
            const std::string shown = ui::split_hot_letter(c.text).first;
            if (c.kind == ui::ControlKind::Text) {
                EXPECT_LE(shown.size(), static_cast<size_t>(c.width))
                    << "dialog " << b->id << ", control " << c.id << ": \"" << shown << "\"";
            }
            EXPECT_LE(c.col + c.width, d->width - 2) << "dialog " << b->id << ", control " << c.id;
        }
    }
}

}  // namespace
}  // namespace korvan
