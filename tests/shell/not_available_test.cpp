// What is still to come says so: a button or command whose window does not
// exist yet rings the bell and names itself on the key line, until the
// user's next key.
#include <gtest/gtest.h>

#include "resources/control_record.h"
#include "resources/strings.h"
#include "shell/control_window.h"
#include "shell/events.h"
#include "shell_fixture.h"

namespace korvan {
namespace {

using NotAvailable = test::ShellTest;

TEST_F(NotAvailable, ButtonsAndCommandsStillToComeSaySoOnTheKeyLine) {
    ASSERT_EQ(start({"-C"}), 1);
    Window cw = controlling_window();
    ASSERT_NE(cw, 0);
    const std::string keys = key_line_text();
    ASSERT_NE(keys.find("Help"), std::string::npos) << keys;

    struct Case {
        const char* what;
        std::function<void()> act;
        int text;
    };
    const Case cases[] = {
        {"Start as master", [&] { post_command(cw, kCwStart); }, kPanesNotYet},
    };
    int beeps = headless::beeps();
    for (const Case& c : cases) {
        c.act();
        flush_events();
        EXPECT_EQ(headless::beeps(), ++beeps) << c.what;
        EXPECT_NE(key_line_text().find(get_string(c.text)), std::string::npos) << c.what << ": " << key_line_text();
        headless::feed_key(K_TAB);
        flush_events();
        EXPECT_EQ(key_line_text(), keys) << c.what << ": the next key brings the keys back";
    }
}

}  // namespace
}  // namespace korvan
