// The dial script's steps, read a character (or a pair) at a time.
#include "conn/dial_script.h"

#include <utility>

namespace korvan {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;

DialScript::Step send(uint8_t byte, std::string shown) {
    return DialScript::Step{DialScript::Step::Kind::Send, byte, std::move(shown)};
}

DialScript::Step wait() { return DialScript::Step{DialScript::Step::Kind::WaitForQuiet, 0, {}}; }

}  // namespace

DialScript::Step DialScript::next(bool received) {
    // Tested before the end of the script, so that a script ending in "." still gets its wait
    // before Done.
    if (waitOwed_) {
        waitOwed_ = false;
        return wait();
    }
    if (at_ >= script_.size()) return Step{};
    // `at_` stays put here: the same character comes up again once the caller has read the waiting
    // bytes.
    if (received) return wait();
    const char c = script_[at_];
    const bool hasNext = at_ + 1 < script_.size();
    const char following = hasNext ? script_[at_ + 1] : '\0';
    switch (c) {
    case '.':
        at_ += 1;
        waitOwed_ = true;
        return send(kCarriageReturn, std::string(1, static_cast<char>(kCarriageReturn)));
    case ';': at_ += 1; return wait();
    case '^':
        // "^M" sends 0x4D - 0x40 = 0x0D. Outside the range, as in "^m" (0x6D), the caret goes out
        // as itself and the next call reads the "m" as its own step.
        if (hasNext && following >= 0x40 && following <= 0x5F) {
            at_ += 2;
            return send(static_cast<uint8_t>(following - 0x40), std::string{'^', following});
        }
        break;
    case '\\':
        if (!hasNext) {
            at_ = script_.size();  // a lone backslash ends the script
            return Step{};
        }
        // Stepping over both characters keeps an escaped ".", ";", "^" or "\" from being read as a
        // command.
        at_ += 2;
        return send(static_cast<uint8_t>(following), std::string(1, following));
    default: break;
    }
    at_ += 1;
    return send(static_cast<uint8_t>(c), std::string(1, c));
}

}  // namespace korvan
