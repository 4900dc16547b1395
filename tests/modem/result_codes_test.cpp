// Result codes: words and numbers under V, Q and X, and the CONNECT code of
// each carrier speed.
#include <gtest/gtest.h>

#include "modem/result_codes.h"

namespace korvan::modem {
namespace {

// Checks how a modem result becomes the text sent to the computer, and which CONNECT result a line
// speed gives. This helper sets the V, Q and X choices and leaves the line-end characters at their
// defaults, which the expected strings show to be \r and \n. The X level matters in both places:
// format_result falls back to a plainer result when the level is too low, and connect_result
// already picks the plain one at X0.
ResultStyle style(bool verbose, bool quiet, int extended) {
    ResultStyle s;
    s.verbose = verbose;
    s.quiet = quiet;
    s.extended = extended;
    return s;
}

TEST(ResultCodesTest, WordsNumbersAndQuiet) {
    struct Case {
        Result result;
        int extended;
        const char* verbose;  // V1
        const char* numeric;  // V0
    };
    const Case cases[] = {
        {Result::Ok, 0, "\r\nOK\r\n", "0\r"},
        {Result::Connect, 0, "\r\nCONNECT\r\n", "1\r"},
        {Result::Ring, 0, "\r\nRING\r\n", "2\r"},
        {Result::NoCarrier, 0, "\r\nNO CARRIER\r\n", "3\r"},
        {Result::Error, 0, "\r\nERROR\r\n", "4\r"},
        {Result::Connect1200, 1, "\r\nCONNECT 1200\r\n", "5\r"},
        {Result::Busy, 4, "\r\nBUSY\r\n", "7\r"},
        {Result::Busy, 3, "\r\nBUSY\r\n", "7\r"},
        {Result::Busy, 2, "\r\nNO CARRIER\r\n", "3\r"},  // below X3 the busy tone is not heard
        {Result::Busy, 0, "\r\nNO CARRIER\r\n", "3\r"},
        {Result::Connect2400, 1, "\r\nCONNECT 2400\r\n", "10\r"},
        {Result::Connect4800, 4, "\r\nCONNECT 4800\r\n", "11\r"},
        {Result::Connect9600, 4, "\r\nCONNECT 9600\r\n", "12\r"},
        {Result::Connect19200, 4, "\r\nCONNECT 19200\r\n", "14\r"},
        {Result::Connect9600, 0, "\r\nCONNECT\r\n", "1\r"},  // X0 names no speed
    };
    for (const Case& c : cases) {
        // Only a label for failures: it is taken without the X level, so it can differ from the
        // number expected in the output.
        const int n = result_number(c.result);
        EXPECT_EQ(format_result(c.result, style(true, false, c.extended)), c.verbose) << n << " X" << c.extended;
        EXPECT_EQ(format_result(c.result, style(false, false, c.extended)), c.numeric) << n << " X" << c.extended;
        // Quiet wins over both forms, leaving an empty string without even line ends.
        EXPECT_EQ(format_result(c.result, style(true, true, c.extended)), "") << n;
        EXPECT_EQ(format_result(c.result, style(false, true, c.extended)), "") << n;
    }
}

TEST(ResultCodesTest, LineEndsComeFromS3AndS4) {
    ResultStyle s = style(true, false, 4);
    // Words get both characters before and after them, hence "!~OK!~". A number is followed by the
    // carriage return alone, so the line feed is absent from "12!" below.
    s.carriage_return = '!';
    s.line_feed = '~';
    EXPECT_EQ(format_result(Result::Ok, s), "!~OK!~");
    s.verbose = false;
    EXPECT_EQ(format_result(Result::Connect9600, s), "12!");
}

TEST(ResultCodesTest, ConnectCodeOfEachSpeed) {
    struct Case {
        long bps;
        int extended;
        Result result;
    };
    // A speed between two codes takes the lower one: 14400 gives Connect9600, and 1199 falls just
    // short of Connect1200 and gets the plain Connect. Speeds above the highest code stay at it,
    // as 115200 does with Connect19200. X1 is already enough to name a speed.
    const Case cases[] = {
        {300, 4, Result::Connect},         {1200, 4, Result::Connect1200},  {2400, 4, Result::Connect2400},
        {4800, 4, Result::Connect4800},    {9600, 4, Result::Connect9600},  {19200, 4, Result::Connect19200},
        {115200, 4, Result::Connect19200}, {14400, 4, Result::Connect9600}, {1199, 4, Result::Connect},
        {2400, 1, Result::Connect2400},    {19200, 0, Result::Connect},
    };
    for (const Case& c : cases) EXPECT_EQ(connect_result(c.bps, c.extended), c.result) << c.bps << " X" << c.extended;
}

}  // namespace
}  // namespace korvan::modem
