// A fresh run of the shell for each test: an empty working folder, the
// headless toolkit with the menu bar, and every module's run state reset.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "conn/status.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "link/msg.h"
#include "platform/ui/headless.h"
#include "platform/ui/toolkit.h"
#include "resources/colors.h"
#include "resources/control_record.h"
#include "resources/helpers.h"
#include "shell/appl_state.h"
#include "shell/control_window.h"
#include "shell/events.h"
#include "shell/menu_rule.h"
#include "support/fresh_session.h"
#include "support/testenv.h"

namespace korvan::test {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        oldDir = here;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        for (const char* v : {"KXTRACE", "KXLOCAL", "KXOPTIONS"}) unsetenv(v);
        fresh_session();
        set_menu_rule(menu_rule);
        ASSERT_TRUE(load_menu_bar(9001));
        set_application({appl_startup, appl_event, appl_cleanup});
    }
    void TearDown() override {
        trace_reset_run();
        log_reset_run();
        headless::reset();
        ASSERT_EQ(chdir(oldDir.c_str()), 0);
    }
    // appl_startup with these arguments after the program path.
    int start(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "korvan");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return appl_startup(static_cast<int>(args.size()), argv.data());
    }
    std::string trace() { return read_file(dir.file("Trace")); }
    bool menuEnabled(int id) {
        auto item = find_menu_item(id);
        EXPECT_TRUE(item.has_value()) << "menu item " << id;
        return item && item->enabled;
    }

    TempDir dir;
    std::string oldDir;
};

// Occurrences of `needle` in `text`.
inline int count(const std::string& text, const std::string& needle) {
    int n = 0;
    // The search resumes one character after each match, so overlapping ones count: "aa" occurs
    // twice in "aaa".
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

}  // namespace korvan::test
