// Faults on demand: what the peer does instead of answering a chosen
// message. Messages from the master are numbered from 1 in the order they
// arrive over the whole run (commands, answers and data blocks alike); the
// log shows each number, so a test can aim at any point of an exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::peer {

enum class FaultKind {
    Fail,    // answer "E" with a chosen number instead
    Enq,     // send ENQ instead, then wait for a new session start
    Mute,    // give no answer, and take no notice of the line from then on
    Hangup,  // close the line
};

struct Fault {
    FaultKind kind = FaultKind::Fail;
    uint64_t message = 0;  // from 1
    int error = 0;         // Fail: the number sent
};

class FaultPlan {
public:
    // Adds a fault from an option's value: "N" or, for Fail, "N:ERR" (ERR
    // 1-65535). Returns an error text, empty when the value is good.
    std::string add(FaultKind kind, std::string_view value);
    // The fault planned at that message, if any (the first one given wins).
    std::optional<Fault> at(uint64_t message) const;
    bool empty() const { return faults_.empty(); }

private:
    std::vector<Fault> faults_;
};

std::string_view fault_name(FaultKind kind);

}  // namespace korvan::peer
