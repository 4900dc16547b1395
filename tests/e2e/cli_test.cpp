// The subcommands of the real korvan binary, without a terminal, against
// korvan-peer through an exec: line: listings in both forms, files fetched
// plain and translated, files sent, name conflicts, and the exit statuses a script
// relies on (a missing file, a dead peer, a usage error).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/testenv.h"

namespace korvan::test {
namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

class Subcommands : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(mac + "/Letters");
        std::filesystem::create_directories(out);
        writeFile(mac + "/Note.txt", "hello\r");
        writeFile(mac + "/Letters/Dear", seeded_bytes(40000, 7));
    }

    // korvan with `args` in the folder of the test, the peer serving `mac`
    // as volume "Mac" over the line `line` (the peer's by default); stdin is
    // not a terminal, nor are the outputs.
    Outcome korvan(const std::string& args, const std::string& line = "") const {
        const std::string peer = bin_dir() + "/korvan-peer --volume Mac=" + mac + " --password cli --once";
        const std::string errFile = dir_.file("stderr");
        const std::string command = "cd " + dir_.path() +
                                    " && KXPASSWORD=cli KXTICKMS=1 KXCOM1='exec:" + (line.empty() ? peer : line) +
                                    "' " + bin_dir() + "/korvan " + args + " </dev/null 2>" + errFile;
        std::string text = run_command_status(command);
        Outcome o;
        const size_t at = text.rfind("\nstatus ");
        if (at != std::string::npos) {
            o.status = std::stoi(text.substr(at + 8));
            text.resize(at);
        }
        o.out = text;
        o.err = read_file(errFile);
        return o;
    }

    TempDir dir_;
    const std::string mac = dir_.file("mac");
    const std::string out = dir_.file("out");
};

TEST_F(Subcommands, ListsAFolderAsTabbedLinesOrJson) {
    Outcome top = korvan("ls");
    EXPECT_EQ(top.status, 0) << top.err;
    EXPECT_EQ(top.out, "folder\t0\t-\t-\tLetters\nfile\t6\tTEXT\tttxt\tNote.txt\n");

    // A folder named from the volume, and one file named alone.
    Outcome sub = korvan("ls --json Mac:Letters");
    EXPECT_EQ(sub.status, 0) << sub.err;
    EXPECT_EQ(sub.out, R"([{"kind":"file","size":40000,"type":"????","creator":"????","name":"Dear"}])"
                       "\n");
    Outcome one = korvan("ls :Note.txt");
    EXPECT_EQ(one.out, "file\t6\tTEXT\tttxt\tNote.txt\n");

    // A name with a tab and a line break stays one entry of five fields.
    writeFile(mac + "/Letters/Two\tLines\nfile\t1", "x");
    Outcome forged = korvan("ls :Letters");
    EXPECT_EQ(forged.out, "file\t40000\t????\t????\tDear\nfile\t1\t????\t????\tTwo?Lines?file?1\n");
    Outcome json = korvan("ls --json :Letters");
    EXPECT_NE(json.out.find(R"("name":"Two\u0009Lines\u000afile\u00091")"), std::string::npos) << json.out;
}

TEST_F(Subcommands, GetsFilesPlainAndTranslated) {
    Outcome plain = korvan("get :Note.txt Mac:Letters:Dear -d " + out);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, out + "/NOTE.TXT\n" + out + "/DEAR\n");
    EXPECT_EQ(read_file(out + "/NOTE.TXT"), "hello\r");
    EXPECT_EQ(read_file(out + "/DEAR"), seeded_bytes(40000, 7));

    // Text to RTF: the peer translates, the name follows the target format.
    Outcome rtf = korvan("get :Note.txt -d " + out + " --formats text,rtf");
    EXPECT_EQ(rtf.status, 0) << rtf.err;
    EXPECT_EQ(rtf.out, out + "/NOTE.RTF\n");
    const std::string translated = read_file(out + "/NOTE.RTF");
    EXPECT_EQ(translated.rfind("{\\rtf1", 0), 0u) << translated;
    EXPECT_NE(translated.find("hello"), std::string::npos);
}

TEST_F(Subcommands, SettlesANameTakenInTheFolderAsAsked) {
    struct Case {
        const char* option;
        int status;
        const char* printed;  // the file written, empty when none
        const char* kept;     // what NOTE.TXT holds afterwards
        const char* said;     // on standard error
    };
    const Case cases[] = {
        {"", 1, "", "mine", "NOTE.TXT exists"},
        {"--skip", 0, "", "mine", "skipped"},
        {"--replace", 0, "note.txt", "hello\r", ""},
        {"--rename", 0, "NOTE1.TXT", "mine", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        writeFile(out + "/note.txt", "mine");
        Outcome o = korvan(std::string("get :Note.txt -d ") + out + " " + c.option);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(o.out, *c.printed ? out + "/" + c.printed + "\n" : "");
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        const std::string kept = std::filesystem::exists(out + "/NOTE.TXT") ? out + "/NOTE.TXT" : out + "/note.txt";
        EXPECT_EQ(read_file(kept), c.kept);
        if (std::string(c.option) == "--rename") {
            EXPECT_EQ(read_file(out + "/NOTE1.TXT"), "hello\r");
        }
    }
}

TEST_F(Subcommands, PutsFilesIntoAFolderOfThePeer) {
    const std::string pc = dir_.file("pc");
    std::filesystem::create_directories(pc);
    writeFile(pc + "/UP.TXT", "up\r\n");
    writeFile(pc + "/BIG.DAT", seeded_bytes(30000, 3));
    Outcome plain = korvan("put " + pc + "/UP.TXT " + pc + "/BIG.DAT --to Mac:Letters");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "Mac:Letters:UP.TXT\nMac:Letters:BIG.DAT\n");
    EXPECT_EQ(read_file(mac + "/Letters/BIG.DAT"), seeded_bytes(30000, 3));

    // The name is taken now: it fails, is renamed, or is translated to a
    // name of its own; a PC file that is not there fails alone.
    Outcome again = korvan("put " + pc + "/UP.TXT " + pc + "/NONE.TXT --to :Letters");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("UP.TXT exists on the peer"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("NONE.TXT: no such file"), std::string::npos) << again.err;
    Outcome renamed = korvan("put " + pc + "/UP.TXT --to :Letters --rename");
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    EXPECT_EQ(renamed.out, "Mac:Letters:UP.TXT1\n");
    Outcome rtf = korvan("put " + pc + "/UP.TXT --to :Letters --formats text,rtf");
    EXPECT_EQ(rtf.status, 0) << rtf.err;
    EXPECT_EQ(rtf.out, "Mac:Letters:UP.TXT (RTF)\n");
    EXPECT_EQ(read_file(mac + "/Letters/UP.TXT (RTF)").rfind("{\\rtf1", 0), 0u);
}

TEST_F(Subcommands, AMissingFileFailsAloneAndIsNamed) {
    Outcome o = korvan("get :Nothing :Note.txt Other:File -d " + out);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, out + "/NOTE.TXT\n") << "the files after a missing one still come";
    EXPECT_NE(o.err.find(":Nothing: no such file"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Other:File: no volume of that name"), std::string::npos) << o.err;
}

TEST_F(Subcommands, ADeadPeerIsALinkFailure) {
    for (const std::string& args : {std::string("ls"), "get :Note.txt -d " + out}) {
        Outcome o = korvan(args, "/bin/true");
        EXPECT_EQ(o.status, 3) << args;
        EXPECT_NE(o.err.find("the link could not be opened"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
    // The peer hangs up on the second file: the first stays fetched, the
    // second is named with the lost link, and nothing after it is tried.
    const std::string peer = bin_dir() + "/korvan-peer --volume Mac=" + mac + " --password cli --once --hangup-at 18";
    Outcome cut = korvan("get :Note.txt Mac:Letters:Dear :Note.txt -d " + out + " --rename", peer);
    EXPECT_EQ(cut.status, 3);
    EXPECT_EQ(cut.out, out + "/NOTE.TXT\n");
    EXPECT_NE(cut.err.find("Mac:Letters:Dear: "), std::string::npos) << cut.err;
    EXPECT_NE(cut.err.find("the link is down"), std::string::npos) << cut.err;
    EXPECT_FALSE(std::filesystem::exists(out + "/NOTE1.TXT"));
}

TEST_F(Subcommands, AUsageErrorIsStatusTwoBeforeAnyLink) {
    // The line would fail with 3: a usage error never gets that far.
    for (const char* args : {"get", "get :Note.txt --bogus", "get :Note.txt --formats 9999,51",
                             "get :Note.txt --formats text,bin", "get :Note.txt --skip --replace", "get :Note.txt -d",
                             "put", "put UP.TXT --to", "put UP.TXT -d x", "ls a b", "ls --long", "help nothing"}) {
        Outcome o = korvan(args, "/bin/true");
        EXPECT_EQ(o.status, 2) << args;
        EXPECT_NE(o.err.find("korvan: "), std::string::npos) << args;
    }
    for (const char* args : {"help ls", "ls --json --help"}) {
        Outcome help = korvan(args, "/bin/true");
        EXPECT_EQ(help.status, 0) << args;
        EXPECT_EQ(help.out.rfind("usage: korvan ls [--json] [PATH]\n", 0), 0u) << help.out;
        EXPECT_EQ(help.out.find("korvan get"), std::string::npos);
    }
    // --help of the full-screen program names every subcommand.
    Outcome all = korvan("--help", "/bin/true");
    for (const char* sub : {"korvan ls", "korvan get", "korvan put", "korvan help"})
        EXPECT_NE(all.out.find(std::string("usage: ") + sub), std::string::npos) << sub;
}

}  // namespace
}  // namespace korvan::test
