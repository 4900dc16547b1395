// The result code table and the formatting of results for the computer.
#include "modem/result_codes.h"

#include <array>

namespace korvan::modem {

namespace {

// The numbers in Result have gaps (nothing at 6, 8, 9 or 13), so result_word() searches for a
// match instead of indexing by number.
struct Code {
    Result result;
    const char* word;
};
constexpr std::array<Code, 11> kCodes = {{
    {Result::Ok, "OK"},
    {Result::Connect, "CONNECT"},
    {Result::Ring, "RING"},
    {Result::NoCarrier, "NO CARRIER"},
    {Result::Error, "ERROR"},
    {Result::Connect1200, "CONNECT 1200"},
    {Result::Busy, "BUSY"},
    {Result::Connect2400, "CONNECT 2400"},
    {Result::Connect4800, "CONNECT 4800"},
    {Result::Connect9600, "CONNECT 9600"},
    {Result::Connect19200, "CONNECT 19200"},
}};

// `bps` is the lowest carrier speed that earns `result`.
struct Speed {
    long bps;
    Result result;
};
// From the fastest down: the first speed not above the carrier's is reported.
constexpr std::array<Speed, 5> kSpeeds = {{
    {19200, Result::Connect19200},
    {9600, Result::Connect9600},
    {4800, Result::Connect4800},
    {2400, Result::Connect2400},
    {1200, Result::Connect1200},
}};

}  // namespace

Result connect_result(long speed_bps, int extended) {
    if (extended < 1) return Result::Connect;
    // At 14400 the 19200 row fails and the 9600 row matches, giving Connect9600.
    for (const Speed& s : kSpeeds) {
        if (speed_bps >= s.bps) return s.result;
    }
    // Below 1200, as at 300, no row matches and the plain code stands.
    return Result::Connect;
}

Result result_for_level(Result r, int extended) {
    // Applies at X0 to X2, so BUSY never reaches the switch below at X0.
    if (r == Result::Busy && extended < 3) return Result::NoCarrier;
    if (extended < 1) {
        switch (r) {
        case Result::Connect1200:
        case Result::Connect2400:
        case Result::Connect4800:
        case Result::Connect9600:
        case Result::Connect19200: return Result::Connect;
        default: break;
        }
    }
    return r;
}

const char* result_word(Result r) {
    for (const Code& c : kCodes) {
        if (c.result == r) return c.word;
    }
    // Reached only by a value without a row in kCodes, so a new Result needs one there too.
    return "ERROR";
}

// The enum's values are what the computer receives under V0; renumbering them changes the output.
int result_number(Result r) { return static_cast<int>(r); }

std::string format_result(Result r, const ResultStyle& style) {
    if (style.quiet) return {};
    // Filtered before the form is chosen, so both forms agree: Connect9600 at X0 gives "CONNECT"
    // or 1.
    const Result shown = result_for_level(r, style.extended);
    if (!style.verbose) return std::to_string(result_number(shown)) + style.carriage_return;
    std::string out;
    out += style.carriage_return;
    out += style.line_feed;
    out += result_word(shown);
    out += style.carriage_return;
    out += style.line_feed;
    return out;
}

}  // namespace korvan::modem
