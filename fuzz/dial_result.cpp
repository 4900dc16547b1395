// Fuzz target: KORVAN's wait for a dial's result. The input is a modem's
// reply with the clock in it: each byte's high bit says whether the clock
// moves by its low bits first (and the wait asks for a time-out) or the
// byte comes from the modem as it is. The line never grows past 63
// characters, a refusal always names its cause, and the deadline is never
// further off than the dial limit.
#include <cstdint>
#include <cstdlib>

#include "conn/dial_result.h"
#include "conn/modem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvan::DialResult result;
    uint32_t now = 0xFFFFFF00;  // the tick count wraps during long inputs
    result.start(now);
    using Event = korvan::DialResult::Event;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if ((b & 0x80) != 0 && i + 1 < size) {
            now += b & 0x7F;
            if (result.timeout(now) == Event::TimedOut && static_cast<int32_t>(now - result.deadline()) < 0)
                __builtin_trap();
            ++i;
        }
        const Event e = result.add(data[i], now);
        if (result.line().size() > korvan::kModemLineMax) __builtin_trap();
        if (e == Event::Refused && result.cause() == 0) __builtin_trap();
        if (e == Event::Connected && !korvan::is_connection(result.line())) __builtin_trap();
        if (static_cast<int32_t>(result.deadline() - now) > korvan::kDialLimitTicks) __builtin_trap();
    }
    return 0;
}
