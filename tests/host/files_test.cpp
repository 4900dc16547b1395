// Files through the host: "6" sends a file to the master, "7" receives one
// (an existing name is overwritten); names from the line reach nothing
// outside the current folder, and malformed entries are refused.
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/host_fixture.h"

namespace korvan::test {
namespace {

// Adds the master's side of the two file requests to the host fixture. The helpers run inside the
// script given to runHost, and open has to succeed before fetch or store can be used. Both work in
// lockstep: each data block waits for a "Y" before the next one goes out. They hand back the first
// answer that breaks the exchange, so a test can look at the refusal itself.
class HostFiles : public HostTest {
protected:
    // Starts a served session.
    static bool open(Master& m) { return m.call() && m.identify(kPassword) && m.parameters(); }

    // "6" for `name`: the bytes received, each "D" answered "Y"; nothing
    // when the host answered otherwise (then `refusal` holds its "E").
    static std::optional<std::string> fetch(Master& m, const Bytes& entry, std::optional<ErrorBlock>* refusal = nullptr,
                                            size_t* largestBlock = nullptr) {
        if (!m.send('6', entry)) return std::nullopt;
        std::string bytes;
        for (;;) {
            std::optional<Frame> f = m.recv();
            if (!f) return std::nullopt;
            // The end mark is answered with "Y" like a data block, and the bytes are handed over
            // only after that. An empty file comes back as an empty string, which differs from the
            // nullopt of a failure.
            if (f->type == '*') {
                if (!m.send('Y')) return std::nullopt;
                return bytes;
            }
            if (f->type != 'D') {
                // errorOf leaves the refusal empty when the answer is not a well-formed "E", so a
                // test has to check that it holds something.
                if (refusal) *refusal = errorOf(f);
                return std::nullopt;
            }
            // The value is only ever raised, so the caller must set it to zero beforehand.
            if (largestBlock) *largestBlock = std::max(*largestBlock, f->data.size());
            bytes.append(f->data.begin(), f->data.end());
            if (!m.send('Y')) return std::nullopt;
        }
    }

    // "7" for `entry` with `bytes` in blocks of `block` bytes; the host's
    // answer to the end of the data ("Y"), or its refusal.
    static std::optional<Frame> store(Master& m, const Bytes& entry, const std::string& bytes, size_t block = 4096) {
        if (!m.send('7', entry)) return std::nullopt;
        std::optional<Frame> first = m.recv();
        // The host answers the entry before any data is sent, so a refused name costs no data
        // block and the refusal is returned as it came.
        if (!first || first->type != 'Y') return first;
        // The last block takes what is left: 100 bytes in blocks of 37 go out as 37, 37 and 26.
        // With no bytes the loop is skipped and the end mark follows the entry directly.
        for (size_t at = 0; at < bytes.size(); at += block) {
            if (!m.send('D', bytesOf(bytes.substr(at, block)))) return std::nullopt;
            std::optional<Frame> answer = m.recv();
            if (!answer || answer->type != 'Y') return answer;
        }
        if (!m.send('*')) return std::nullopt;
        return m.recv();
    }

    // Dot names are included, so a partly received file left behind under such a name would show
    // up. A folder that cannot be opened gives an empty set, the same as an empty folder.
    std::set<std::string> namesIn(const std::string& dir) const {
        std::set<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
            ::closedir(d);
        }
        return names;
    }
};

TEST_F(HostFiles, SendsFilesByteIdenticalInBlocksOfAtMost4096) {
    // The sizes cover three full blocks and a remainder (13522 bytes), an exact multiple of 4096
    // with no remainder, and no data at all. The last file consists of bytes that are control
    // characters in ASCII, ENQ, ACK and NAK among them; its length is given because the text is
    // not printable.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"BIG.BIN", randomBytes(3 * 4096 + 1234, 1)},
        {"EXACT.BIN", randomBytes(2 * 4096, 2)},
        {"EMPTY.TXT", ""},
        {"CONTROL.BIN", std::string("\x02\x03\x05\x06\x15\x1b", 6)},
    };
    for (const auto& [name, bytes] : files) writeFile(name, bytes);
    // A failed ASSERT inside the script returns from the lambda only. runHost then still hangs up
    // and ends the host, so the test finishes instead of hanging.
    runHost([&](Master& m) {
        ASSERT_TRUE(open(m));
        for (const auto& [name, bytes] : files) {
            SCOPED_TRACE(name);
            size_t largest = 0;
            // Names match without regard to case, as DOS names do.
            std::string asked = name == "BIG.BIN" ? "big.bin" : name;
            std::optional<std::string> got = fetch(m, encodeFileEntry(asked), nullptr, &largest);
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, bytes);
            EXPECT_LE(largest, 4096u);
        }
        endSession(m);
    });
}

// The name is well formed but matches no file. That ends the whole session with 111, while a name
// that is not allowed gets 116 and leaves the session running.
TEST_F(HostFiles, AFileNotInTheListingEndsTheSession) {
    runHost([&](Master& m) {
        ASSERT_TRUE(open(m));
        std::optional<ErrorBlock> refusal;
        EXPECT_FALSE(fetch(m, encodeFileEntry("NOSUCH.TXT"), &refusal));
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->number, 111);
        // Works because fetch has already read the error block: closedByHost expects the end of
        // the stream as the very next thing.
        EXPECT_TRUE(m.closedByHost());
        // The next ENQ starts a new session.
        ASSERT_TRUE(open(m));
        endSession(m);
    });
}

TEST_F(HostFiles, ReceivesFilesAndOverwritesAnExistingName) {
    // The old file is much longer than the 100 bytes that replace it, so any of its tail left
    // behind would spoil the comparison below.
    writeFile("OLD.TXT", randomBytes(20000, 3));
    const std::string fresh = randomBytes(9000, 4);
    const std::string shorter = randomBytes(100, 5);
    // Filled on the master's thread and read after runHost, which joins that thread before it
    // returns.
    std::vector<WireEntry> listed;
    runHost([&](Master& m) {
        ASSERT_TRUE(open(m));
        // Sent in lower case, it is stored as NEW.BIN.
        std::optional<Frame> done = store(m, encodeFileEntry("new.bin", 9000), fresh);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->type, 'Y');
        done = store(m, encodeFileEntry("OLD.TXT", 100), shorter, 37);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->type, 'Y');
        std::optional<std::vector<Frame>> contents = m.listing('3');
        ASSERT_TRUE(contents);
        // A listing may be spread over several blocks, so the entries of all of them are gathered
        // before they are counted.
        for (const Frame& b : *contents) {
            std::optional<std::vector<WireEntry>> e = decodeBlock(b.data);
            ASSERT_TRUE(e);
            listed.insert(listed.end(), e->begin(), e->end());
        }
        endSession(m);
    });
    EXPECT_EQ(read_file(drivePath("NEW.BIN")), fresh);
    EXPECT_EQ(read_file(drivePath("OLD.TXT")), shorter);
    EXPECT_EQ(namesIn(driveDir), (std::set<std::string>{"NEW.BIN", "OLD.TXT"}));
    // The listing shows each file once, as it now is.
    ASSERT_EQ(listed.size(), 2u);
    for (const WireEntry& e : listed) {
        EXPECT_EQ(e.kind, 1);
        EXPECT_EQ(e.size, e.name == "NEW.BIN" ? 9000u : 100u) << e.name;
    }
}

TEST_F(HostFiles, NamesThatLeaveTheFolderAreRefused) {
    writeFile("KEEP.TXT", "inside");
    // Lies in the folder that holds the drive's folder, so ..\SECRET.TXT would reach a real file
    // if it were let through.
    const std::string secret = base.file("SECRET.TXT");
    { std::ofstream(secret) << "outside"; }
    ASSERT_EQ(::mkdir(drivePath("SUB").c_str(), 0755), 0);
    // Parent folders, separators of both kinds and a drive letter stand beside names that are not
    // 8.3: more than eight characters, two dots, nothing at all. SUB is a valid name but belongs
    // to a directory.
    const std::vector<std::string> names = {
        "..\\EVIL.TXT",    "..",    "SUB\\X.TXT", "C:X.TXT", "/tmp/X", "../SECRET.TXT", "..\\SECRET.TXT",
        "TOOLONGNAME.TXT", "A.B.C", "",           "SUB",
    };
    runHost([&](Master& m) {
        ASSERT_TRUE(open(m));
        for (const std::string& name : names) {
            SCOPED_TRACE("name '" + name + "'");
            // Refused at once, before any data would be taken.
            ASSERT_TRUE(m.send('7', encodeFileEntry(name)));
            std::optional<ErrorBlock> e = errorOf(m.recv());
            ASSERT_TRUE(e) << "\"7\" was not refused";
            EXPECT_EQ(e->number, 116);
            std::optional<ErrorBlock> refusal;
            EXPECT_FALSE(fetch(m, encodeFileEntry(name), &refusal));
            ASSERT_TRUE(refusal) << "\"6\" was not refused";
            // A refused name ends the request, not the session.
            EXPECT_TRUE(m.listing('9'));
        }
        endSession(m);
    });
    // Looks at the folder above the drive as well, where a name that escaped would have left a
    // file.
    EXPECT_EQ(namesIn(base.path()), (std::set<std::string>{"C", "SECRET.TXT"}));
    EXPECT_EQ(namesIn(driveDir), (std::set<std::string>{"KEEP.TXT", "SUB"}));
    EXPECT_TRUE(namesIn(drivePath("SUB")).empty());
    EXPECT_EQ(read_file(secret), "outside");
}

TEST_F(HostFiles, MalformedEntriesEndTheRequestWithAnError) {
    writeFile("A.TXT", "a");
    const Bytes whole = encodeFileEntry("A.TXT");
    Bytes longName = whole;
    // Byte 19 holds the length of the name, after 1 + 2 + 4 + 4 + 8 fixed bytes. Here 60 is
    // claimed while 5 bytes follow.
    longName[19] = 60;  // the name would run past the block
    const std::vector<Bytes> entries = {
        {},
        bytesOf("1"),
        Bytes(whole.begin(), whole.begin() + 19),  // no name length
        longName,
    };
    runHost([&](Master& m) {
        ASSERT_TRUE(open(m));
        for (size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            // Sending and receiving have to refuse the same entries. 119 stands for an entry that
            // cannot be decoded, as opposed to the 116 of a readable but forbidden name.
            for (uint8_t command : {'6', '7'}) {
                ASSERT_TRUE(m.send(command, entries[i]));
                std::optional<ErrorBlock> e = errorOf(m.recv());
                ASSERT_TRUE(e);
                EXPECT_EQ(e->number, 119);
            }
        }
        // The session goes on.
        std::optional<std::string> got = fetch(m, encodeFileEntry("A.TXT"));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, "a");
        endSession(m);
    });
    EXPECT_EQ(namesIn(driveDir), (std::set<std::string>{"A.TXT"}));
}

TEST_F(HostFiles, AnErrorFromTheMasterEndsTheTransferAndLeavesNoFileOpen) {
    writeFile("DATA.BIN", randomBytes(10000, 6));
    runHost([&](Master& m) {
        ASSERT_TRUE(open(m));
        ASSERT_TRUE(m.send('6', encodeFileEntry("DATA.BIN")));
        std::optional<Frame> first = m.recv();
        ASSERT_TRUE(first && first->type == 'D');
        // The master's disk is full (a warning): the request fails, the
        // session goes on.
        Bytes error{0x00, 0x68, 'W'};
        // The number is big-endian, 0x0068 = 104, followed by the severity letter and no text. It
        // goes out in place of the "Y" the host is waiting for, with more than half of the 10000
        // bytes still unsent.
        ASSERT_TRUE(m.send('E', error));
        std::optional<std::vector<Frame>> path = m.listing('9');
        ASSERT_TRUE(path);
        // The same file is asked for again and must arrive whole, from its first byte, not from
        // where the broken transfer stopped.
        std::optional<std::string> again = fetch(m, encodeFileEntry("DATA.BIN"));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->size(), 10000u);
        endSession(m);
    });
}

}  // namespace
}  // namespace korvan::test
