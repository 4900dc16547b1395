// A KORVAN.frl beside the program that cannot be used: the built-in copy is
// kept, and the user is told which file and line are at fault once the
// program has a screen (stderr when it runs without one).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/ui/resources.h"
#include "support/testenv.h"

namespace korvan {
namespace {

// A string the built-in copy holds, to tell it from an override.
constexpr int kBuiltInString = 3000;

class ResourceOverrideProblem : public ::testing::Test {
protected:
    void TearDown() override { resources_load_from("/nonexistent"); }
    void write(const std::string& text) { std::ofstream(dir.file("KORVAN.frl"), std::ios::binary) << text; }
    test::TempDir dir;
};

TEST_F(ResourceOverrideProblem, AnOverrideWithoutResourcesIsMalformedAndTheBuiltInCopyStays) {
    const std::string built_in = resources().string(kBuiltInString).value();
    for (const char* text : {"", "\n\n", "# only comments\n  # and blanks\n", "\r\n"}) {
        write(text);
        std::string problem = resources_load_from(dir.path());
        EXPECT_EQ(problem, dir.file("KORVAN.frl") + ": holds no resources") << '"' << text << '"';
        EXPECT_EQ(resources().string(kBuiltInString), built_in) << '"' << text << '"';
        EXPECT_EQ(resources_problem(), problem);
    }
    // One string is enough to be a resource file of its own.
    write("string 7 seven\n");
    EXPECT_EQ(resources_load_from(dir.path()), "");
    EXPECT_EQ(resources().string(7), "seven");
    EXPECT_EQ(resources().string(kBuiltInString), std::nullopt);
}

TEST_F(ResourceOverrideProblem, TheProblemOfTheLastLoadStaysReachable) {
    write("string 1 fine\nstring 2 bad \\q\n");
    std::string problem = resources_load_from(dir.path());
    EXPECT_EQ(problem.rfind(dir.file("KORVAN.frl") + " line 2: ", 0), 0u) << problem;
    EXPECT_EQ(resources_problem(), problem);
    EXPECT_TRUE(resources().string(kBuiltInString));
    write("string 1 fine\n");
    EXPECT_EQ(resources_load_from(dir.path()), "");
    EXPECT_EQ(resources_problem(), "") << "a good load clears the old problem";
}

// Runs a copy of the demo program beside a KORVAN.frl holding `text`,
// without a terminal; what it wrote to stderr, with the folder it ran in.
std::pair<std::string, std::string> run_demo_beside(const std::string& demo, const std::string& text) {
    test::TempDir place;
    std::filesystem::copy_file(demo, place.file("korvan-uidemo"));
    std::ofstream(place.file("KORVAN.frl"), std::ios::binary) << text;
    const std::string command = std::string("'")
                                    .append(place.file("korvan-uidemo"))
                                    .append("' </dev/null >/dev/null 2>'")
                                    .append(place.file("stderr"))
                                    .append("'");
    EXPECT_EQ(std::system(command.c_str()), 0);
    return {test::read_file(place.file("stderr")), place.path()};
}

// The program's own start must say what is wrong with the file beside it.
TEST(ResourceOverrideAtStart, TheProgramReportsABrokenFileBesideIt) {
    const std::string demo = test::bin_dir() + "/korvan-uidemo";
    if (access(demo.c_str(), X_OK) != 0) GTEST_SKIP() << "korvan-uidemo is not built";
    struct Case {
        const char* text;
        const char* message;  // after the folder; "" for none
    };
    const Case cases[] = {
        {"string 1 fine\nstring 2 bad \\q\n", "/KORVAN.frl line 2: unknown escape"},
        {"", "/KORVAN.frl: holds no resources"},
        {"string 1 fine\n", ""},
    };
    for (const Case& c : cases) {
        auto [said, folder] = run_demo_beside(demo, c.text);
        if (*c.message) EXPECT_NE(said.find(folder + c.message), std::string::npos) << said;
        else EXPECT_EQ(said.find("KORVAN.frl"), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace korvan
