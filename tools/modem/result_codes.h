// The modem's result codes: their numbers and words, which of them the
// X setting lets through, the CONNECT code for a carrier speed, and how a
// result is written to the computer under V and Q.
#pragma once

#include <string>

namespace korvan::modem {

enum class Result {
    Ok = 0,
    Connect = 1,
    Ring = 2,
    NoCarrier = 3,
    Error = 4,
    Connect1200 = 5,
    Busy = 7,
    Connect2400 = 10,
    Connect4800 = 11,
    Connect9600 = 12,
    Connect19200 = 14,
};

// How results are shown: V (words or numbers), Q (shown at all), S3 and S4
// (the characters that end them), X (the extended set).
struct ResultStyle {
    bool verbose = true;
    bool quiet = false;
    int extended = 4;
    char carriage_return = '\r';
    char line_feed = '\n';
};

// The carrier speeds the modem reports and their codes: 300 (CONNECT), 1200,
// 2400, 4800, 9600 and 19200 bit/s. A speed between two is reported as the
// lower; one above 19200 as 19200.
Result connect_result(long speed_bps, int extended);
// What X turns a result into: BUSY needs X3 or more (below, the modem does
// not listen for the busy tone and reports NO CARRIER); a CONNECT with a
// speed needs X1 or more.
Result result_for_level(Result r, int extended);
// The word form ("CONNECT 9600") and the number (12) of a result.
const char* result_word(Result r);
int result_number(Result r);
// What the computer receives for `r`: "\r\nOK\r\n" in words, "0\r" in
// numbers, nothing when quiet.
std::string format_result(Result r, const ResultStyle& style);

}  // namespace korvan::modem
