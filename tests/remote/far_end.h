// A scripted host at the far end of a test wire: it takes the session
// start, acknowledges every frame KORVAN sends after checking its frame and
// sequence, and sends its own messages with the right sequence characters.
// The script runs in a thread; a step that goes wrong ends the script and
// makes the far end knock KORVAN off the line with ENQs, so that the request
// under test always returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/wire.h"

namespace korvan::test {

// One message: its type and data bytes.
struct Message {
    char type = 0;
    std::string data;
    bool operator==(const Message&) const = default;
};

struct ScriptFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FarEnd {
public:
    explicit FarEnd(int fd) : wire_(fd) {}
    ~FarEnd();
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    // Runs the script in a thread of its own.
    void start(std::function<void(FarEnd&)> script);
    // Waits for the script; empty, or what went wrong first.
    std::string finish();
    // Every message KORVAN sent, in order.
    std::vector<Message> received() const;

    // ---- Steps, called from the script.
    // Waits for ENQ and answers ACK; the sequence characters start over.
    void acceptSession();
    // The next message from KORVAN, acknowledged.
    Message receive();
    // The next message, which must be of this type (and carry these data).
    Message expect(char type);
    void expect(char type, const std::string& data);
    // Sends a message and waits for its acknowledgement.
    void send(char type, const std::string& data = {});
    // Raw bytes, outside any frame.
    void sendRaw(const Bytes& bytes) { wire_.send(bytes); }
    // Takes KORVAN's frames without acknowledging them until the line has
    // been quiet for quiet_ms; returns how many arrived.
    int ignoreFrames(int quiet_ms);
    // True when KORVAN sends nothing within ms.
    bool silentFor(int ms) { return wire_.silentFor(ms); }

private:
    void knockOff();

    Wire wire_;
    uint8_t sendSeq_ = '0';
    uint8_t recvSeq_ = '7';
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string failure_;
    std::vector<Message> received_;
};

// How long a step waits for KORVAN.
constexpr int kStepMs = 5000;

// A parameter block of the host's answer to "2".
using Parameter = Message;

// The host's side of a whole open: session, identification, parameters in
// the given order, then the path and contents listings as these blocks.
struct HostOpen {
    std::string password = "secret";
    std::vector<Parameter> parameters;
    std::vector<std::string> pathBlocks;
    std::vector<std::string> contentsBlocks;
};
void serveOpen(FarEnd& far, const HostOpen& open);
// Its first half: session, identification and parameters.
void serveStart(FarEnd& far, const HostOpen& open);
// Answers "9" or "3" (`request`) with blocks of `blockType`, each answered
// by "Y", then "*".
void serveListing(FarEnd& far, char request, char blockType, const std::vector<std::string>& blocks);

}  // namespace korvan::test
