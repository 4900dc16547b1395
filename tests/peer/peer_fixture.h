// The peer's roles under test: the host role in a child process on one end
// of a socket pair, a scripted master on the other end that frames and
// decodes with its own code, and helpers for runs against KORVAN's own
// remote client and host service.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "faults.h"
#include "host_role.h"
#include "support/testenv.h"
#include "support/wire.h"

namespace korvan::test {

constexpr int kPeerWaitMs = 10000;  // a live peer answers long before this

using Volumes = std::vector<std::pair<std::string, std::string>>;

// Runs the peer's host role in a child on `fd` (the other end `other` is
// closed there). The child's exit status is 10 + the HostEnd it returned.
int startPeerHost(int fd, int other, const Volumes& volumes, const peer::HostConfig& config,
                  const peer::FaultPlan& faults = {}, const std::string& log_path = {});

// A master on the raw wire.
class WireMaster {
public:
    explicit WireMaster(int fd) : wire_(fd) {}
    // ENQ until ACK (at most 10 tries); false when none came.
    bool enq();
    // One block, acknowledged within the wait; false when it was not.
    bool send(uint8_t type, const std::string& data = {});
    // The next block (acknowledged), or nothing within the wait.
    std::optional<Frame> recv(int timeout_ms = kPeerWaitMs);
    // Sends and returns the answer; fails the test when none comes.
    Frame ask(uint8_t type, const std::string& data = {});
    // ENQ, then "1" with the password, answered "Y".
    void open(const std::string& password);
    // The "2" exchange: the parameters as "M01", "V1280", ..., up to "*".
    std::vector<std::string> parameters();
    // "3" or "9": each block's data, every block answered "Y", up to "*".
    std::vector<std::string> listing(uint8_t command);
    Wire& wire() { return wire_; }

private:
    Wire wire_;
    uint8_t sendSeq_ = '0';
    uint8_t lastSeq_ = '7';
};

// The number, letter and text of an "E" block.
struct ErrorBlock {
    int number = -1;
    char severity = 0;
    std::string text;
};
ErrorBlock errorOf(const Frame& f);
std::string dataOf(const Frame& f);

// One entry as every encoding carries it, written and read here without the
// project's encoder.
struct WireEntry {
    int kind = 0;
    uint16_t number = 0;
    uint32_t id = 0;
    uint32_t size = 0;
    std::string type, creator, extra;  // four bytes each
    std::string name;
    bool operator==(const WireEntry&) const = default;
};
std::string encodeWire(uint16_t version, const WireEntry& e);
// Entries back to back; nothing when one runs past the data.
std::optional<std::vector<WireEntry>> decodeWire(uint16_t version, const std::string& data);

std::string big16(uint16_t v);
// The eight bytes of a request header.
std::string requestHeader(uint16_t remote_kind, uint16_t source, uint16_t target, uint16_t pc_kind);

void writeFile(const std::string& path, const std::string& bytes);

}  // namespace korvan::test
