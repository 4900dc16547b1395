// The dialog and message helpers: text fitting and trimming, counted
// strings, value lists, the dialog text slots and the standard reports.
#include <gtest/gtest.h>

#include <array>

#include "diag/reports.h"
#include "resources/helpers.h"
#include "resources/strings.h"
#include "shell_fixture.h"

namespace korvan {
namespace {

TEST(FitText, AlignsTheTrimmedTextOrLeavesItAlone) {
    struct Case {
        std::string text;
        size_t width;
        // 0 aligns left, 1 centres and 2 aligns right; any other value, such as 3, leaves the text
        // as it was.
        int mode;
        std::string expected;
    };
    // Padding is added only in front: a nine-character text centred in 23 gets (23 - 9) / 2 = 7
    // spaces and none behind. When even the trimmed text is wider than the field, the original
    // comes back with its own spaces. A blank text trims to nothing, so aligning it right in 4
    // gives four spaces.
    const Case cases[] = {
        {"  ab  ", 6, 0, "ab"},     {"  ab  ", 6, 1, "  ab"},   {"  ab  ", 6, 2, "    ab"},
        {"  ab  ", 5, 1, " ab"},  // (5 - 2) / 2 rounds down
        {"  ab  ", 1, 1, "  ab  "}, {"  ab  ", 1, 0, "  ab  "}, {"  ab  ", 6, 3, "  ab  "},
        {"abc", 3, 2, "abc"},       {"   ", 4, 2, "    "},      {"Varnex/PC", 23, 1, "       Varnex/PC"},
    };
    for (const auto& c : cases) {
        std::string t = c.text;
        EXPECT_EQ(fit_text(t, c.width, c.mode), c.expected) << '"' << c.text << "\" " << c.width << ' ' << c.mode;
    }
}

TEST(TrimSpaces, OnlySpacesAreTrimmed) {
    // Inner spaces stay, and a tab is not a space here, so it also shields whatever lies inside
    // it.
    const std::pair<std::string, std::string> cases[] = {
        {"  a b  ", "a b"}, {"      ", ""}, {"", ""}, {"\tx\t", "\tx\t"}, {" x", "x"}, {"x ", "x"},
    };
    for (const auto& [in, out] : cases) {
        std::string t = in;
        trim_spaces(t);
        EXPECT_EQ(t, out) << '"' << in << '"';
    }
}

TEST(CountedStrings, LengthByteBoundsEveryCopy) {
    std::array<uint8_t, 256> counted{};
    // A length byte holds at most 255, so 300 characters are cut to 255. With the length in front
    // they fill the 256 bytes exactly, leaving no room for a closing zero.
    EXPECT_EQ(to_counted(counted, std::string(300, 'n')), 255u);
    EXPECT_EQ(counted[0], 255);
    EXPECT_EQ(counted[255], 'n');

    std::array<uint8_t, 256> src{};
    src.fill('c');
    // 255 characters are stored but only 200 are counted, which shows that the length byte ends
    // the string and not the storage.
    src[0] = 200;
    EXPECT_EQ(from_counted(src), std::string(200, 'c'));

    // A length byte larger than the storage behind it is not believed.
    std::array<uint8_t, 5> shortSrc = {250, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(from_counted(shortSrc), "abcd");

    std::array<uint8_t, 10> dst;
    // The filler makes bytes that copy_counted leaves alone recognisable afterwards.
    dst.fill(0xEE);
    std::array<uint8_t, 4> name = {3, 'x', 'y', 'z'};
    EXPECT_EQ(copy_counted(dst, name), 3u);
    EXPECT_EQ(dst[0], 3);
    EXPECT_EQ(std::string(dst.begin() + 1, dst.begin() + 4), "xyz");
    EXPECT_EQ(dst[4], 0);
    EXPECT_EQ(dst[5], 0xEE) << "copy_counted writes length + 2 bytes only";

    // Three bytes hold the length, one character and the closing zero, so the copy of "xyz"
    // shrinks to 1 and its length byte is rewritten to match.
    std::array<uint8_t, 3> tiny;
    EXPECT_EQ(copy_counted(tiny, name), 1u);
    EXPECT_EQ(tiny[0], 1);
    EXPECT_EQ(tiny[2], 0);
}

TEST(ValueLists, PositionOfFirstOccurrenceOrZero) {
    constexpr int modes[] = {4, 1, 0};
    // Positions count from 0, and 0 is also the answer for a missing value: 4 at the front and the
    // absent 2 look alike. Only value_listed tells them apart.
    EXPECT_EQ(value_index(modes, 1), 1);
    EXPECT_EQ(value_index(modes, 2), 0);
    EXPECT_EQ(value_index(modes, 4), 0);
    EXPECT_EQ(value_listed(modes, 1), 1);
    EXPECT_EQ(value_listed(modes, 2), 0);
    // The terminator ends the list: values behind it are not listed.
    constexpr int hidden[] = {8, 0, 5};
    EXPECT_EQ(value_listed(hidden, 5), 0);
    EXPECT_EQ(value_index(hidden, 5), 0);
}

TEST(MessageText, TableAndFallback) {
    EXPECT_EQ(message_text(1, 2), "Can Not Load Resource");
    // A pair without a table entry yields a text naming both numbers, so a caller still has
    // something to show.
    EXPECT_EQ(message_text(1, 9), "Unknown Message 1, 9");
    EXPECT_EQ(get_string(777), "777 Unknown getString");
}

using Reports = test::ShellTest;

TEST_F(Reports, UnexpectedEventsAreNamedInTheTrace) {
    struct Case {
        int code;
        long info;
        std::string name;
    };
    // For character events the name carries the code in hexadecimal: 331 is 14b and prints as
    // K<14b>. The shift flag is dropped before printing, so 'a' with it set still gives a<61>.
    const Case cases[] = {
        {9004, 331, "CHAR=K<14b>"},
        {9004, 'a' | kInfoShift, "CHAR=a<61>"},
        {0, 0, "INIT"},
        {9003, 0, "CLOSE"},
        {9001, 0, "ICON"},
        {77, 0, "UNKNOWN"},
    };
    // The reports must fall between opening and closing the trace, and the file is read only once
    // it is closed.
    trace_open();
    for (const auto& c : cases) report_unexpected_event(261, c.code, c.info);
    trace_close();
    std::string t = trace();
    for (const auto& c : cases)
        EXPECT_NE(t.find("Note:<Unexpected Dialog 261 Event = " + std::to_string(c.code) + " (" + c.name + ")>"),
                  std::string::npos)
            << c.name << "\n"
            << t;
    EXPECT_TRUE(headless::errors().empty()) << "nothing is shown to the user";
}

TEST_F(Reports, FailureReportsShowTheirBoxesInTheirColours) {
    // The reports take the error number from this global, so it is set before each call.
    xvterrno = 2;
    report_dialog_failure(261);
    ASSERT_EQ(headless::errors().size(), 1u);
    EXPECT_EQ(headless::errors()[0], "Can not dislpay dialog 261 [xvterrno=2]");
    // The box's colours remain selected after the report, which lets the test read them here.
    EXPECT_EQ(next_colors().background, kRed);
    EXPECT_EQ(next_colors().text, kYellow);

    xvterrno = 3;
    report_dialog_open(262);
    ASSERT_EQ(headless::notes().size(), 1u);
    EXPECT_EQ(headless::notes()[0], "Dialog 262 is already Open [xvterrno=3]");
    EXPECT_EQ(next_colors().text, kBlack) << "note boxes take the default text colour";

    trace_open();
    xvterrno = 9;
    // 120 characters overflow the message buffer, where 99 and the terminating zero fit.
    report_list_box_failure(std::string(120, 'M'));
    trace_close();
    ASSERT_EQ(headless::errors().size(), 2u);
    EXPECT_EQ(headless::errors()[1].size(), 99u) << "cut to its 100-byte buffer";
    xvterrno = 2;
    report_list_box_failure("Mode");
    // Unlike the dialog reports, this one adds the message text for the error number.
    EXPECT_EQ(headless::errors()[2], "Unable to create 'Mode' list box [2 Can Not Load Resource]");
    // One bell for each of the four reports, the note box included.
    EXPECT_EQ(headless::beeps(), 4);
    EXPECT_NE(trace().find("Note:<Unable to create 'MMMM"), std::string::npos);
}

}  // namespace
}  // namespace korvan
