// Error reports: the table, texts from the resources, the "E" block both
// ways, and the unwind.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "link/errors.h"
#include "link/msg.h"
#include "platform/format.h"
#include "resources/strings.h"
#include "support/link_fixture.h"

namespace korvan::test {
namespace {

TEST(Errors, LocalErrorTakesSeverityAndTextFromTheTable) {
    struct Case {
        int number;
        int severity;
    };
    // Severities run from 1 to 3, and the cases cover all three. Each text is looked up under 3000
    // plus the error number, so 105 must give string 3105.
    for (const Case c : {Case{105, 1}, Case{113, 2}, Case{106, 3}, Case{158, 2}, Case{130, 3}}) {
        EXPECT_EQ(localError(c.number), c.severity) << c.number;
        EXPECT_EQ(theError.errorNo, c.number);
        EXPECT_EQ(theError.errorSeverity, c.severity);
        EXPECT_EQ(std::string(theError.errorText), get_string(3000 + c.number));
    }
}

TEST(Errors, NumberOutsideTheTableIsAWarningWithTheGenericFormat) {
    // 128 and 131 lie on either side of 130, which the table does have, so a plain range check on
    // the number would not pass here. The fallback text is string 3099 with the number formatted
    // into it.
    for (int n : {128, 131, 999}) {
        EXPECT_EQ(localError(n), 1);
        EXPECT_EQ(std::string(theError.errorText), format_resource(get_string(3099), {static_cast<long>(n)}));
        EXPECT_NE(std::string(theError.errorText).find(std::to_string(n)), std::string::npos) << theError.errorText;
    }
}

// Builds the expected data of an "E" block: the number with its high byte first, the letter, then
// the text with no terminating NUL. 0x1234 becomes 0x12, 0x34.
std::vector<uint8_t> eBlock(int number, char letter, const std::string& text) {
    std::string d{static_cast<char>(number >> 8), static_cast<char>(number & 0xFF), letter};
    d += text;
    return std::vector<uint8_t>(d.begin(), d.end());
}

TEST(Errors, RemoteErrorReadsTheBlock) {
    struct Case {
        char letter;
        int severity;
    };
    for (const Case c : {Case{'F', 3}, Case{'S', 2}, Case{'W', 1}}) {
        auto d = eBlock(0x1234, c.letter, "disk full");
        EXPECT_EQ(remoteError(d.data(), d.size()), c.severity);
        EXPECT_EQ(theError.errorNo, 0x1234);
        EXPECT_STREQ(theError.errorText, "disk full");
    }
    // The loop above ended on 'W' and left severity 1, so 2 is set here to show that the value is
    // kept.
    theError.errorSeverity = 2;
    auto odd = eBlock(112, 'X', "odd");
    EXPECT_EQ(remoteError(odd.data(), odd.size()), 2) << "an unknown letter keeps the severity";
}

TEST(Errors, RemoteErrorIsBoundedByTheBlock) {
    auto longText = eBlock(104, 'S', std::string(400, 'z'));
    remoteError(longText.data(), longText.size());
    EXPECT_EQ(std::strlen(theError.errorText), 255u);

    // One byte is too short to hold a number: it reads as 0 with an empty text, and the severity
    // set beforehand stays.
    const uint8_t shortBlock[] = {0x00};
    theError.errorSeverity = 3;
    remoteError(shortBlock, sizeof shortBlock);
    EXPECT_EQ(theError.errorNo, 0);
    EXPECT_EQ(theError.errorSeverity, 3);
    EXPECT_STREQ(theError.errorText, "");
}

class SendErrorTest : public LinkTest {};

TEST_F(SendErrorTest, SendsNumberLetterAndText) {
    struct Case {
        int number;
        char letter;
        int textId;
    };
    // 128 is outside the table and goes out as 'S' with string 3000, although localError rates the
    // same number 1 and uses string 3099.
    for (const Case c : {Case{105, 'W', 3105}, Case{106, 'F', 3106}, Case{113, 'S', 3113}, Case{128, 'S', 3000}}) {
        std::optional<Frame> got;
        // The peer runs on its own thread to take the frame and acknowledge it while sendError is
        // busy. The join must come before `got` is read, since the thread writes it.
        std::jthread peer([&] {
            got = wire.recvFrame(2000);
            wire.send(ACK);
        });
        sendError(c.number);
        peer.join();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->type, 'E');
        const std::string text = get_string(c.textId);
        EXPECT_EQ(got->data, eBlock(c.number, c.letter, text)) << c.number;
    }
}

TEST(Errors, RaiseUnwindsWithTheSeverity) {
    try {
        // 113 has severity 2 in the table, which arrives here as kCloseSession.
        raiseError("msg", 1, 113);
        FAIL() << "raiseError returned";
    } catch (const Unwind& u) {
        EXPECT_EQ(u.code, kCloseSession);
        EXPECT_EQ(theError.errorNo, 113);
    }
    try {
        unwindTo("fsutil", 2, 111);
    } catch (const Unwind& u) {
        EXPECT_EQ(u.code, 111);
    }
}

}  // namespace
}  // namespace korvan::test
