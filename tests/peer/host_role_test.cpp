// The peer's host role on the wire: identification, parameters, listings in
// every encoding and in several blocks, folders and volumes, translated
// transfers, refusals, a stop by "N", and each fault on demand.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <filesystem>

#include "appledouble.h"
#include "listing_size.h"
#include "peer_fixture.h"
#include "platform/format.h"
#include "support/link_fixture.h"

namespace korvan::test {
namespace {

namespace fs = std::filesystem;
using peer::FaultKind;
using peer::HostConfig;
using peer::HostEnd;

constexpr const char* kPassword = "Sesame";

int endCode(HostEnd e) { return 10 + static_cast<int>(e); }

class PeerHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KXTICKMS", kTestTickMs, 1);
        config.password = kPassword;
        volumeA = tmp.file("a");
        volumeB = tmp.file("b");
        fs::create_directories(volumeA + "/Sub");
        fs::create_directories(volumeB);
    }
    void start(const peer::FaultPlan& faults = {}) {
        pid = startPeerHost(line.korvanEnd, line.testEnd, {{"Alpha", volumeA}, {"Beta", volumeB}}, config, faults,
                            tmp.file("peer.log"));
        ::close(line.korvanEnd);
        line.korvanEnd = -1;
    }
    // Closes the master's end and returns the child's exit status.
    int finish() {
        ::close(line.testEnd);
        line.testEnd = -1;
        return waitChild(pid);
    }
    void TearDown() override {
        if (line.testEnd >= 0) finish();
    }

    TempDir tmp;
    std::string volumeA, volumeB;
    HostConfig config;
    LinePair line;
    WireMaster master{line.testEnd};
    int pid = -1;
};

TEST_F(PeerHostTest, IdentificationGuardsEveryRequest) {
    start();
    ASSERT_TRUE(master.enq());
    struct Step {
        uint8_t type;
        std::string data;
        int error;  // 0: answered "Y"
    };
    const Step steps[] = {
        {'9', "", 113},        // nothing before identification
        {'1', "sesame", 113},  // the case counts
        {'1', "Sesame!", 113}, {'3', "", 113}, {'1', kPassword, 0}, {'4', "", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(1, char(s.type)) + s.data);
        const Frame f = master.ask(s.type, s.data);
        if (s.error == 0) {
            EXPECT_EQ(f.type, 'Y');
        } else {
            ASSERT_EQ(f.type, 'E');
            EXPECT_EQ(errorOf(f).number, s.error);
            EXPECT_EQ(errorOf(f).severity, 'S');
        }
    }
    EXPECT_TRUE(master.send('8'));
    EXPECT_EQ(finish(), endCode(HostEnd::LineEnded));
    EXPECT_EQ(read_file(tmp.file("peer.log")).find(kPassword), std::string::npos) << "the log never holds it";
}

TEST_F(PeerHostTest, ParametersFollowTheConfiguredOrder) {
    struct Case {
        std::string order;
        int version, block;
        std::string options;
        std::vector<std::string> expected;
        bool extension = true;
    };
    const Case cases[] = {
        // The link extension's announcement comes after them all.
        {"MVBO", 1280, 4096, "S7", {"M01", "V1280", "B4096", "OS7", "XC"}},
        {"BV", 257, 128, "", {"B128", "V0257", "XC"}},
        {"OVM", 512, 4096, "", {"O", "V0512", "M01", "XC"}},
        {"", 1280, 4096, "S7", {"XC"}},
        {"MVBO", 1280, 4096, "S7", {"M01", "V1280", "B4096", "OS7"}, false},  // --plain-link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        LinePair pair;
        HostConfig cfg = config;
        cfg.parameter_order = c.order;
        cfg.version = c.version;
        cfg.block_bytes = c.block;
        cfg.options = c.options;
        cfg.extension = c.extension;
        cfg.once = true;
        const int child = startPeerHost(pair.korvanEnd, pair.testEnd, {{"Alpha", volumeA}}, cfg);
        WireMaster m(pair.testEnd);
        m.open(kPassword);
        EXPECT_EQ(m.parameters(), c.expected);
        EXPECT_TRUE(m.send('8'));
        EXPECT_EQ(waitChild(child), endCode(HostEnd::SessionsDone));
    }
}

TEST_F(PeerHostTest, ListingsInEveryEncoding) {
    writeFile(volumeA + "/Letter.txt", std::string(3000, 'x'));
    for (uint16_t version : {257, 512, 1024, 1280}) {
        SCOPED_TRACE(version);
        LinePair pair;
        HostConfig cfg = config;
        cfg.version = version;
        cfg.once = true;
        const int child = startPeerHost(pair.korvanEnd, pair.testEnd, {{"Alpha", volumeA}}, cfg);
        WireMaster m(pair.testEnd);
        m.open(kPassword);
        m.parameters();
        const auto path = m.listing('9');
        ASSERT_EQ(path.size(), 1u);
        const auto drive = decodeWire(version, path[0]);
        ASSERT_TRUE(drive && drive->size() == 1);
        EXPECT_EQ(drive->front().kind, 4);
        EXPECT_EQ(drive->front().number, 1);
        EXPECT_EQ(drive->front().id, 2u);
        EXPECT_EQ(drive->front().name, "Alpha");
        if (version == 512) {
            EXPECT_LE(drive->front().size, 99999999u) << "free space fits eight digits";
        }
        if (version == 1024) {
            // Kilobytes of the free space as it is, also past the 4 GiB that 32
            // bits of bytes hold (as on most disks this runs on); the slack
            // allows for other writers on the disk.
            struct statvfs vfs {};
            ASSERT_EQ(::statvfs(volumeA.c_str(), &vfs), 0);
            const uint64_t now = std::min<uint64_t>(uint64_t(vfs.f_bavail) * vfs.f_frsize / 1024, 99999999);
            const uint64_t listed = std::stoull(path[0].substr(7, 8));
            EXPECT_LT(std::max(listed, now) - std::min(listed, now), uint64_t{1} << 20) << listed << " " << now;
        }

        const auto contents = m.listing('3');
        ASSERT_EQ(contents.size(), 1u);
        const std::string zero(4, '\0');
        const WireEntry letter{1, 1, 2, version == 1024 ? 2048u : 3000u, "TEXT", "ttxt", zero, "Letter.txt"};
        // The only volume's root is 2; other folders are numbered from 16.
        const WireEntry sub{2, 1, 16, 0, zero, zero, zero, "Sub"};
        EXPECT_EQ(contents[0], encodeWire(version, letter) + encodeWire(version, sub));
        EXPECT_TRUE(m.send('8'));
        EXPECT_EQ(waitChild(child), endCode(HostEnd::SessionsDone));
    }
}

// The size field of each encoding: saturated at what the field holds, and
// under 1024 only once the bytes are kilobytes.
TEST(PeerListingSize, SaturatesAfterTheDivisionIntoKilobytes) {
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    struct Case {
        uint64_t bytes;
        int version;
        uint32_t field;
    };
    const Case cases[] = {
        {3000, 1024, 2},
        {3000, 512, 3000},
        {3000, 1280, 3000},
        {4 * kGiB, 1024, 4194304},  // one byte past 32 bits
        {50 * kGiB, 1024, 52428800},
        {uint64_t{99999999} * 1024 + 1023, 1024, 99999999},
        {uint64_t{100000000} * 1024, 1024, 99999999},
        {50 * kGiB, 512, 99999999},
        {50 * kGiB, 1280, 0xFFFFFFFF},
        {50 * kGiB, 257, 0xFFFFFFFF},
    };
    for (const Case& k : cases)
        EXPECT_EQ(peer::size_field(k.bytes, k.version), k.field) << k.bytes << " under " << k.version;
}

TEST_F(PeerHostTest, LongListingsGoInSeveralBlocks) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back(strprintf("%c File with a long name %02d", i % 2 ? 'b' : 'A', i));
        writeFile(volumeA + "/" + names.back(), "");
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    start();
    master.open(kPassword);
    master.parameters();
    const auto blocks = master.listing('3');
    EXPECT_GE(blocks.size(), 4u);
    std::vector<std::string> listed;
    for (const std::string& b : blocks) {
        EXPECT_LE(b.size(), 510u);
        const auto entries = decodeWire(1280, b);
        ASSERT_TRUE(entries) << "an entry split across blocks";
        for (const WireEntry& e : *entries)
            if (e.kind == 1) listed.push_back(e.name);
    }
    EXPECT_EQ(listed, names);
}

TEST_F(PeerHostTest, FoldersAndVolumes) {
    start();
    master.open(kPassword);
    master.parameters();
    const auto listed = decodeWire(1280, master.listing('3').at(0));
    ASSERT_TRUE(listed && listed->size() == 1);
    const uint32_t sub = listed->front().id;
    EXPECT_EQ(sub, 17u) << "after the two volumes' roots, 2 and 16";
    Frame f = master.ask('5', strprintf("%04u", unsigned(sub)));
    ASSERT_EQ(f.type, 'Y');
    EXPECT_EQ(f.data.size(), 8u);
    EXPECT_TRUE(std::all_of(f.data.begin(), f.data.end(), ::isdigit));
    auto path = decodeWire(1280, master.listing('9').at(0));
    ASSERT_TRUE(path && path->size() == 2);
    EXPECT_EQ(path->back().name, "Sub");

    f = master.ask('5', "0999");
    EXPECT_EQ(errorOf(f).number, 126);
    EXPECT_EQ(errorOf(f).severity, 'W');

    for (const char* expected : {"Beta", "Alpha"}) {
        EXPECT_EQ(master.ask('4').type, 'Y');
        path = decodeWire(1280, master.listing('9').at(0));
        ASSERT_TRUE(path && path->size() == 1);
        EXPECT_EQ(path->front().name, expected) << "the next volume, wrapping round";
    }
}

// The get exchange as the master's side sees it: "%" messages answered,
// "*", then the data. Returns the bytes received, or the "E" that ended it.
struct GetResult {
    std::string bytes;
    int progress = 0;
    ErrorBlock error;
};
GetResult getFile(WireMaster& m, const std::string& header, const std::string& entry, bool stop) {
    GetResult r;
    Frame f = m.ask('<', header + entry);
    while (f.type == '%') {
        ++r.progress;
        EXPECT_GE(f.data.size(), 2u);
        f = m.ask(stop ? 'N' : 'Y');
    }
    if (f.type == 'E') {
        r.error = errorOf(f);
        return r;
    }
    EXPECT_EQ(f.type, '*');
    f = m.ask('Y');
    while (f.type == 'D') {
        r.bytes += dataOf(f);
        f = m.ask('Y');
    }
    EXPECT_EQ(f.type, '*');
    EXPECT_TRUE(m.send('Y'));
    return r;
}

TEST_F(PeerHostTest, GetTranslatesRefusesAndStops) {
    writeFile(volumeA + "/Note", "Caf\x8E\rna\x8Fve\r");  // Mac Roman, CR line ends
    config.block_bytes = 4;
    start();
    master.open(kPassword);
    master.parameters();
    const std::string zero(4, '\0');
    const std::string entry = encodeWire(1280, {1, 1, 2, 10, "TEXT", "ttxt", zero, "Note"});

    GetResult r = getFile(master, requestHeader(2, 41, 41, 1), entry, false);
    EXPECT_EQ(r.bytes, "Caf\x82\r\nna\x8Ave\r\n") << "code page 437 and CR LF on the PC";
    EXPECT_GE(r.progress, 1);

    r = getFile(master, requestHeader(2, 41, 76, 1), entry, false);
    EXPECT_EQ(r.error.number, 103);
    EXPECT_EQ(r.error.severity, 'W');
    EXPECT_EQ(r.error.text, "This peer cannot translate Text (41) into CSV (76)");
    EXPECT_EQ(r.progress, 0);

    r = getFile(master, requestHeader(2, 41, 41, 1), entry, true);
    EXPECT_EQ(r.error.number, 105) << "an N to a progress message stops the work";
    EXPECT_EQ(r.progress, 1);

    r = getFile(master, requestHeader(2, 41, 41, 1), encodeWire(1280, {1, 1, 2, 0, zero, zero, zero, "Gone"}), false);
    EXPECT_EQ(r.error.number, 127);

    EXPECT_EQ(master.ask('<', "short").type, 'E') << "a request header of five bytes";
    EXPECT_EQ(master.ask('4').type, 'Y') << "the session goes on";
}

// Sends the data of a put or translate in blocks, each answered "Y", then "*".
Frame sendData(WireMaster& m, const std::string& bytes, size_t block) {
    for (size_t at = 0; at < bytes.size(); at += block) EXPECT_EQ(m.ask('D', bytes.substr(at, block)).type, 'Y');
    return m.ask('*');
}

TEST_F(PeerHostTest, PutAndTranslateOverTheLine) {
    start();
    master.open(kPassword);
    master.parameters();
    const std::string zero(4, '\0');

    // Text on the PC becomes RTF on the Macintosh, with the codes asked for.
    EXPECT_EQ(master
                  .ask('>',
                       requestHeader(2, 41, 112, 1) + encodeWire(1280, {1, 1, 2, 0, "TEXT", "MSWD", zero, "Report"}))
                  .type,
              'Y');
    Frame f = sendData(master, "Line one\r\nCaf\x82\r\n", 5);
    while (f.type == '%') f = master.ask('Y');
    EXPECT_EQ(f.type, '*');
    const std::string rtf = read_file(volumeA + "/Report");
    EXPECT_EQ(rtf.rfind("{\\rtf1\\mac", 0), 0u) << rtf;
    EXPECT_NE(rtf.find("Caf\\'8e"), std::string::npos) << rtf;
    const auto codes = peer::read_appledouble_file(volumeA + "/._Report");
    ASSERT_TRUE(codes);
    EXPECT_EQ(peer::to_string(codes->creator), "MSWD");

    // A PC SYLK file comes back as CSV.
    EXPECT_EQ(
        master.ask('R', requestHeader(2, 5, 76, 1) + encodeWire(1280, {1, 3, 9, 0, zero, zero, zero, "B.SLK"})).type,
        'Y');
    f = sendData(master, "ID;P\r\nC;Y1;X1;K\"a,b\"\r\nC;Y2;X2;K42\r\nE\r\n", 4096);
    int progress = 0;
    while (f.type == '%') {
        ++progress;
        f = master.ask('Y');
    }
    EXPECT_GE(progress, 1);
    ASSERT_EQ(f.type, '*');
    f = master.ask('Y');
    std::string csv;
    while (f.type == 'D') {
        csv += dataOf(f);
        f = master.ask('Y');
    }
    EXPECT_EQ(f.type, '*');
    EXPECT_TRUE(master.send('Y'));
    EXPECT_EQ(csv, "\"a,b\",\r\n,42\r\n");

    // A name the volume cannot hold.
    EXPECT_EQ(errorOf(master.ask('>',
                                 requestHeader(2, 41, 41, 1) + encodeWire(1280, {1, 1, 2, 0, zero, zero, zero, "a:b"})))
                  .number,
              107);
}

TEST_F(PeerHostTest, UntranslatedFilesBothWays) {
    const std::string bytes = "\x02\x03\x05\x06\x15\x1B raw bytes";
    writeFile(volumeA + "/Raw", bytes);
    config.block_bytes = 3;
    start();
    master.open(kPassword);
    master.parameters();
    const std::string zero(4, '\0');
    Frame f = master.ask('6', encodeWire(1280, {1, 1, 2, 0, zero, zero, zero, "Raw"}));
    std::string got;
    while (f.type == 'D') {
        EXPECT_LE(f.data.size(), 3u);
        got += dataOf(f);
        f = master.ask('Y');
    }
    EXPECT_EQ(f.type, '*');
    EXPECT_TRUE(master.send('Y'));
    EXPECT_EQ(got, bytes);

    const auto listed = decodeWire(1280, master.listing('3').at(0));
    ASSERT_TRUE(listed && listed->size() == 2);
    const uint32_t sub = listed->back().id;
    EXPECT_EQ(master.ask('7', encodeWire(1280, {1, 1, sub, 0, zero, zero, zero, "Copy.txt"})).type, 'Y');
    EXPECT_EQ(sendData(master, bytes, 3).type, 'Y');
    EXPECT_EQ(read_file(volumeA + "/Sub/Copy.txt"), bytes) << "into the folder the entry names";
    const auto codes = peer::read_appledouble_file(volumeA + "/Sub/._Copy.txt");
    ASSERT_TRUE(codes);
    EXPECT_EQ(peer::to_string(codes->type), "TEXT") << "codes from the extension when the entry has none";
}

// A served folder that goes away between sessions: the next session still
// starts, and each request on the lost volume is answered with an error
// rather than ending the peer.
TEST_F(PeerHostTest, VanishedVolumeIsAnsweredWithErrors) {
    start();
    master.open(kPassword);
    EXPECT_TRUE(master.send('8'));
    fs::remove_all(volumeA);
    master.open(kPassword);
    struct Step {
        uint8_t type;
        std::string data;
        int error;  // 0: answered "Y"
    };
    const Step steps[] = {
        {'9', "", 129},      // the volume's free space cannot be measured
        {'3', "", 126},      // nor its root listed
        {'4', "", 0},        // on to Beta
        {'5', "0002", 126},  // Alpha's root is no folder any more
        {'4', "", 0},        // back round to Alpha
        {'3', "", 126},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(std::string(1, char(st.type)) + st.data);
        const Frame f = master.ask(st.type, st.data);
        if (st.error == 0) {
            EXPECT_EQ(f.type, 'Y');
        } else {
            ASSERT_EQ(f.type, 'E');
            EXPECT_EQ(errorOf(f).number, st.error);
        }
    }
    EXPECT_TRUE(master.send('8'));
    EXPECT_EQ(finish(), endCode(HostEnd::LineEnded)) << "the peer served on to the end of the line";
}

// A listed folder replaced by a link to somewhere outside the volume: the
// folder is gone as far as the master can tell, and nothing is read from or
// written to where the link points.
TEST_F(PeerHostTest, FolderReplacedByLinkLeadsNowhere) {
    const std::string outside = tmp.file("outside");
    fs::create_directories(outside);
    writeFile(outside + "/secret", "not for the master");
    start();
    master.open(kPassword);
    master.parameters();
    const auto listed = decodeWire(1280, master.listing('3').at(0));
    ASSERT_TRUE(listed && listed->size() == 1);
    const uint32_t sub = listed->front().id;
    fs::remove_all(volumeA + "/Sub");
    fs::create_directory_symlink(outside, volumeA + "/Sub");

    const std::string zero(4, '\0');
    struct Step {
        const char* what;
        uint8_t type;
        std::string data;
    };
    const Step steps[] = {
        {"enter", '5', strprintf("%04u", unsigned(sub))},
        {"fetch", '6', encodeWire(1280, {1, 1, sub, 0, zero, zero, zero, "secret"})},
        {"get", '<', requestHeader(2, 41, 41, 1) + encodeWire(1280, {1, 1, sub, 0, zero, zero, zero, "secret"})},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        const Frame f = master.ask(st.type, st.data);
        ASSERT_EQ(f.type, 'E');
        EXPECT_EQ(errorOf(f).number, 126);
    }
    // A file sent into the folder is refused once its data is in.
    EXPECT_EQ(master.ask('7', encodeWire(1280, {1, 1, sub, 0, zero, zero, zero, "planted"})).type, 'Y');
    const Frame f = sendData(master, "bytes", 4096);
    ASSERT_EQ(f.type, 'E');
    EXPECT_EQ(errorOf(f).number, 126);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator{}), 1)
        << "nothing written through the link";
    EXPECT_EQ(master.ask('4').type, 'Y') << "the session goes on";
}

// A file larger than the peer's bound is refused before it is read whole.
TEST_F(PeerHostTest, FileBeyondTheBoundIsRefused) {
    writeFile(volumeA + "/Big", std::string(101, 'b'));
    writeFile(volumeA + "/Fits", std::string(100, 'f'));
    config.max_file_bytes = 100;
    start();
    master.open(kPassword);
    master.parameters();
    const std::string zero(4, '\0');
    Frame f = master.ask('6', encodeWire(1280, {1, 1, 2, 0, zero, zero, zero, "Big"}));
    ASSERT_EQ(f.type, 'E');
    EXPECT_EQ(errorOf(f).number, 125);
    f = master.ask('6', encodeWire(1280, {1, 1, 2, 0, zero, zero, zero, "Fits"}));
    std::string got;
    while (f.type == 'D') {
        got += dataOf(f);
        f = master.ask('Y');
    }
    EXPECT_EQ(f.type, '*');
    EXPECT_TRUE(master.send('Y'));
    EXPECT_EQ(got.size(), 100u);
}

TEST_F(PeerHostTest, FaultsOnDemand) {
    struct Case {
        const char* name;
        FaultKind kind;
        std::string value;
        HostEnd end;
    };
    const Case cases[] = {
        {"fail", FaultKind::Fail, "2:118", HostEnd::LineEnded},
        {"enq", FaultKind::Enq, "2", HostEnd::LineEnded},
        {"mute", FaultKind::Mute, "2", HostEnd::LineEnded},
        {"hangup", FaultKind::Hangup, "2", HostEnd::HungUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinePair pair;
        peer::FaultPlan plan;
        ASSERT_EQ(plan.add(c.kind, c.value), "");
        const int child = startPeerHost(pair.korvanEnd, pair.testEnd, {{"Alpha", volumeA}}, config, plan);
        ::close(pair.korvanEnd);
        pair.korvanEnd = -1;
        WireMaster m(pair.testEnd);
        m.open(kPassword);         // message 1
        ASSERT_TRUE(m.send('2'));  // message 2
        switch (c.kind) {
        case FaultKind::Fail: {
            const auto f = m.recv();
            ASSERT_TRUE(f);
            EXPECT_EQ(errorOf(*f).number, 118);
            EXPECT_EQ(errorOf(*f).severity, 'F');
            EXPECT_EQ(m.ask('4').type, 'Y') << "the peer serves on";
            break;
        }
        case FaultKind::Enq:
            EXPECT_EQ(m.wire().recvByte(kPeerWaitMs), 0x05);
            ASSERT_TRUE(m.enq()) << "a new session start is answered";
            EXPECT_EQ(m.ask('1', kPassword).type, 'Y');
            break;
        case FaultKind::Mute:
            EXPECT_TRUE(m.wire().silentFor(300));
            m.wire().send(encodeFrame('2', '4', {}));
            EXPECT_TRUE(m.wire().silentFor(300)) << "not even an acknowledgement";
            break;
        case FaultKind::Hangup: {
            char byte;
            EXPECT_EQ(::read(pair.testEnd, &byte, 1), 0) << "the line has been closed";
            break;
        }
        }
        ::close(pair.testEnd);
        pair.testEnd = -1;
        EXPECT_EQ(waitChild(child), endCode(c.end));
    }
}

}  // namespace
}  // namespace korvan::test
