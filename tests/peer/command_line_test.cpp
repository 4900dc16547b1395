// The peer's command line and script language: what each accepts, what it
// refuses and how the refusal reads; and the program itself, master against
// host over an exec: line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "master_script.h"
#include "peer_fixture.h"
#include "peer_options.h"

namespace korvan::test {
namespace {

using peer::ScriptOp;

// The text mixes a comment, a blank line, a CRLF ending, leading spaces and a last line without a
// newline. All of these must leave the six commands and their line numbers intact.
TEST(PeerScript, ReadsCommandsAndExpectations) {
    const auto script = peer::parse_script(
        "# a session\n\nsync\r\nidentify \"pass word\"\nexpect error 113\n  enter 0012\n"
        "fetch \"My \\\"File\\\"\\x8E\" out.txt\nsend in.bin\nquit");
    // The size is asserted, not just expected, because the checks below index up to script[5].
    ASSERT_EQ(script.size(), 6u);
    EXPECT_EQ(script[0].op, ScriptOp::Sync);
    EXPECT_EQ(script[0].line, 3);
    EXPECT_EQ(script[1].args, std::vector<std::string>{"pass word"});
    EXPECT_EQ(script[2].op, ScriptOp::Enter);
    EXPECT_EQ(script[2].expect_error, 113);
    EXPECT_EQ(script[2].line, 6);
    EXPECT_EQ(script[3].args, (std::vector<std::string>{"My \"File\"\x8E", "out.txt"}));
    // Zero stands for no expected error. It cannot clash with a real expectation, as the parser
    // refuses "expect error 0".
    EXPECT_EQ(script[4].expect_error, 0);
    EXPECT_EQ(script[5].op, ScriptOp::Quit);
}

// A comment is free text: quotes, escapes and NULs in it are not words.
TEST(PeerScript, CommentsHoldAnyCharacter) {
    using namespace std::string_literals;
    const std::string text = "# say \"hello\n#\"\n  \t# it's \\q and \\x4\n#a\"b\" c\"\n# nul \0 here\nsend \"a b\"\n"s;
    const auto script = peer::parse_script(text);
    ASSERT_EQ(script.size(), 1u);
    EXPECT_EQ(script[0].line, 6);
    EXPECT_EQ(script[0].args, std::vector<std::string>{"a b"});
}

TEST(PeerScript, RefusesFaultyLinesByNumber) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"sync\nfly away\n", "line 2: unknown command \"fly\""},
        {"path now\n", "line 1: path takes 0 arguments"},
        {"enter\n", "line 1: enter takes 1 argument"},
        {"fetch a b c\n", "line 1: fetch takes 1 or 2 arguments"},
        {"identify \"open\n", "line 1: a quoted word is not closed"},
        {"send \"a\\q\"\n", "line 1: unknown escape \\q"},
        {"send \"\\x4\"\n", "line 1: \\x needs two hexadecimal digits"},
        {"expect error 0\nquit\n", "line 1: the error number must be 1-65535"},
        {"expect error 113\nquit\n", "line 2: quit gets no answer"},
        {"\n\nexpect error 113\n", "line 3: \"expect error\" is not followed by a command"},
        {"expect error 5\nexpect error 6\npath\n", "line 2: two expectations in a row"},
        {"se\"nd\n", "line 1: a quote inside a word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            peer::parse_script(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const peer::ScriptError& e) {
            // rfind with position 0 can match only at the very start, so this is a prefix test:
            // the message may go on after the expected words.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

// Every call fills a fresh PeerOptions, so nothing carries over from an earlier parse. The error
// is overwritten each time and is empty when the arguments were accepted.
peer::PeerOptions parsed(const std::vector<std::string>& args, std::string& error) {
    peer::PeerOptions o;
    error = peer::parse_peer_options(args, o);
    return o;
}

TEST(PeerOptions, AcceptsTheHostAndMasterForms) {
    std::string error;
    // The empty string after --options is a value like any other and must be accepted, unlike an
    // option that ends the list with no value, which is refused.
    auto o = parsed({"--volume", "Disk=/tmp", "--protocol", "512", "--block-size", "128", "--params", "VB", "--options",
                     "", "--password", "pw", "--fail-at", "3:104", "--hangup-at", "9", "tcp:h:1"},
                    error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(o.line, "tcp:h:1");
    EXPECT_EQ(o.host.version, 512);
    EXPECT_EQ(o.host.block_bytes, 128);
    EXPECT_EQ(o.host.parameter_order, "VB");
    EXPECT_EQ(o.host.password, "pw");
    // Faults are looked up by message number. This one is asserted because the next line
    // dereferences it; number 4, which no option named, must come back empty.
    ASSERT_TRUE(o.faults.at(3));
    EXPECT_EQ(o.faults.at(3)->error, 104);
    EXPECT_EQ(o.faults.at(9)->kind, peer::FaultKind::Hangup);
    EXPECT_FALSE(o.faults.at(4));

    // The result replaces the earlier options whole, so the fd:0 checked below is the default and
    // not something left from "tcp:h:1".
    o = parsed({"--master", "s.txt"}, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(o.line, "fd:0") << "the exec: child's line by default";
}

TEST(PeerOptions, RefusesWithAReason) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Most host rows carry --sample so that the missing volume is not what gets reported. The row
    // with "--master -" names no line at all: the line defaults to fd:0, which is standard input,
    // and so collides with a script read from there.
    const Case cases[] = {
        {{}, "no volume to serve"},
        {{"--volume", "NoDir"}, "--volume takes NAME=DIR"},
        {{"--sample", "--protocol", "70000"}, "--protocol takes a number 0-9999"},
        {{"--sample", "--block-size", "0"}, "--block-size takes a number 1-8192"},
        {{"--sample", "--params", "MVX"}, "\"X\" is not a parameter"},
        {{"--sample", "--params", "MVM"}, "the parameter M is listed twice"},
        {{"--sample", "--fail-at", "3"}, "--fail-at: expected N:ERR"},
        {{"--sample", "--mute-at", "0"}, "--mute-at: the message number must be 1 or more"},
        {{"--sample", "--bogus"}, "unknown option --bogus"},
        {{"--sample", "a", "b"}, "only one LINE may be given"},
        {{"--master", "-"}, "the script cannot come from standard input when the line is standard input"},
        {{"--master", "s", "--sample"}, "volumes are served in the host role"},
        {{"--master", "s", "--enq-at", "2"}, "the faults on demand are for the host role"},
        {{"--sample", "--output", "x"}, "--output is for the master role"},
        {{"--sample", "--password"}, "--password needs a value"},
    };
    for (const Case& c : cases) {
        std::string error;
        parsed(c.args, error);
        // Arguments accepted by mistake leave the error empty. No expected prefix is found in an
        // empty string, so the row fails as it should.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(PeerProgram, HelpNamesEveryOption) {
    const std::string help = run_command_status(bin_dir() + "/korvan-peer --help");
    // The two spaces put before each name match an indented entry of the option list, so a mention
    // after a single space in running text is not enough.
    for (const char* option :
         {"--volume", "--sample", "--password",      "--protocol", "--block-size", "--model",   "--options",
          "--params", "--once",   "--progress-step", "--fail-at",  "--enq-at",     "--mute-at", "--hangup-at",
          "--master", "--output", "--log",           "--speed",    "--help",       "--version"})
        EXPECT_NE(help.find(std::string("  ") + option), std::string::npos) << option;
    EXPECT_NE(help.find("status 0"), std::string::npos);
    EXPECT_NE(run_command_status(bin_dir() + "/korvan-peer --volume 2>&1").find("status 2"), std::string::npos);
}

// The program in both roles: a master script against a host started as the
// master's exec: line, which reads and writes its standard input and output.
TEST(PeerProgram, MasterAgainstHostOverExec) {
    TempDir tmp;
    std::filesystem::create_directories(tmp.file("vol/Folder"));
    // Eight bytes with bare carriage returns as line ends: any translation to newlines on the way
    // would show in the fetched copy.
    writeFile(tmp.file("vol/Folder/Text"), "one\rtwo\r");
    // The script sends itself as Back, which gives the upload a file of known content without
    // making another one. Back lands in Folder because the enter comes before it.
    writeFile(tmp.file("script"),
              "sync\nidentify pw\nparameters\ncontents\nenter Folder\ncontents\n"
              "fetch Text " +
                  tmp.file("got") + "\nsend " + tmp.file("script") + " Back\nquit\n");
    const std::string peer = bin_dir() + "/korvan-peer";
    // The single quotes keep the host's whole command as one argument of the master. Options
    // inside them, such as --log and --block-size, go to the host, while --output before them is
    // the master's. A block size of 3 means that the eight bytes of Text cannot travel in one
    // block.
    const std::string command = "KXTICKMS=1 " + peer + " --master " + tmp.file("script") + " --output " +
                                tmp.file("report") + " 'exec:" + peer +
                                " --once --password pw --block-size 3 --volume Disk=" + tmp.file("vol") + " --log " +
                                tmp.file("host.log") + "' 2>&1";
    const std::string out = run_command_status(command);
    EXPECT_NE(out.find("status 0"), std::string::npos) << out;
    const std::string report = read_file(tmp.file("report"));
    // The 3 was given only on the host's command line, so finding it in the master's report shows
    // that it crossed the line.
    EXPECT_NE(report.find("param B 3\n"), std::string::npos) << report;
    EXPECT_NE(report.find("contents 2 1 16 0 "), std::string::npos) << report;  // the first folder below a root
    EXPECT_NE(report.find("fetch Text 8\n"), std::string::npos) << report;
    EXPECT_EQ(read_file(tmp.file("got")), "one\rtwo\r") << "untranslated";
    EXPECT_EQ(read_file(tmp.file("vol/Folder/Back")), read_file(tmp.file("script")));
    // This log is written by the host process, so it shows that the quit arrived there and not
    // merely that the master reached the end of its script.
    EXPECT_NE(read_file(tmp.file("host.log")).find("the master quit"), std::string::npos);
}

}  // namespace
}  // namespace korvan::test
