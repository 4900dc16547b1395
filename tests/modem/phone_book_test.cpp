// The phone book: entries from options and files, what a dialled number
// finds, and refused entries and files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "modem/phone_book.h"
#include "support/testenv.h"

namespace korvan::modem {
namespace {

// Feeds dial entries to a PhoneBook by text or from a file, then looks numbers up to see which
// callee, endpoint and speed come back. An entry splits at its first separator into number and
// target, and a lookup must match the whole number once dial modifiers and punctuation are
// dropped. Refusals are checked from both sides: add and load return false with an error text, and
// a refused entry leaves the book as it was.
TEST(PhoneBookTest, EntriesAndWhatADialStringFinds) {
    PhoneBook book;
    std::string error;
    // The separator may be '=', a space or a tab. In the entry for 10 the first space ends the
    // number, so the later '=' in A=/tmp stays in the endpoint, and the closing 1200 is split off
    // as the speed.
    for (const char* entry_text : {"555-1234=exec:korvan-peer --sample", "2=busy", "3=no-carrier", "4=no-answer",
                                   "5=silent", "777=modem:127.0.0.1:6000", "*70#=tcp:localhost:5000",
                                   "9 tcp:host:1 9600", "10 exec:korvan-peer --volume A=/tmp 1200", "11\tbusy"}) {
        ASSERT_TRUE(book.add(entry_text, error)) << entry_text << ": " << error;
    }
    struct Case {
        const char* dialled;
        Callee callee;
        const char* endpoint;
        long speed_bps;
    };
    const Case cases[] = {
        {"T555 1234", Callee::Endpoint, "exec:korvan-peer --sample", 0},
        {"P5551234;", Callee::Endpoint, "exec:korvan-peer --sample", 0},
        {"2", Callee::Busy, "", 0},
        {",,3", Callee::NoCarrier, "", 0},
        {"W4", Callee::NoAnswer, "", 0},
        {"5", Callee::Silent, "", 0},
        {"T777", Callee::Modem, "127.0.0.1:6000", 0},
        {"*70#", Callee::Endpoint, "tcp:localhost:5000", 0},
        {"9", Callee::Endpoint, "tcp:host:1", 9600},
        {"10", Callee::Endpoint, "exec:korvan-peer --volume A=/tmp", 1200},
        {"11", Callee::Busy, "", 0},
    };
    for (const Case& c : cases) {
        const PhoneEntry* e = book.find(c.dialled);
        ASSERT_NE(e, nullptr) << c.dialled;
        EXPECT_EQ(e->callee, c.callee) << c.dialled;
        EXPECT_EQ(e->endpoint, c.endpoint) << c.dialled;
        EXPECT_EQ(e->speed_bps, c.speed_bps) << c.dialled;
    }
    // Neither a prefix nor a longer number matches 555-1234, and '*' and '#' count as digits do,
    // so 70 misses *70#.
    for (const char* unknown : {"", "555", "55512345", "70"}) EXPECT_EQ(book.find(unknown), nullptr) << unknown;
    // A later entry takes the number's place.
    ASSERT_TRUE(book.add("2=no-carrier", error));
    EXPECT_EQ(book.find("2")->callee, Callee::NoCarrier);
    // Ten entries went in and the second one for 2 replaced the first, so the count stays at ten.
    EXPECT_EQ(book.size(), 10u);
}

TEST(PhoneBookTest, RefusesEntriesThatLeadNowhere) {
    for (const char* entry_text : {"=busy", "abc=busy", "5=", "5", "5 modem:", "5 tcp:h:1 12", ""}) {
        // A fresh book for each text, so that a size of 0 shows this one refusal stored nothing.
        PhoneBook book;
        std::string error;
        EXPECT_FALSE(book.add(entry_text, error)) << entry_text;
        EXPECT_FALSE(error.empty()) << entry_text;
        EXPECT_EQ(book.size(), 0u) << entry_text;
    }
    PhoneBook book;
    std::string error;
    // With the "1=" in front, the text is two characters over kMaxPhoneLineChars.
    EXPECT_FALSE(book.add("1=" + std::string(kMaxPhoneLineChars, 'x'), error));
    // Fills the book to its limit with distinct numbers, which works only if the refused entry
    // above took no room.
    for (size_t i = 0; i < kMaxPhoneEntries; ++i) ASSERT_TRUE(book.add(std::to_string(i) + "=busy", error));
    EXPECT_FALSE(book.add("99999=busy", error));
    EXPECT_TRUE(book.add("17=silent", error)) << "replacing a number needs no room";
}

TEST(PhoneBookTest, FilesWithCommentsAndTheLineOfAFault) {
    test::TempDir dir;
    const std::string path = dir.file("phones");
    // The temporary stream closes at the end of the statement, so the text is on disk before load
    // reads it. The padding and the \r must not end up in the endpoint.
    std::ofstream(path) << "# the test numbers\n\n  5551234   exec:korvan-peer --sample  \r\n2 busy\n";
    PhoneBook book;
    std::string error;
    ASSERT_TRUE(book.load(path, error)) << error;
    EXPECT_EQ(book.find("5551234")->endpoint, "exec:korvan-peer --sample");
    EXPECT_EQ(book.find("2")->callee, Callee::Busy);

    std::ofstream(path) << "1 busy\n# fine\nnot-a-number busy\n";
    EXPECT_FALSE(book.load(path, error));
    EXPECT_NE(error.find(path + ":3:"), std::string::npos) << error;

    std::ofstream(path) << std::string(kMaxPhoneBookBytes + 1, '#');
    EXPECT_FALSE(book.load(path, error));
    EXPECT_FALSE(book.load(dir.file("missing"), error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace korvan::modem
