// Parsing and looking up the faults on demand.
#include "faults.h"

#include <charconv>

namespace korvan::peer {

namespace {

constexpr uint64_t kMaxMessage = 1'000'000'000;
constexpr int kMaxErrorNumber = 65535;

// The text must be consumed to its last character, so "12x", an empty text and a number too large
// for T all give nothing. std::from_chars skips no leading space and takes no plus sign, so " 5"
// and "+5" give nothing too.
template <typename T>
std::optional<T> whole_number(std::string_view text) {
    T v{};
    if (text.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string_view fault_name(FaultKind kind) {
    switch (kind) {
    case FaultKind::Fail: return "fail";
    case FaultKind::Enq: return "enq";
    case FaultKind::Mute: return "mute";
    case FaultKind::Hangup: return "hangup";
    }
    // Reached only by a value outside the enumeration, since the switch returns for each named
    // kind.
    return "fault";
}

std::string FaultPlan::add(FaultKind kind, std::string_view value) {
    Fault f;
    f.kind = kind;
    std::string_view at = value;
    if (kind == FaultKind::Fail) {
        // For Fail, "12:43" splits into message 12 and error 43. For the other kinds the whole
        // value is the message number, so a colon in it makes the value bad.
        const size_t colon = value.find(':');
        if (colon == std::string_view::npos) return "expected N:ERR, a message number and an error number";
        at = value.substr(0, colon);
        const auto error = whole_number<int>(value.substr(colon + 1));
        if (!error || *error < 1 || *error > kMaxErrorNumber)
            return "the error number must be 1-65535, not \"" + std::string(value.substr(colon + 1)) + "\"";
        f.error = *error;
    }
    const auto n = whole_number<uint64_t>(at);
    if (!n || *n < 1 || *n > kMaxMessage)
        return "the message number must be 1 or more, not \"" + std::string(at) + "\"";
    f.message = *n;
    // Stored only after all checks have passed, so a refused value leaves the plan as it was.
    faults_.push_back(f);
    return {};
}

std::optional<Fault> FaultPlan::at(uint64_t message) const {
    for (const Fault& f : faults_)
        if (f.message == message) return f;
    return std::nullopt;
}

}  // namespace korvan::peer
