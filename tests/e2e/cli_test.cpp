// The subcommands of the real korvan binary, without a terminal, against
// korvan-peer through an exec: line: listings in both forms, files fetched
// plain and translated, files sent, name conflicts, and the exit statuses a script
// relies on (a missing file, a dead peer, a usage error); and through a
// paced korvan-line with standard error on a terminal, where the progress
// line shows.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/testenv.h"

namespace korvan::test {
namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// Runs `command` in the shell with its standard error on a new
// pseudo-terminal `columns` wide: its exit status and everything the
// terminal received.
std::pair<int, std::string> withStderrOnATerminal(const std::string& command, int columns) {
    constexpr int kQuietMs = 60000;  // nothing from the terminal this long: the program hangs
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = static_cast<unsigned short>(columns);
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {-1, ""};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(master);
        if (::dup2(slave, 2) < 0) ::_exit(127);
        ::close(slave);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    std::string seen;
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, kQuietMs) <= 0) break;
        // EIO once every holder of the terminal has closed it.
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, seen};
}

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
        const std::string errFile = dir_.file("stderr");
        std::string text = run_command_status(command(args, line) + " 2>" + errFile);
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

    // The same with standard error on a terminal: `err` is what it received.
    Outcome korvanOnATerminal(const std::string& args, const std::string& line = "", int columns = 80) const {
        const std::string outFile = dir_.file("stdout");
        auto [status, seen] = withStderrOnATerminal(command(args, line) + " >" + outFile, columns);
        return {status, read_file(outFile), seen};
    }

    // The peer itself as the line, with the options `options`.
    std::string peerWith(const std::string& options) const { return peer() + " " + options; }

    // The peer as the far end of a line run by korvan-line at `rate` bit/s.
    std::string pacedLine(long rate) const {
        return bin_dir() + "/korvan-line --rate " + std::to_string(rate) + " fd:0 \"exec:" + peer() + "\" 2>/dev/null";
    }

    TempDir dir_;
    const std::string mac = dir_.file("mac");
    const std::string out = dir_.file("out");

private:
    std::string peer() const { return bin_dir() + "/korvan-peer --volume Mac=" + mac + " --password cli --once"; }
    std::string command(const std::string& args, const std::string& line) const {
        return "cd " + dir_.path() + " && KXPASSWORD=cli KXTICKMS=1 KXCOM1='exec:" + (line.empty() ? peer() : line) +
               "' " + bin_dir() + "/korvan " + args + " </dev/null";
    }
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
    EXPECT_EQ(plain.err, "") << "no progress line where standard error is no terminal";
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

TEST_F(Subcommands, ThroughAPacedLineTheProgressShowsOnlyOnATerminal) {
    // The 40000 bytes take about two seconds at this rate: long enough for
    // the rate and the time left to be told.
    const std::string line = pacedLine(230400);
    Outcome listed = korvan("ls", line);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "folder\t0\t-\t-\tLetters\nfile\t6\tTEXT\tttxt\tNote.txt\n");

    // A terminal of 60 columns: the name gives way to the rate and the time
    // left, from its front, so that the line stays within one row (or it
    // could not be redrawn in place).
    Outcome got = korvanOnATerminal("get Mac:Letters:Dear -d " + out, line, 60);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, out + "/DEAR\n") << "the result stays on standard output";
    EXPECT_EQ(read_file(out + "/DEAR"), seeded_bytes(40000, 7));
    const std::string& shown = got.err;
    EXPECT_NE(shown.find("\rMac:Letters:Dear  #"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" bytes/s "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << "redrawn in place: " << shown;
    EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << "cleared before the result: " << shown;
    bool cut = false;  // a row shows the end of the name after "..."
    for (size_t at = shown.find('\r'); at != std::string::npos;) {
        const size_t next = shown.find('\r', at + 1);
        const std::string row = shown.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        EXPECT_LT(row.size() - (row.ends_with("\x1b[K") ? 3 : 0), 60u) << row;
        const size_t bar = row.find("  #");
        if (row.starts_with("...") && bar != std::string::npos)
            cut = cut || std::string_view("Mac:Letters:Dear").ends_with(row.substr(3, bar - 3));
        at = next;
    }
    EXPECT_TRUE(cut) << shown;

    // A file sent shows its line too; --quiet leaves the terminal untouched.
    writeFile(dir_.file("UP.TXT"), seeded_bytes(30000, 2));
    Outcome sent = korvanOnATerminal("put " + dir_.file("UP.TXT") + " --to :Letters");
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_NE(sent.err.find("UP.TXT  "), std::string::npos) << sent.err;
    for (const std::string& args : {"get :Note.txt -d " + out + " --replace --quiet",
                                    "put " + dir_.file("UP.TXT") + " --to :Letters --replace --quiet"}) {
        Outcome quiet = korvanOnATerminal(args);
        EXPECT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "") << args;
        EXPECT_NE(quiet.out, "") << args;
    }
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

// The peer changes a byte of each file the first time it sends or stores
// it: --verify moves each file again, and the copy that arrives is intact.
TEST_F(Subcommands, VerifyMovesAChangedFileAgain) {
    const std::string pc = dir_.file("pc");
    std::filesystem::create_directories(pc);
    writeFile(pc + "/BIG.DAT", seeded_bytes(30000, 3));
    const std::string log = dir_.file("peer.log");
    auto requests = [&log](const std::string& what) {
        const std::string text = read_file(log);
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    Outcome got = korvan("get Mac:Letters:Dear -d " + out + " --verify", peerWith("--damage-once Dear --log " + log));
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(read_file(out + "/DEAR"), seeded_bytes(40000, 7));
    EXPECT_EQ(requests("\nget Dear"), 4u) << "a changed fetch and its check, then a good pair";

    Outcome put =
        korvan("put " + pc + "/BIG.DAT --to Mac:Letters --verify", peerWith("--damage-once BIG.DAT --log " + log));
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(read_file(mac + "/Letters/BIG.DAT"), seeded_bytes(30000, 3));
    EXPECT_EQ(requests("\nput BIG.DAT"), 2u);
    EXPECT_EQ(requests("\nget BIG.DAT"), 2u);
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
    for (const char* args :
         {"get", "get :Note.txt --bogus", "get :Note.txt --formats 9999,51", "get :Note.txt --formats text,bin",
          "get :Note.txt --skip --replace", "get :Note.txt -d", "put", "put UP.TXT --to", "put UP.TXT -d x", "ls a b",
          "ls --long", "help nothing", "serve --bogus", "serve :Mac"}) {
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
    Outcome serve = korvan("serve --help", "/bin/true");
    EXPECT_EQ(serve.status, 0);
    EXPECT_EQ(serve.out.rfind("usage: korvan serve [--once]\n", 0), 0u) << serve.out;
    // --help of the full-screen program names every subcommand.
    Outcome all = korvan("--help", "/bin/true");
    for (const char* sub : {"korvan ls", "korvan get", "korvan put", "korvan serve", "korvan help"})
        EXPECT_NE(all.out.find(std::string("usage: ") + sub), std::string::npos) << sub;
}

}  // namespace
}  // namespace korvan::test
