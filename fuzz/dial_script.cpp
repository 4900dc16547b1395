// Fuzz target: a dial script's steps. The input's first byte says, bit by
// bit, when the modem has spoken before a step; the rest is the script. The
// machine must end, it sends at most a byte for each character of the
// script, waits only for "." and ";" and when the modem spoke, and shows a
// character or a "^" pair for the control character it sends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conn/dial_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t spoken = data[0];
    const std::string_view script(reinterpret_cast<const char*>(data + 1), size - 1);
    korvan::DialScript steps(script);
    size_t sends = 0, waits = 0, spokenTimes = 0;
    for (size_t n = 0;; ++n) {
        // The first eight steps only: a modem that never stops would hold the script forever.
        const bool received = n < 8 && ((spoken >> n) & 1) != 0;
        spokenTimes += received ? 1 : 0;
        const korvan::DialScript::Step step = steps.next(received);
        if (step.kind == korvan::DialScript::Step::Kind::Done) break;
        if (step.kind == korvan::DialScript::Step::Kind::WaitForQuiet) {
            // A wait for each "." and ";", and one each time the modem spoke.
            if (++waits > script.size() + spokenTimes) __builtin_trap();
            continue;
        }
        if (++sends > script.size()) __builtin_trap();
        if (step.shown.empty() || step.shown.size() > 2) __builtin_trap();
        if (step.shown.size() == 2 && (step.shown[0] != '^' || step.byte != static_cast<uint8_t>(step.shown[1] - 0x40)))
            __builtin_trap();
    }
    return 0;
}
