// The command line and the environment read at start-up, as a pure
// function over argument vectors, then through appl_startup itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "resources/strings.h"
#include "shell/command_line.h"
#include "shell_fixture.h"

namespace korvan {
namespace {

// One argument vector and the complete state expected after it. Each row states every switch, so
// an option that disturbs another one's field is caught as well.
struct SwitchCase {
    std::vector<std::string> args;
    uint16_t trace, local, role, scheme;
    std::string options, name;
};

TEST(CommandLine, OptionsInEitherCaseAndEitherIntroducer) {
    // The letters after the introducer decide and surplus ones are ignored: -Tx acts as -T and
    // -VBW as -VB. Later arguments replace earlier ones, so -C after -A leaves role 1 rather than
    // 4, and a -V without a known second letter puts the scheme back to 0. Option text stops at 31
    // characters, and empty arguments are skipped.
    const SwitchCase cases[] = {
        {{"-t"}, 1, 0, 0, 0, "", ""},
        {{"/T"}, 1, 0, 0, 0, "", ""},
        {{"-Tx"}, 1, 0, 0, 0, "", ""},
        {{"-vb"}, 0, 0, 0, 14, "", ""},
        {{"-Vb"}, 0, 0, 0, 14, "", ""},
        {{"/VB"}, 0, 0, 0, 14, "", ""},
        {{"-vw"}, 0, 0, 0, 15, "", ""},
        {{"-VBW"}, 0, 0, 0, 14, "", ""},
        {{"-VB", "-V"}, 0, 0, 0, 0, "", ""},
        {{"-VW", "-Vx"}, 0, 0, 0, 0, "", ""},
        {{"-a"}, 0, 0, 4, 0, "", ""},
        {{"/C"}, 0, 0, 1, 0, "", ""},
        {{"-A", "-c"}, 0, 0, 1, 0, "", ""},
        {{"-l"}, 0, 1, 0, 0, "", ""},
        {{"-Oabc", "/oxyz"}, 0, 0, 0, 0, "xyz", ""},
        {{"-O"}, 0, 0, 0, 0, "", ""},
        {{"-O" + std::string(40, 'q')}, 0, 0, 0, 0, std::string(31, 'q'), ""},
        {{"", "office", ""}, 0, 0, 0, 0, "", "office"},
        {{"ELEVENCHARS"}, 0, 0, 0, 0, "", "ELEVENCHARS"},
        // A settings path is no option, whatever letter its first folder has.
        {{"/tmp/KORVAN.DEF"}, 0, 0, 0, 0, "", "/tmp/KORVAN.DEF"},
        {{"/srv/mac/KORVAN.DEF"}, 0, 0, 0, 0, "", "/srv/mac/KORVAN.DEF"},
        {{"-T", "/Volumes/ELEVENCHARS"}, 1, 0, 0, 0, "", "/Volumes/ELEVENCHARS"},
        {{"mac/office"}, 0, 0, 0, 0, "", "mac/office"},
    };
    for (const auto& c : cases) {
        // A fresh StartSwitches for each row keeps one row's options out of the next.
        StartSwitches s;
        auto error = read_command_line(s, c.args);
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_FALSE(error) << label << ": " << error.value_or("");
        EXPECT_EQ(s.trace_wanted, c.trace) << label;
        EXPECT_EQ(s.local_mode, c.local) << label;
        EXPECT_EQ(s.link_role_override, c.role) << label;
        EXPECT_EQ(s.scheme_override, c.scheme) << label;
        EXPECT_EQ(s.option_string, c.options) << label;
        EXPECT_EQ(s.settings_name, c.name) << label;
    }
}

TEST(CommandLine, ErrorsNameTheArgumentAndTheLastOneWins) {
    const std::string usage = usage_text();
    // Builds the expected text from the same string resource as the program, so rewording a
    // message does not break the test.
    auto with = [](int id, std::string_view arg) { return format_resource(get_string(id), {arg}); };
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The last error replaces earlier ones: "?" then -Q reports -Q, while -Q then "?" gives the
    // usage text. A name may have 11 characters and fails with 12, and for a path the last
    // component is measured the same way. The 35-character path ends in a short enough name, so it
    // is its whole length that is refused.
    const Case cases[] = {
        {{"-X"}, with(kUnknownOption, "-X")},
        {{"-"}, with(kUnknownOption, "-")},
        {{"/"}, with(kUnknownOption, "/")},
        {{"one", "two"}, with(kSecondName, "two")},
        {{"one", "two", "three"}, with(kSecondName, "three")},
        {{"?"}, usage},
        {{"-T", "-VB", "?x"}, usage},
        {{"?", "-Q"}, with(kUnknownOption, "-Q")},
        {{"-Q", "?"}, usage},
        {{"TWELVECHARSX"}, with(kNameTooLong, "TWELVECHARSX")},
        {{"/srv/TWELVECHARSX"}, with(kNameTooLong, "/srv/TWELVECHARSX")},
        {{"/srv/mac/settings/office/KORVAN.DEF"}, with(kPathTooLong, "/srv/mac/settings/office/KORVAN.DEF")},
        {{"/srv/a", "/srv/b"}, with(kSecondName, "/srv/b")},
    };
    for (const auto& c : cases) {
        StartSwitches s;
        auto error = read_command_line(s, c.args);
        ASSERT_TRUE(error) << ::testing::PrintToString(c.args);
        // Errors are cut to their buffer; the usage box is shown whole.
        EXPECT_EQ(*error, c.message == usage ? usage : c.message.substr(0, kCommandLineMessageMax))
            << ::testing::PrintToString(c.args);
    }
    // Every argument is examined, also after an error.
    StartSwitches s;
    // The unknown -X yields an error, but -T and the name behind it must still be stored. A caller
    // therefore cannot take a returned error to mean that the switches are untouched.
    EXPECT_TRUE(read_command_line(s, {"-X", "-T", "name"}));
    EXPECT_EQ(s.trace_wanted, 1);
    EXPECT_EQ(s.settings_name, "name");
}

TEST(CommandLine, TheUsageBoxListsTheOptionsOneALine) {
    const std::string usage = usage_text();
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(usage.rfind(get_string(kUsageText), 0), 0u) << usage;
    std::vector<std::string> lines;
    // The condition is <= so that a text ending in a line feed yields a last empty line and fails
    // the count below. For the last line find returns npos, which min turns into the text's size;
    // at then becomes size + 1 and the loop ends.
    for (size_t at = 0; at <= usage.size();) {
        const size_t nl = std::min(usage.find('\n', at), usage.size());
        lines.push_back(usage.substr(at, nl - at));
        at = nl + 1;
    }
    const char* options[] = {"-A", "-C", "-L", "-T", "-VB", "-VW", "-V", "-Otext", "?"};
    // One heading line plus one line for each option. The assertion also keeps lines[i + 1] in
    // range in the loop.
    ASSERT_EQ(lines.size(), 1 + std::size(options)) << usage;
    for (size_t i = 0; i < std::size(options); ++i) {
        // The two spaces belong to the match: without them "-V" would also accept the line of
        // "-VB".
        EXPECT_EQ(lines[i + 1].rfind(std::string(options[i]) + "  ", 0), 0u) << lines[i + 1];
        EXPECT_LE(lines[i + 1].size(), 50u) << "fits a line of the box: " << lines[i + 1];
    }
}

TEST(CommandLine, MessageIsCutToItsBuffer) {
    StartSwitches s;
    // The argument alone has 202 characters, and the message must fill its limit exactly.
    auto error = read_command_line(s, {"-X" + std::string(200, 'y')});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->size(), kCommandLineMessageMax);
}

TEST(Environment, OnlyOnSwitchesAndOptionsAreCut) {
    struct Case {
        std::map<std::string, std::string> env;
        uint16_t trace, local;
        std::string options;
    };
    // Only the whole word "on", in either case, sets a switch; "ONX", "yes" and an empty value
    // leave it at 0. The options text is cut to 31 characters, as on the command line.
    const Case cases[] = {
        {{{"KXTRACE", "on"}}, 1, 0, ""},
        {{{"KXTRACE", "On"}, {"KXLOCAL", "oN"}}, 1, 1, ""},
        {{{"KXTRACE", "ONX"}, {"KXLOCAL", "yes"}}, 0, 0, ""},
        {{{"KXTRACE", ""}}, 0, 0, ""},
        {{{"KXOPTIONS", "abc"}}, 0, 0, "abc"},
        {{{"KXOPTIONS", std::string(50, 'z')}}, 0, 0, std::string(31, 'z')},
    };
    for (const auto& c : cases) {
        StartSwitches s;
        // Stands in for getenv: null means the variable is not set, which differs from an empty
        // value. The returned pointer belongs to the row's map, which outlives the call.
        read_environment(s, [&](const char* name) {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(s.trace_wanted, c.trace) << ::testing::PrintToString(c.env);
        EXPECT_EQ(s.local_mode, c.local) << ::testing::PrintToString(c.env);
        EXPECT_EQ(s.option_string, c.options) << ::testing::PrintToString(c.env);
    }
}

using Startup = test::ShellTest;

TEST_F(Startup, ErrorEndsStartBeforeTheTraceOpens) {
    // read_command_line goes on to examine -T after the bad -X, yet a refused start must leave
    // tracing neither wanted nor open, and no trace file behind.
    EXPECT_EQ(start({"-X", "-T"}), 0);
    ASSERT_EQ(headless::errors().size(), 1u);
    EXPECT_EQ(headless::errors()[0], format_resource(get_string(kUnknownOption), {std::string_view("-X")}));
    EXPECT_EQ(headless::beeps(), 1);
    EXPECT_EQ(trace_is_on(), 0);
    EXPECT_EQ(trace_wanted(), 0);
    EXPECT_TRUE(test::read_file(dir.file("Trace")).empty());
    EXPECT_EQ(theStartup.app_ready, 0);
}

TEST_F(Startup, UsageAfterValidOptions) {
    // A valid option before the "?" does not rescue the start: usage counts as an error, so start
    // returns 0.
    EXPECT_EQ(start({"-A", "?"}), 0);
    ASSERT_EQ(headless::errors().size(), 1u);
    EXPECT_EQ(headless::errors()[0], usage_text());
}

TEST_F(Startup, EnvironmentOptionsAreReplacedByTheCommandLineInTheTrace) {
    // The variables must be set before start, which reads them. KXTRACE turns the trace on, as the
    // arguments hold no -T.
    setenv("KXOPTIONS", "abc", 1);
    setenv("KXTRACE", "on", 1);
    ASSERT_EQ(start({"-Oxyz"}), 1);
    EXPECT_EQ(theStartup.option_string, "xyz");
    EXPECT_EQ(theStartup.app_ready, 1);
    std::string t = trace();
    // A single note is expected, written after the command line has replaced "abc"; the 3 in it is
    // the length of "xyz".
    EXPECT_EQ(test::count(t, "OPTIONS Set"), 1) << t;
    EXPECT_NE(t.find("\r\nStr:<OPTIONS Set(3):xyz>\r\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("abc"), std::string::npos);
}

TEST_F(Startup, LocalModeIsKeptAndNoted) {
    ASSERT_EQ(start({"-T", "-L"}), 1);
    EXPECT_EQ(theStartup.local_mode, 1);
    EXPECT_NE(trace().find("Note:<LOCAL Set>"), std::string::npos);
}

TEST_F(Startup, AnAbsoluteSettingsPathUnderAFolderOfAnOptionLetterIsLoaded) {
    // The folder starts with T, the letter of the trace option.
    char folder[] = "/tmp/TkXXXXXX";
    // mkdtemp writes the unique name over the six X's in place, which is why folder is a writable
    // array and not a string literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/KORVAN.DEF";
    // Points the settings file at the new folder so that settings_save writes there.
    std::snprintf(theSettingsFile.path, sizeof theSettingsFile.path, "%s", path.c_str());
    theSettings.port = 3;
    ASSERT_TRUE(settings_save().ok());
    // Puts the port back in memory, so a 3 seen after start can only have come from the file. The
    // assertion below makes sure the default is not 3 itself.
    settings_defaults();
    ASSERT_NE(theSettings.port, 3);

    EXPECT_EQ(start({path}), 1) << (headless::errors().empty() ? "" : headless::errors()[0]);
    EXPECT_EQ(theSettings.port, 3);
    EXPECT_STREQ(settings_path(), path.c_str());
    EXPECT_EQ(trace_wanted(), 0);
    // The file goes first, because rmdir removes only empty directories.
    std::remove(path.c_str());
    rmdir(folder);
}

TEST_F(Startup, MissingNamedSettingsFileEndsStart) {
    EXPECT_EQ(start({"nothere"}), 0);
    ASSERT_EQ(headless::errors().size(), 1u);
    // Looks for the file name alone, leaving the rest of the message free to change.
    EXPECT_NE(headless::errors()[0].find("nothere"), std::string::npos) << headless::errors()[0];
    EXPECT_EQ(theStartup.app_ready, 0);
}

}  // namespace
}  // namespace korvan
