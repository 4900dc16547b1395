// Files both ways: get, put and translate with the peer's progress, the
// bytes arriving unchanged on either side; the peer's errors, unexpected
// answers, the user's stop and the transfer file's own failures.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "conn/status.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "fs/xferfile.h"
#include "link/errors.h"
#include "link/serial.h"
#include "platform/dos.h"
#include "remote/remote_fixture.h"
#include "resources/strings.h"
#include "xfer/progress.h"

namespace korvan::test {
namespace {

// Every byte value, control characters of the line included, in an order
// that differs from block to block.
std::string fileBytes(size_t n, unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so a size and seed give the same
    // bytes on each run and a failure can be repeated.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

const WireEntry kReport{1, 1, 0, 40000, "Report"};

// Eight bytes, high byte first, opening with the constant 2: header(25, 7, 1) is 00 02 00 19 00 07
// 00 01.
std::string header(uint16_t source, uint16_t target, uint16_t kind) {
    return big16(2) + big16(source) + big16(target) + big16(kind);
}

// The peer's error message as KORVAN sends it.
std::string errorBlock(int number) {
    // Severity 1 gives W and 3 gives F; any other value falls to S. The text comes from the string
    // resource at 3000 plus the number, so error 105 uses string 3105.
    const char letter = errorSeverityOf(number) == 1 ? 'W' : errorSeverityOf(number) == 3 ? 'F' : 'S';
    return big16(static_cast<uint16_t>(number)) + letter + get_string(3000 + number);
}

// Sends `content` as "D" blocks of at most `block` bytes, each answered "Y",
// then "*" answered "Y".
void sendData(FarEnd& far, const std::string& content, size_t block) {
    // The last block may be short: 40000 bytes in blocks of 4096 make nine full blocks and one of
    // 3136. Empty content skips the loop and sends just the closing "*".
    for (size_t at = 0; at < content.size(); at += block) {
        far.send('D', content.substr(at, block));
        far.expect('Y', "");
    }
    far.send('*');
    far.expect('Y', "");
}

// Takes "D" blocks until "*", answering each "Y"; returns the bytes and
// checks that no block is larger than `block`.
std::string takeData(FarEnd& far, size_t block, int* blocks = nullptr) {
    std::string got;
    for (;;) {
        Message m = far.receive();
        // The closing "*" is returned on without an answer, so the calling script must send what
        // comes next itself, either progress or its own "*". Each data block, by contrast, is
        // answered before the next receive.
        if (m.type == '*') return got;
        // Failures in a script are thrown as ScriptFailure; the tests then look for them in the
        // text that finish() returns.
        if (m.type != 'D') throw ScriptFailure(std::string("expected file data, got \"") + m.type + "\"");
        if (m.data.size() > block) throw ScriptFailure("a data block beyond the announced size");
        got += m.data;
        if (blocks) ++*blocks;
        far.send('Y');
    }
}

class RemoteTransfer : public RemoteTest {
protected:
    // The base set-up has to run first, because it resets the shared state and enters the
    // temporary directory. The two drive folders must exist before KXDRIVES names them, and
    // dos_reset comes last, once the variable and the working directory are both in place.
    void SetUp() override {
        RemoteTest::SetUp();
        c_ = tmp_.file("c");
        d_ = tmp_.file("d");
        std::filesystem::create_directories(c_);
        std::filesystem::create_directories(d_);
        ::setenv("KXDRIVES", ("C=" + c_ + ";D=" + d_).c_str(), 1);
        ASSERT_EQ(::chdir(c_.c_str()), 0);
        dos_reset();
    }
    // ASSERT_EQ returns from the function it stands in, so a failed open is recorded here but does
    // not stop the calling test.
    void openLocal(FsContext& fs) {
        fs.request = kFsOpen;
        localRequest(fs);
        ASSERT_EQ(fs.fsError, 0) << theError.errorText;
    }
    // The type and creator match the defaults of WireEntry, so an expected wire entry built from a
    // name alone agrees with a target made here. The caller owns the entry until it is moved into
    // a TransferRequest.
    static std::unique_ptr<FsEntry> newTarget(const std::string& name) {
        auto e = std::make_unique<FsEntry>();
        e->kind = kFileEntry;
        e->setName(name);
        e->type = {'T', 'E', 'X', 'T'};
        e->creator = {'t', 't', 'x', 't'};
        return e;
    }
    std::string c_, d_;
    FsContext local_;
};

// Runs the same get twice, first with no such file and then over an existing one. Each pass has
// its own local context and far end, and closes the port at its end so that the next pass starts
// with a fresh open.
TEST_F(RemoteTransfer, GetStoresTheBytesUnchangedNewOrOverwritten) {
    const std::string content = fileBytes(40000, 7);  // more than the 16 KB transfer buffer
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "a new file");
        // The old file is longer than the 40000 bytes that replace it, so a tail left behind by
        // overwriting without truncating would show in the comparison.
        if (existing) writeFile(c_ + "/REPORT.TXT", std::string(50000, 'z'));
        FsContext local;
        openLocal(local);
        FarEnd far(line_.testEnd);
        far.start([&content](FarEnd& f) {
            serveOpen(f, plainOpen({encodeFor(1280, kReport)}, 4096));
            // The get request is the eight-byte header followed by the source entry exactly as the
            // host listed it, here 25 for the source format, 7 for the target and 1 for the PC
            // kind.
            f.expect('<', header(25, 7, 1) + encodeFor(1280, kReport));
            f.send('%', std::string(2, '\0') + "Translating 50%");
            f.expect('Y', "");
            f.send('%', std::string(2, '\0'));  // only the leading bytes: an empty text
            f.expect('Y', "");
            // This "*" ends the progress phase, not the data. Its "Y" is held back until the local
            // file exists, and only then may the first data block follow.
            f.send('*');
            f.expect('Y', "");  // the file has been created
            sendData(f, content, 4096);
        });
        ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;

        TransferRequest tr;
        tr.reports = &xfer_reports();
        tr.sourceFormat = 25;
        tr.targetFormat = 7;
        tr.pcKind = 1;
        // The request merely points at the source, which stays in the listing of remote_, while
        // the target is handed over by ownership. The listing must therefore not be rebuilt
        // between this line and the call.
        tr.source = remote_.contents.first();
        // The second pass asks for the name in lower case. The checks below still expect
        // REPORT.TXT, both as the file and as the entry under the cursor.
        tr.target = newTarget(existing ? "report.txt" : "REPORT.TXT");
        tr.local = &local;
        remote_.transfer = &tr;
        EXPECT_EQ(request(remote_, kFsGet), 0) << theError.errorText;
        EXPECT_EQ(far.finish(), "");
        EXPECT_EQ(read_file(c_ + "/REPORT.TXT"), content);
        EXPECT_EQ(tr.target, nullptr) << "the target entry has been taken over";
        ASSERT_NE(local.contentsCursor, nullptr);
        EXPECT_EQ(local.contentsCursor->name, "REPORT.TXT");
        // Counting the entries catches an overwrite that adds a second line to the listing instead
        // of replacing the first.
        size_t named = 0;
        for (const FsEntry& e : local.contents) named += e.name == "REPORT.TXT";
        EXPECT_EQ(named, 1u);
        EXPECT_TRUE(com_is_open()) << "the session goes on";
        com_close();
    }
}

// With a block size of 1000 announced at the open, 10000 bytes must arrive as exactly ten blocks,
// which also shows that no empty block follows when the size divides evenly.
TEST_F(RemoteTransfer, PutSendsTheFileInBlocksOfTheAnnouncedSize) {
    const std::string content = fileBytes(10000, 11);
    writeFile(c_ + "/SEND.BIN", content);
    openLocal(local_);
    std::string got;
    int blocks = 0;
    // A target that does not exist yet goes out with number, id and size all zero; its type and
    // creator are the shared defaults.
    const WireEntry target{1, 0, 0, 0, "Send bin"};
    // The script writes `got` and `blocks` through references, so the test reads them only after
    // finish() has ended the script.
    startHost(plainOpen({}, 1000), [&](FarEnd& far) {
        far.expect('>', header(3, 4, 2) + encodeFor(1280, target));
        far.send('Y');
        got = takeData(far, 1000, &blocks);
        far.send('%', std::string(2, '\0') + "Filing");
        far.expect('Y', "");
        // The peer's last "*" closes the put. No "Y" is expected after it, unlike the "*" that
        // starts the data of a get.
        far.send('*');
    });
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    TransferRequest tr;
    tr.reports = &xfer_reports();
    tr.sourceFormat = 3;
    tr.targetFormat = 4;
    tr.pcKind = 2;
    tr.source = findEntryByName(local_.contents, "SEND.BIN");
    ASSERT_NE(tr.source, nullptr);
    tr.target = newTarget("Send bin");
    tr.local = &local_;
    remote_.transfer = &tr;
    EXPECT_EQ(request(remote_, kFsPut), 0) << theError.errorText;
    EXPECT_EQ(far_.finish(), "");
    EXPECT_EQ(got, content);
    EXPECT_EQ(blocks, 10);
    EXPECT_EQ(local_.contentsCursor, tr.source);
}

// A translation joins a put and a get in one request: the PC file goes out, progress comes back,
// and the result arrives on the same line. Source and target have separate local contexts, and
// moving the second to D: proves that the result lands in the target's folder and not in the
// source's.
TEST_F(RemoteTransfer, TranslateSendsThePcFileAndStoresTheResultInTheTargetFolder) {
    const std::string original = fileBytes(5000, 3);
    const std::string translated = fileBytes(7000, 4);
    writeFile(c_ + "/IN.DOC", original);
    FsContext source, target;
    openLocal(source);
    openLocal(target);
    target.request = kFsNextDrive;
    localRequest(target);
    ASSERT_EQ(target.fsError, 0) << theError.errorText;
    ASSERT_EQ(target.path.first()->name, "D:");

    std::string got, entry;
    startHost(plainOpen({}, 2048), [&](FarEnd& far) {
        // No payload is given, so the script accepts any here and keeps it; its layout is checked
        // on the test's side, where the assertions can show which part differs.
        Message r = far.expect('R');
        entry = r.data;
        far.send('Y');
        // At 2048 bytes a block, the 5000 bytes come as three blocks, and the 7000 of the result
        // go back as four.
        got = takeData(far, 2048);
        far.send('%', std::string(2, '\0') + "Translating");
        far.expect('Y', "");
        far.send('*');
        far.expect('Y', "");
        sendData(far, translated, 2048);
    });
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    TransferRequest tr;
    tr.reports = &xfer_reports();
    tr.sourceFormat = 25;
    tr.targetFormat = 7;
    tr.pcKind = 1;
    tr.source = findEntryByName(source.contents, "IN.DOC");
    ASSERT_NE(tr.source, nullptr);
    tr.target = newTarget("OUT.TXT");
    // This request names its two folders through sourceContext and targetContext; `local`, which
    // get and put use, stays unset.
    tr.sourceContext = &source;
    tr.targetContext = &target;
    remote_.transfer = &tr;
    EXPECT_EQ(request(remote_, kFsTranslate), 0) << theError.errorText;
    EXPECT_EQ(far_.finish(), "");
    EXPECT_EQ(got, original);
    EXPECT_EQ(read_file(d_ + "/OUT.TXT"), translated);
    // The request header, then the source entry with its name at the end.
    ASSERT_EQ(entry.size(), 8u + 20 + 6);
    EXPECT_EQ(entry.substr(0, 8), header(25, 7, 1));
    // After the eight header bytes the entry has 19 bytes of fixed fields, so the name's length
    // byte is at offset 27. It holds 6, the length of IN.DOC, which makes 34 bytes in all.
    EXPECT_EQ(entry.substr(8 + 19), std::string("\x06") + "IN.DOC");
    EXPECT_EQ(target.contentsCursor->name, "OUT.TXT");
}

// A failed transfer: what the peer hears and what is left of the session.
struct FailureCase {
    // Becomes the test's name once the characters that are not letters or digits are replaced, so
    // it must differ from case to case.
    const char* what;
    uint16_t request;
    std::function<void(FarEnd&)> peer;  // after the open
    // The number that the request itself must return, whether the peer sent it or KORVAN raised
    // it.
    int error;
    // Whether the port is open afterwards. The remote listing is checked by the same flag: it must
    // be empty exactly when the session has ended.
    bool stillOpen;
    // Expected in thePeer.deadLinkError; it is zero except after the fatal error, where it repeats
    // that error's number.
    uint16_t dead;
    bool userStops = false;  // a stop request waits when the request starts
};

// GoogleTest finds this overload by its argument and prints the description instead of the raw
// bytes of the structure.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class TransferFailures : public RemoteTransfer, public ::testing::WithParamInterface<FailureCase> {};

// One body serves every case: open, start the transfer, let the peer's script break it, then check
// the result, the session and the files. The silence check at the script's end makes any extra
// block from KORVAN a failure, so each case has to list all that is said.
TEST_P(TransferFailures, EndTheRequestAsTheirSeverityDecides) {
    const FailureCase& c = GetParam();
    // 3000 bytes make three blocks of 1000, so a put is still unfinished when the peer interrupts
    // it after the first.
    writeFile(c_ + "/SEND.BIN", fileBytes(3000, 5));
    openLocal(local_);
    startHost(plainOpen({encodeFor(1280, kReport)}, 1000), [&c](FarEnd& far) {
        c.peer(far);
        if (!far.silentFor(50)) throw ScriptFailure("KORVAN said more than expected");
    });
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    TransferRequest tr;
    tr.reports = &xfer_reports();
    tr.source = c.request == kFsGet ? remote_.contents.first() : findEntryByName(local_.contents, "SEND.BIN");
    tr.target = newTarget("NEW.TXT");
    tr.local = &local_;
    remote_.transfer = &tr;
    // Nothing takes the stop request before the first data block.
    if (c.userStops) theStopRequest.general_Status = 1;
    // A waiting stop request is set only after the open has succeeded, so that it reaches the
    // transfer and not the opening exchange.
    EXPECT_EQ(request(remote_, c.request), c.error) << theError.errorText;
    EXPECT_EQ(com_is_open(), c.stillOpen);
    EXPECT_EQ(remote_.contents.empty(), !c.stillOpen);
    EXPECT_EQ(thePeer.deadLinkError, c.dead);
    EXPECT_FALSE(xferIsOpen()) << "a failed transfer leaves no file open";
    // Only a get creates a file on the PC side; in a put NEW.TXT is the name on the peer.
    if (c.request == kFsGet) {
        EXPECT_FALSE(std::filesystem::exists(c_ + "/NEW.TXT")) << "nor a part of the file it was receiving";
    }
}

// The cases leave the formats and the PC kind of the request unset, and these go out as zeros.
// kReport has to be defined above this line, since objects in one source file are initialised in
// order.
const std::string kGetHeader = header(0, 0, 0) + encodeFor(1280, kReport);
const std::string kPutHeader = header(0, 0, 0) + encodeFor(1280, {1, 0, 0, 0, "NEW.TXT"});

INSTANTIATE_TEST_SUITE_P(Remote, TransferFailures,
                         ::testing::Values(FailureCase{"peer refuses to translate while working", kFsGet,
                                                       [](FarEnd& far) {
                                                           far.expect('<', kGetHeader);
                                                           // An error of severity S ends the session. KORVAN
                                                           // answers it with "8" and closes the port, but
                                                           // records no dead link.
                                                           far.send('E', big16(123) + "SCannot translate");
                                                           far.expect('8', "");
                                                       },
                                                       123, false, 0},
                                           FailureCase{"peer warns in answer to a data block", kFsPut,
                                                       [](FarEnd& far) {
                                                           far.expect('>', kPutHeader);
                                                           far.send('Y');
                                                           far.expect('D');
                                                           // A warning fails the request alone: nothing is sent
                                                           // in reply, and the port and the listing stay as
                                                           // they were.
                                                           far.send('E', big16(104) + "WDisk full");
                                                       },
                                                       104, true, 0},
                                           FailureCase{"peer fails fatally instead of sending data", kFsGet,
                                                       [](FarEnd& far) {
                                                           far.expect('<', kGetHeader);
                                                           far.send('*');
                                                           far.expect('Y', "");
                                                           // A fatal error closes the session without the "8"
                                                           // that severity S calls for, and its number is kept
                                                           // as the dead-link error.
                                                           far.send('E', big16(118) + "FOut of memory");
                                                       },
                                                       118, false, 118},
                                           FailureCase{"unexpected block type among the data", kFsGet,
                                                       [](FarEnd& far) {
                                                           far.expect('<', kGetHeader);
                                                           far.send('*');
                                                           far.expect('Y', "");
                                                           // One good block is stored before the wrong one
                                                           // arrives, so the check for NEW.TXT shows that a
                                                           // partly written file is removed.
                                                           far.send('D', "part");
                                                           far.expect('Y', "");
                                                           far.send('Q', "?");
                                                           far.expect('8', "");
                                                       },
                                                       119, false, 0},
                                           FailureCase{"unexpected answer to the put request", kFsPut,
                                                       [](FarEnd& far) {
                                                           far.expect('>', kPutHeader);
                                                           // An unknown answer is treated like an unknown block
                                                           // among the data: "8" to the peer, error 119 and a
                                                           // closed port.
                                                           far.send('N');
                                                           far.expect('8', "");
                                                       },
                                                       119, false, 0},
                                           FailureCase{"user stop while receiving is told to the peer twice", kFsGet,
                                                       [](FarEnd& far) {
                                                           far.expect('<', kGetHeader);
                                                           far.send('*');
                                                           far.expect('Y', "");
                                                           far.send('D', "first block");
                                                           // The error takes the place of the "Y" that the
                                                           // first block would have had, and is then sent a
                                                           // second time although the peer says nothing in
                                                           // between.
                                                           far.expect('E', errorBlock(105));
                                                           far.expect('E', errorBlock(105));
                                                       },
                                                       105, true, 0, true},
                                           FailureCase{"user stop while sending is told to the peer twice", kFsPut,
                                                       [](FarEnd& far) {
                                                           far.expect('>', kPutHeader);
                                                           far.send('Y');
                                                           far.expect('D');
                                                           // The first block is still acknowledged, so the stop
                                                           // shows up where the second "D" would have come.
                                                           far.send('Y');
                                                           far.expect('E', errorBlock(105));
                                                           far.expect('E', errorBlock(105));
                                                       },
                                                       105, true, 0, true}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter's name, so each blank of the description becomes "_". The
                             // cast is needed because isalnum is undefined for negative char
                             // values.
                             std::string n;
                             for (const char* p = info.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST_F(RemoteTransfer, SourceMissingFromItsListingIsToldToThePeerAndEndsTheSession) {
    openLocal(local_);
    // The entry is a local object that was never added to the listing of local_, though it is
    // otherwise an ordinary file entry.
    FsEntry ghost;
    ghost.kind = kFileEntry;
    ghost.setName("GHOST.TXT");
    startHost(plainOpen(), [](FarEnd& far) {
        // The first thing the peer hears after the open is the error: no ">" request goes out for
        // a source that cannot be found. Unlike the warning above, this one also closes the port.
        far.expect('E', errorBlock(111));
        if (!far.silentFor(50)) throw ScriptFailure("KORVAN said more than expected");
    });
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    TransferRequest tr;
    tr.reports = &xfer_reports();
    tr.source = &ghost;
    tr.target = newTarget("GHOST");
    tr.local = &local_;
    remote_.transfer = &tr;
    EXPECT_EQ(request(remote_, kFsPut), 111);
    EXPECT_FALSE(com_is_open());
}

TEST_F(RemoteTransfer, TargetThatCannotBeCreatedIsToldToThePeerInsteadOfYes) {
    openLocal(local_);
    startHost(plainOpen({encodeFor(1280, kReport)}), [](FarEnd& far) {
        far.expect('<');
        far.send('*');
        // The peer has announced the data and waits for "Y". The file could not be created, so
        // error 116 is sent in that place, and once only.
        far.expect('E', errorBlock(116));
        if (!far.silentFor(50)) throw ScriptFailure("KORVAN said more than expected");
    });
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    TransferRequest tr;
    tr.reports = &xfer_reports();
    tr.source = remote_.contents.first();
    tr.target = newTarget("NOT AN 8.3 NAME.TEXT");  // DOS cannot create it
    tr.local = &local_;
    remote_.transfer = &tr;
    EXPECT_EQ(request(remote_, kFsGet), 116);
    EXPECT_TRUE(com_is_open()) << "a transfer file error fails the request alone";
    EXPECT_FALSE(std::filesystem::exists(c_ + "/NOT AN 8.3 NAME.TEXT"));
}

TEST_F(RemoteTransfer, TransferWithoutAnAnnouncedBlockSizeIsRefused) {
    openLocal(local_);
    HostOpen open = plainOpen({encodeFor(1280, kReport)});
    // Replacing the whole list drops the block size that plainOpen put in under 'B'. The open
    // itself still succeeds, and it is the transfer that fails.
    open.parameters = {{'V', "1280"}};
    // "8" arrives with no "<" before it, so the refusal comes before any request is sent, with the
    // same 119 that an unexpected answer gives.
    startHost(open, [](FarEnd& far) { far.expect('8', ""); });
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    TransferRequest tr;
    tr.reports = &xfer_reports();
    tr.source = remote_.contents.first();
    tr.target = newTarget("X.TXT");
    tr.local = &local_;
    remote_.transfer = &tr;
    EXPECT_EQ(request(remote_, kFsGet), 119);
}

}  // namespace
}  // namespace korvan::test
