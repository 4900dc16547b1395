// The files a run of host mode leaves, the trace with every byte that
// crossed the line, the log and the settings with the password, are their
// owner's alone whatever the umask, also when an earlier run left them
// readable by all; a settings save never follows a link.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "conn/settings.h"
#include "diag/trace.h"
#include "host/host_fixture.h"
#include "platform/ui/headless.h"
#include "resources/strings.h"

namespace korvan::test {
namespace {

class HostPrivateFiles : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        savedMask = ::umask(022);
        trace_reset_run();
    }
    void TearDown() override {
        trace_reset_run();
        ::umask(savedMask);
        HostTest::TearDown();
    }
    unsigned modeOf(const std::string& name) const {
        struct stat sb {};
        if (::lstat(work.file(name).c_str(), &sb) != 0) return 01000;  // none
        return sb.st_mode & 0777;
    }
    void leaveReadable(const std::string& name) const {
        std::FILE* f = std::fopen(work.file(name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("an earlier run's", f);
        std::fclose(f);
        ASSERT_EQ(::chmod(work.file(name).c_str(), 0644), 0);
    }

    mode_t savedMask = 0;
};

TEST_F(HostPrivateFiles, TraceLogAndSettingsAreTheOwnersAloneAfterARun) {
    // KORVAN.DEF as a save made it, then opened up; the others as an
    // earlier run (or another program) left them.
    ASSERT_TRUE(settings_load("").ok());
    ASSERT_TRUE(settings_save().ok());
    ASSERT_EQ(::chmod(work.file("KORVAN.DEF").c_str(), 0644), 0);
    leaveReadable("Trace");
    leaveReadable("KORVAN.LOG");

    trace_set_commit_level(2);
    trace_open();
    ASSERT_EQ(trace_is_on(), 1);
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        endSession(m);
    });
    trace_close();
    ASSERT_TRUE(settings_save().ok());

    EXPECT_EQ(modeOf("Trace"), 0600u);
    EXPECT_EQ(modeOf("KORVAN.LOG"), 0600u);
    EXPECT_EQ(modeOf("KORVAN.DEF"), 0600u);
    EXPECT_NE(read_file(work.file("Trace")).find("Varnex Trace"), std::string::npos);
    EXPECT_NE(log().find(get_string(1205)), std::string::npos);
    // A new settings file is made private as well.
    EXPECT_EQ(settings_load("FRESH").message, kSettingsOpenFailed) << "no such file yet";
    headless::reset();
    ASSERT_TRUE(settings_save().ok());
    EXPECT_EQ(modeOf("FRESH.SET"), 0600u);
}

TEST_F(HostPrivateFiles, ASettingsSaveDoesNotFollowALink) {
    {
        std::FILE* f = std::fopen(work.file("elsewhere").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not the settings'", f);
        std::fclose(f);
    }
    ASSERT_EQ(::chmod(work.file("elsewhere").c_str(), 0644), 0);
    ASSERT_TRUE(settings_load("").ok());  // none there yet: the save goes to KORVAN.DEF
    ASSERT_EQ(::symlink("elsewhere", work.file("KORVAN.DEF").c_str()), 0);
    // The save goes to KORVAN.DEF, now the link.
    EXPECT_EQ(settings_save().message, kSettingsOpenFailed);
    EXPECT_EQ(read_file(work.file("elsewhere")), "not the settings'");
    EXPECT_EQ(modeOf("elsewhere"), 0644u);
}

}  // namespace
}  // namespace korvan::test
