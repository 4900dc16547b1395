// Every dialog layout and menu of the shipped resource file parses: a
// mistake in any part of the resource file fails here, with its line.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvan
