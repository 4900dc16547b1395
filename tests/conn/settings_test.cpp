// The settings file: byte-exact round trip with the scrambled password,
// settings names, and every way a file can be refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "conn/settings.h"
#include "platform/ui/headless.h"
#include "support/fresh_session.h"
#include "support/testenv.h"

namespace korvan {
namespace {

// Low byte first, whatever the byte order of the machine: word(0x4B22) gives the bytes 22 4B.
std::string word(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A record is a type word, a length word and the data. A length of zero or more overrides the true
// size, so that a test can build a record that promises more bytes than follow it.
std::string record(uint16_t type, const std::string& data, int length = -1) {
    return word(type) + word(static_cast<uint16_t>(length < 0 ? data.size() : length)) + data;
}

std::string header() {
    // Four words make 8 bytes and the text 11, so 40 - 8 - 11 = 21 zero bytes fill the header up
    // to 40.
    std::string h = word(0x4B22) + word(0x10DF) + word(1) + word(0);
    h += std::string("KORVAN 6.00").append(40 - h.size() - 11, '\0');
    return h;
}

// The record bytes of the defaults with their password scrambled as a file
// holds it: produced by a save, which the round trip test checks.
std::string settingsBytes(const Settings& s) {
    // The round trip test compares these bytes with the file and expects them to agree everywhere
    // except in the password field, bytes 20 to 31.
    auto b = settings_to_bytes(s);
    return std::string(b.begin(), b.end());
}

// Runs each test inside its own temporary directory, because the settings are loaded and saved
// under relative names. The settings themselves are the globals theSettings and theSettingsFile,
// so a helper that saves also changes what the test sees in memory.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        char buffer[PATH_MAX];
        saved_cwd_ = ::getcwd(buffer, sizeof buffer);
        ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
        ::unsetenv(kPasswordVariable);
        // The password variable is cleared first: settings_defaults takes the password from it, so
        // a value in the developer's environment would change the expected defaults.
        test::fresh_session();
    }
    void TearDown() override {
        // ADD_FAILURE does not return, so the variable is still cleared when the directory change
        // fails. TearDown runs before the members are destroyed, so the process has left the
        // directory by the time tmp_ goes.
        if (::chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE();
        ::unsetenv(kPasswordVariable);
    }
    void write(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before a test loads it.
        std::ofstream(tmp_.file(name), std::ios::binary) << bytes;
    }
    // The scrambled record of a file written by settings_save for `s`.
    std::string savedRecord(const Settings& s, const char* dial = "") {
        // Overwrites the global settings and the file that settings_path names; a caller that
        // needs either again must keep its own copy.
        theSettings = s;
        std::strcpy(theSettingsFile.dial_string, dial);
        EXPECT_TRUE(settings_save().ok());
        // The settings data starts at 48: 4 bytes of record head, 40 of header and another 4 of
        // record head. It is 84 bytes long.
        return test::read_file(tmp_.file(settings_path())).substr(48, 84);
    }

    test::TempDir tmp_;
    std::string saved_cwd_;
};

TEST_F(SettingsFile, SaveAndLoadReproduceTheRecordWithTheScrambledPassword) {
    ASSERT_TRUE(settings_load().ok());  // no KORVAN.DEF: defaults, silently
    EXPECT_STREQ(settings_path(), "KORVAN.DEF");
    theSettings.speed = 5;
    theSettings.color_scheme = 14;
    theSettings.left_format = -2;
    theSettings.reserved78[5] = 0x77;
    std::strcpy(theSettings.password, "Secret1");
    std::strcpy(theSettingsFile.dial_string, "555-1234");
    // Copied before the save, so that the comparisons below would also show a save that altered
    // the settings in memory.
    Settings saved = theSettings;
    ASSERT_TRUE(settings_save().ok());
    EXPECT_EQ(std::string(theSettings.password), "Secret1");  // memory keeps the plain text

    std::string file = test::read_file(tmp_.file("KORVAN.DEF"));
    // Three records, each with a 4-byte head: header, settings and dial string. The last holds the
    // 8 characters of the number and its terminating zero, for 145 bytes in all.
    ASSERT_EQ(file.size(), 4 + 40 + 4 + 84 + 4 + 9u);
    EXPECT_EQ(file.substr(0, 44), record(1, header()));
    EXPECT_EQ(file.substr(44, 4), word(2) + word(84));
    EXPECT_EQ(file.substr(132), record(4, std::string("555-1234", 9)));
    std::string plain = settingsBytes(saved);
    EXPECT_EQ(file.substr(48, 20), plain.substr(0, 20));
    EXPECT_EQ(file.substr(48 + 32, 52), plain.substr(32));
    EXPECT_NE(file.substr(48 + 20, 12), plain.substr(20, 12));

    // The password bytes differ from the plain ones by one fixed key.
    std::string key;
    // XOR of the stored and the plain byte yields the key byte. All 12 bytes of the field are
    // taken, including those after the end of the password.
    for (size_t i = 0; i < 12; ++i) key += static_cast<char>(file[48 + 20 + i] ^ plain[20 + i]);
    Settings other = saved;
    // Only three bytes change here: the field now holds "zz", a zero and the old tail "ret1", so
    // the key is also checked on bytes beyond the terminator.
    std::strcpy(other.password, "zz");
    std::string otherRecord = savedRecord(other);
    std::string otherPlain = settingsBytes(other);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(static_cast<char>(otherRecord[20 + i] ^ otherPlain[20 + i]), key[i]);

    // Memory is given other values, and the first file is written back because savedRecord has
    // replaced it; only the load can then bring the saved values back.
    settings_defaults();
    std::strcpy(theSettings.password, "zz");
    std::strcpy(theSettingsFile.dial_string, "");
    write("KORVAN.DEF", file);
    ASSERT_TRUE(settings_load().ok());
    EXPECT_EQ(settingsBytes(theSettings), settingsBytes(saved));
    EXPECT_STREQ(theSettingsFile.dial_string, "555-1234");
}

TEST_F(SettingsFile, EmptyDialStringAndOwnerOnlyPermissions) {
    ASSERT_TRUE(settings_load().ok());
    ASSERT_TRUE(settings_save().ok());
    std::string file = test::read_file(tmp_.file("KORVAN.DEF"));
    // An empty dial string still gets its record, with the terminating zero as its single data
    // byte.
    EXPECT_EQ(file.substr(132), record(4, std::string(1, '\0')));
    struct stat st {};
    ASSERT_EQ(::stat(tmp_.file("KORVAN.DEF").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A save that cannot be written whole (a full disk, here a file-size limit)
// leaves the previous file exactly as it was and nothing beside it, and says
// why; a save that can write replaces the file in one step.
TEST_F(SettingsFile, ASaveThatCannotBeWrittenLeavesThePreviousFileAndSaysWhy) {
    ASSERT_TRUE(settings_load().ok());
    std::strcpy(theSettings.password, "first");
    ASSERT_TRUE(settings_save().ok());
    const std::string before = test::read_file(tmp_.file("KORVAN.DEF"));
    ASSERT_FALSE(before.empty());

    std::strcpy(theSettings.password, "second");
    std::strcpy(theSettingsFile.dial_string, "a longer dial string than before");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, the reason looked for in the message below.
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so the process may raise the limit again
    // without privileges.
    small.rlim_cur = 64;  // less than a settings file
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    headless::reset();
    // The result is kept and checked only after the limit and the handler are restored, since both
    // apply to the whole process and would also affect the test's own output.
    const SettingsStatus failed = settings_save();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(failed.message, kSettingsOpenFailed);
    EXPECT_EQ(test::read_file(tmp_.file("KORVAN.DEF")), before);
    ASSERT_EQ(headless::errors().size(), 1u);
    EXPECT_NE(headless::errors()[0].find("KORVAN.DEF"), std::string::npos) << headless::errors()[0];
    EXPECT_NE(headless::errors()[0].find(std::strerror(EFBIG)), std::string::npos) << headless::errors()[0];
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp_.path())) ++files;
    EXPECT_EQ(files, 1u) << "no half-written file is left beside the settings";

    // The failed save left the new values in memory, so the same call now succeeds with them.
    ASSERT_TRUE(settings_save().ok());
    ASSERT_TRUE(settings_load().ok());
    EXPECT_STREQ(theSettings.password, "second");
    EXPECT_STREQ(theSettingsFile.dial_string, "a longer dial string than before");
}

TEST_F(SettingsFile, SetIsAppendedOnlyToNamesWithoutAnyDot) {
    ::mkdir(tmp_.file("a.d").c_str(), 0700);
    ASSERT_TRUE(settings_load().ok());
    ASSERT_TRUE(settings_save().ok());  // KORVAN.DEF, a valid file to copy
    std::string good = test::read_file(tmp_.file("KORVAN.DEF"));
    struct Case {
        std::string name;
        std::string opened;
    };
    // In the last case the only dot is in the directory name, and it is still enough to keep
    // ".SET" from being added.
    const Case cases[] = {{"MINE", "MINE.SET"}, {"MINE.CFG", "MINE.CFG"}, {"a.d/MINE", "a.d/MINE"}};
    for (const Case& c : cases) {
        write(c.opened, good);
        EXPECT_TRUE(settings_load(c.name).ok()) << c.name;
        EXPECT_EQ(settings_path(), c.opened);
    }
}

TEST_F(SettingsFile, DamagedFilesAreRefusedWithTheirCode) {
    std::string settings = settingsBytes(theSettings);
    std::string dial = std::string(1, '\0');
    std::string badHeader = header();
    // Clears the high byte of the first word, turning 0x4B22 into 0x0022.
    badHeader[1] = 0x00;
    struct Case {
        const char* what;
        std::string bytes;
        int message;
        int code;
    };
    // Code 1 stands for a first record that is not a header, 2 for a wrong signature, and 4 for a
    // header or settings record that is missing or repeated. The dial string may be absent, as the
    // last case shows.
    const Case cases[] = {
        {"dial string first", record(4, dial) + record(1, header()) + record(2, settings), 509, 1},
        {"bad signature", record(1, badHeader) + record(2, settings), 509, 2},
        {"two settings records", record(1, header()) + record(2, settings) + record(2, settings), 509, 4},
        {"two headers", record(1, header()) + record(1, header()) + record(2, settings), 509, 4},
        {"no settings record", record(1, header()) + record(4, dial), 509, 4},
        {"empty file", "", 509, 4},
        {"complete", record(1, header()) + record(2, settings) + record(4, dial), 0, 0},
        {"unknown record skipped", record(1, header()) + record(3, "abc") + record(2, settings), 0, 0},
    };
    for (const Case& c : cases) {
        write("TEST.SET", c.bytes);
        SettingsStatus s = settings_load("TEST");
        EXPECT_EQ(s.message, c.message) << c.what;
        EXPECT_EQ(s.code, c.code) << c.what;
    }
    EXPECT_EQ(settings_load("ABSENT").message, kSettingsOpenFailed);
    EXPECT_EQ(settings_load(std::string(28, 'N')).message, kSettingsOpenFailed);  // 32 with ".SET"
}

TEST_F(SettingsFile, ShortAndOverlongRecordsStayWithinTheirDestination) {
    Settings s = theSettings;
    s.link_role = kLinkHost;
    s.format_anchor = 2;
    s.left_all_formats = 1;
    s.color_scheme = 15;
    std::string full = settingsBytes(s);

    // A 40-byte record replaces link_role .. format_anchor only.
    write("SHORT.SET", record(1, header()) + record(2, full.substr(0, 40)));
    // The values expected below for left_all_formats and color_scheme are the defaults; the full
    // record holds 1 and 15 there, so a read past byte 40 would show.
    settings_defaults();
    ASSERT_TRUE(settings_load("SHORT").ok());
    EXPECT_EQ(theSettings.link_role, kLinkHost);
    EXPECT_EQ(theSettings.format_anchor, 2);
    EXPECT_EQ(theSettings.left_all_formats, 0);
    EXPECT_EQ(theSettings.color_scheme, 1);

    // A record that stops before or inside the password leaves the rest of
    // the field as the defaults had it.
    settings_defaults();
    const std::string plain = theSettings.password;
    // With an empty default password the comparisons below would prove little.
    ASSERT_FALSE(plain.empty());
    const std::string stored = savedRecord(theSettings);  // password scrambled, as in a file
    // The password begins at byte 20, so these records end before it, exactly at its start and
    // four bytes into it. In the last case only those four bytes may be unscrambled: the other
    // eight are still plain defaults and would be garbled.
    for (size_t bytes : {10u, 20u, 24u}) {
        write("PASS.SET", record(1, header()) + record(2, stored.substr(0, bytes)));
        settings_defaults();
        ASSERT_TRUE(settings_load("PASS").ok());
        EXPECT_EQ(std::string(theSettings.password), plain) << bytes << "-byte record";
    }

    // The file ends inside the record: what was read is kept.
    write("CUT.SET", record(1, header()) + record(2, full.substr(0, 10), 84));
    // The record head promises 84 bytes but only 10 follow, and the load still succeeds.
    settings_defaults();
    ASSERT_TRUE(settings_load("CUT").ok());
    EXPECT_EQ(theSettings.link_role, kLinkHost);
    EXPECT_EQ(theSettings.driver, 1);

    // Longer records than their destination: the rest is stepped over.
    std::string longDial(300, 'x');
    // All three records are too long: 45 bytes for the header, 300 for the dial string and 89 for
    // the settings. The settings come last, so they are found only if the surplus of both earlier
    // records is skipped exactly.
    write("LONG.SET", record(1, header() + "12345") + record(4, longDial) + record(2, full + "extra"));
    settings_defaults();
    ASSERT_TRUE(settings_load("LONG").ok());
    // The text is cut to 255 characters and still ends with a zero.
    EXPECT_EQ(std::string(theSettingsFile.dial_string), std::string(255, 'x'));
    EXPECT_EQ(theSettings.color_scheme, 15);
}

TEST_F(SettingsFile, DefaultsAndTheInstallationPassword) {
    ::setenv(kPasswordVariable, "installation-wide", 1);
    settings_defaults();
    // The field has 12 bytes, one of them for the terminator, so the 17 characters are cut to
    // "installatio".
    EXPECT_EQ(std::string(theSettings.password), std::string("installation-wide").substr(0, 11));
    struct Case {
        // A pointer to member lets one loop check different fields of theSettings.
        int16_t Settings::*field;
        int16_t value;
    };
    for (const Case& c :
         {Case{&Settings::link_role, 1}, Case{&Settings::remote_kind, 2}, Case{&Settings::speed, 7},
          Case{&Settings::open_mode, 2}, Case{&Settings::reserved40, 1}, Case{&Settings::reserved42, 2},
          Case{&Settings::refresh_right, 1}, Case{&Settings::color_scheme, 1}, Case{&Settings::direction, 0}})
        EXPECT_EQ(theSettings.*c.field, c.value);
    EXPECT_EQ(theSettingsFile.dial_string[0], '\0');
}

}  // namespace
}  // namespace korvan
