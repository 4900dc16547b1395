// A dial script's steps as a table: what each kind of character sends and
// shows, where the waits for quiet fall, the pairs that are and are not
// pairs, the lone backslash at the end, and the wait a reply forces before
// the next character.
#include "conn/dial_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace korvan {
namespace {

// The steps of `script` written as text: "s" and the byte in hex, then what
// is shown in brackets; "w" a wait for quiet. `received` answers the
// machine's question before each step.
std::string steps(std::string_view script, const std::string& received = "") {
    DialScript s(script);
    std::string out;
    for (size_t n = 0; n < 200; ++n) {
        const bool r = n < received.size() && received[n] == '1';
        const DialScript::Step step = s.next(r);
        if (step.kind == DialScript::Step::Kind::Done) return out;
        if (!out.empty()) out += ' ';
        if (step.kind == DialScript::Step::Kind::WaitForQuiet) {
            out += 'w';
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "s%02x", step.byte);
        out += hex;
        out += "[" + step.shown + "]";
    }
    return out + " ...";
}

TEST(DialScript, EachCharacterSendsShowsOrWaitsAsWritten) {
    struct Case {
        const char* script;
        const char* steps;
    };
    const Case cases[] = {
        {"", ""},
        {"5551234", "s35[5] s35[5] s35[5] s31[1] s32[2] s33[3] s34[4]"},  // no carriage return of its own
        {"AT.", "s41[A] s54[T] s0d[\r] w"},
        {"AT;;", "s41[A] s54[T] w w"},
        {"..", "s0d[\r] w s0d[\r] w"},
        {"^M", "s0d[^M]"},
        {"^@^_", "s00[^@] s1f[^_]"},
        {"^a", "s5e[^] s61[a]"},  // not a pair: both go as they stand
        {"^", "s5e[^]"},
        {"^^", "s1e[^^]"},
        {"\\.\\;\\^\\\\", "s2e[.] s3b[;] s5e[^] s5c[\\]"},
        {"AT\\", "s41[A] s54[T]"},  // a lone backslash ends the script
        {"A\\", "s41[A]"},
    };
    for (const Case& c : cases) EXPECT_EQ(steps(c.script), c.steps) << c.script;
}

TEST(DialScript, ABytePendingFromTheModemIsWaitedOutBeforeTheNextCharacter) {
    // Before the first character and after the second the modem has spoken.
    EXPECT_EQ(steps("ATD", "10010"), "w s41[A] s54[T] w s44[D]");
    // The wait of "." comes first; a pending byte then adds another before the next character.
    EXPECT_EQ(steps(".A", "011"), "s0d[\r] w w s41[A]");
    // Nothing is left to send: a pending byte brings no wait.
    EXPECT_EQ(steps("A", "01"), "s41[A]");
}

}  // namespace
}  // namespace korvan
