// The programs' command lines as a Unix user meets them (--help, --version,
// a wrong option: status, standard output, standard error, no file
// written), and the build installed into a temporary prefix and run from
// there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/testenv.h"

namespace korvan::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs `command` through the shell in the folder `cwd`, without a terminal:
// standard input from /dev/null, the two outputs kept apart.
Outcome run_in(const std::string& cwd, const std::string& command) {
    TempDir capture;
    const std::string line =
        "cd '" + cwd + "' && " + command + " </dev/null >" + capture.file("out") + " 2>" + capture.file("err");
    const int rc = std::system(line.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(capture.file("out")), read_file(capture.file("err"))};
}

bool built(const std::string& program) {
    std::istringstream list(KORVAN_PROGRAMS);
    for (std::string p; list >> p;) {
        if (p == program) return true;
    }
    return false;
}

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// Any status but 0: the convention leaves the number to the program.
constexpr int kAnyFailure = -1;

enum class Stream { Out, Err };

TEST(CommandLines, HelpAndVersionPrintAndEndWithoutTouchingAnything) {
    struct Case {
        const char* program;
        const char* args;
        int status;
        const char* word;  // the output must contain it
        Stream where;      // the other stream stays empty
    };
    const Case cases[] = {
        {"korvan", "--help", 0, "usage: korvan", Stream::Out},
        {"korvan", "--version", 0, "korvan " KORVAN_VERSION "\n", Stream::Out},
        // Asked for anywhere on the line, before the other arguments are judged.
        {"korvan", "-X two three --help", 0, "-Otext", Stream::Out},
        {"korvan", "-T --version --help", 0, "korvan " KORVAN_VERSION "\n", Stream::Out},
        {"korvan", "--bogus", 1, "--bogus", Stream::Err},
        {"korvan-peer", "--help", 0, "--protocol", Stream::Out},
        {"korvan-peer", "--version", 0, "korvan-peer " KORVAN_VERSION "\n", Stream::Out},
        {"korvan-peer", "--bogus", 2, "unknown option --bogus", Stream::Err},
        {"korvan-line", "--help", 0, "--burst-bytes", Stream::Out},
        {"korvan-line", "--version", 0, "korvan-line " KORVAN_VERSION "\n", Stream::Out},
        {"korvan-line", "--bogus", 2, "unknown option --bogus", Stream::Err},
        {"korvan-modem", "--help", 0, "korvan-modem", Stream::Out},
        {"korvan-modem", "--version", 0, "korvan-modem " KORVAN_VERSION "\n", Stream::Out},
        {"korvan-modem", "--bogus", kAnyFailure, "--bogus", Stream::Err},
    };
    for (const Case& c : cases) {
        if (!built(c.program)) continue;
        const std::string label = std::string(c.program) + " " + c.args;
        SCOPED_TRACE(label);
        TempDir cwd;
        // With the trace asked for by the environment, a program that went on
        // to start would leave a trace file behind.
        const Outcome r = run_in(cwd.path(), "KXTRACE=ON " + bin_dir() + "/" + c.program + " " + c.args);
        if (c.status == kAnyFailure) {
            EXPECT_NE(r.status, 0);
        } else {
            EXPECT_EQ(r.status, c.status);
        }
        const std::string& shown = c.where == Stream::Out ? r.out : r.err;
        const std::string& other = c.where == Stream::Out ? r.err : r.out;
        EXPECT_NE(shown.find(c.word), std::string::npos) << shown;
        EXPECT_EQ(other, "");
        if (std::string(c.args).find("--version") != std::string::npos && c.status == 0) {
            EXPECT_EQ(shown, c.word) << "one line";
        }
        EXPECT_EQ(entries_of(cwd.path()), std::vector<std::string>{});
    }
}

// Every KX variable the program's sources read is explained by --help.
TEST(CommandLines, KorvanHelpNamesEveryVariableTheSourcesRead) {
    const std::regex kVariable(R"("(KX[A-Z0-9]+)(%d)?")");
    std::set<std::string> variables;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(source_dir()) / "src")) {
        if (!e.is_regular_file() || (e.path().extension() != ".cpp" && e.path().extension() != ".h")) continue;
        const std::string text = read_file(e.path().string());
        for (std::sregex_iterator m(text.begin(), text.end(), kVariable), end; m != end; ++m)
            variables.insert((*m)[1].str() + ((*m)[2].matched ? "1" : ""));
    }
    ASSERT_TRUE(variables.count("KXTRACE")) << "the scan found nothing";
    TempDir cwd;
    const std::string help = run_in(cwd.path(), bin_dir() + "/korvan --help").out;
    for (const std::string& v : variables) EXPECT_NE(help.find("  " + v), std::string::npos) << v;
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        const Outcome r = run_in(prefix.path(), std::string("'") + KORVAN_CMAKE + "' --install '" + KORVAN_BUILD_DIR +
                                                    "' --prefix '" + prefix.path() + "'");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    std::string at(const std::string& path) const { return prefix.file(path); }
    TempDir prefix;
    TempDir cwd;
};

TEST_F(Install, ProgramsPagesAndFilesLandInThePrefix) {
    for (const char* program : {"korvan", "korvan-peer", "korvan-line", "korvan-modem"}) {
        if (!built(program)) continue;
        EXPECT_EQ(::access(at(std::string("bin/") + program).c_str(), X_OK), 0) << program;
    }
    for (const char* page : {"korvan", "korvan-peer", "korvan-line", "korvan-modem"}) {
        const std::string text = read_file(at(std::string("share/man/man1/") + page + ".1"));
        ASSERT_NE(text, "") << page;
        EXPECT_NE(text.find("\n.TH "), std::string::npos) << page;
        EXPECT_NE(text.find("KORVAN " KORVAN_VERSION "\""), std::string::npos) << page << ": the version in .TH";
        // groff names every unknown macro and every malformed request.
        if (std::system("command -v groff >/dev/null 2>&1") == 0) {
            const Outcome r =
                run_in(cwd.path(), "groff -man -ww -z " + at(std::string("share/man/man1/") + page + ".1"));
            EXPECT_EQ(r.err, "") << page;
        }
    }
    EXPECT_NE(read_file(at("share/korvan/KORVAN.frl")), "");
    EXPECT_NE(read_file(at("share/korvan/KORVAN.hlp")), "");
}

// The systemd user unit starts the program of this prefix, whatever prefix
// the build was configured with.
TEST_F(Install, TheServiceUnitRunsTheInstalledProgram) {
    const std::string unit = read_file(at("share/systemd/user/korvan.service"));
    ASSERT_NE(unit, "");
    const std::regex kExecStart(R"(\nExecStart=(\S+) serve\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(unit, m, kExecStart)) << unit;
    EXPECT_EQ(fs::weakly_canonical(m[1].str()), fs::weakly_canonical(at("bin/korvan")));
    EXPECT_EQ(unit.find('@'), std::string::npos) << "a placeholder left: " << unit;
    for (const char* section : {"[Unit]\n", "[Service]\n", "[Install]\n"})
        EXPECT_NE(unit.find(section), std::string::npos) << section;
    // systemd names every unknown key, bad value and missing program.
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") == 0) {
        const Outcome r =
            run_in(cwd.path(), "systemd-analyze verify --man=no " + at("share/systemd/user/korvan.service"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Install, InstalledProgramsRunFromThePrefix) {
    Outcome r = run_in(cwd.path(), at("bin/korvan") + " --version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "korvan " KORVAN_VERSION "\n");
    EXPECT_EQ(r.err, "");

    r = run_in(cwd.path(), at("bin/korvan-peer") + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: korvan-peer", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");

    // The usage box takes its text from the built-in resources: no file of
    // the build tree is needed.
    r = run_in(cwd.path(), at("bin/korvan") + " '?'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Usage: korvan"), std::string::npos) << r.err;
}

// The installed peer serves the installed sample volume, not the build's:
// a file added to the installed copy shows in its listing.
TEST_F(Install, PeerServesTheInstalledSampleVolume) {
    const std::string sample = at("share/korvan/sample-volume");
    ASSERT_TRUE(fs::is_directory(sample));
    std::ofstream(sample + "/Installed") << "here\r";
    std::ofstream(cwd.file("script")) << "sync\nidentify pw\nparameters\ncontents\nquit\n";
    const std::string peer = at("bin/korvan-peer");
    const Outcome r = run_in(cwd.path(), "KXTICKMS=1 " + peer + " --master script --output report 'exec:" + peer +
                                             " --once --password pw --sample'");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string report = read_file(cwd.file("report"));
    EXPECT_NE(report.find("Installed"), std::string::npos) << report;
}

}  // namespace
}  // namespace korvan::test
