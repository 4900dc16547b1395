// Host mode under test: the host loop runs in the test's own thread on a
// listening COM1, and a scripted master runs in a second thread on a TCP
// connection to it, with its own frame encoder and reader and its own
// decoder of listing entries, so that nothing of the host is used to check
// the host. The cancel key comes from a pipe.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fs/fsutil.h"
#include "platform/keyboard.h"
#include "support/testenv.h"
#include "support/wire.h"

namespace korvan::test {

constexpr int kAckWaitMs = 5000;  // a live host answers long before this
constexpr int kFrameWaitMs = 10000;
constexpr int kConnectWithinMs = 10000;

// One entry of a listing block as the 1280 encoding carries it.
struct WireEntry {
    int kind = 0;
    uint16_t number = 0;
    uint32_t id = 0;
    uint32_t size = 0;
    std::string name;
};
// Decodes a block's data; nothing when an entry runs past the data.
std::optional<std::vector<WireEntry>> decodeBlock(const Bytes& data);
// The 1280 encoding of a file entry (codes "tttt", "cccc").
Bytes encodeFileEntry(const std::string& name, uint32_t size = 0);

// The master's side of the line.
class Master {
public:
    explicit Master(int port) : port_(port) {}
    ~Master();
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    // Connects to the host (retrying while its listener is not up yet, or
    // when the connection is closed before its ENQ is acknowledged, for at
    // most `within_ms`) and starts the session with ENQ/ACK. A call that
    // finds no host within a bound of its own choosing fails quietly.
    bool call(int within_ms = kConnectWithinMs);
    // Connects as call() does, without the session start.
    bool connect(int within_ms = kConnectWithinMs);
    // Closes the connection.
    void hangUp();
    // Sends ENQ until it is acknowledged (the master's session start),
    // waiting `wait_ms` for each answer.
    bool enq(int wait_ms = 1000);
    // Sends one block and waits for its ACK.
    bool send(uint8_t type, const Bytes& data = {});
    bool send(uint8_t type, const std::string& data) { return send(type, bytesOf(data)); }
    // The host's next block (acknowledged), or nothing within the wait.
    std::optional<Frame> recv(int timeout_ms = kFrameWaitMs);
    // True when the host has closed the connection (end of file) within
    // the wait, having sent nothing more.
    bool closedByHost(int timeout_ms = kFrameWaitMs);
    // Reads and answers nothing until the host closes the connection; true
    // when it did within the wait.
    bool silentUntilClosed(int timeout_ms);

    // Identification with `password`; true when answered "Y".
    bool identify(const std::string& password);
    // "2" and the parameter exchange; true when it ran to the final "*".
    bool parameters();
    // "3" or "9": the blocks of the listing up to its "*", each answered "Y".
    std::optional<std::vector<Frame>> listing(uint8_t command);
    // "8"; true when it was acknowledged.
    bool quit() { return send('8'); }

    Wire& wire() { return wire_; }

private:
    // Connects without reporting a failure.
    bool tryConnect(int within_ms);
    // ENQ until acknowledged; false when the connection is closed or reset
    // first, or no ACK comes.
    bool startCall();

    int port_;
    int fd_ = -1;
    Wire wire_{-1};
    uint8_t sendSeq_ = 0x30;
    uint8_t lastSeq_ = 0x37;
};

// The error number and severity letter of an "E" block.
struct ErrorBlock {
    int number = -1;
    char severity = 0;
    std::string text;
};
std::optional<ErrorBlock> errorOf(const std::optional<Frame>& f);

// A pipe standing in for the keyboard; type() makes a key available.
class PipeKeys : public KeySource {
public:
    PipeKeys();
    ~PipeKeys() override;
    int fd() const override { return read_; }
    std::optional<int> read_key() override;
    void type(uint8_t key);

private:
    int read_ = -1, write_ = -1;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs host mode here while `script` plays the master in a thread. When
    // the script returns, the cancel key is typed so that host mode ends.
    void runHost(const std::function<void(Master&)>& script);
    // The usual end of a script: "8" (after which the host waits for the
    // next caller), then the cancel key ends host mode.
    static void endSession(Master& m) { EXPECT_TRUE(m.quit()); }

    std::string drivePath(const std::string& name) const { return driveDir + "/" + name; }
    void writeFile(const std::string& name, const std::string& bytes) const;
    std::string log() const;

    TempDir work;  // the working directory: KORVAN.LOG
    TempDir base;  // holds drive C: (its folder C) and nothing else
    std::string driveDir;
    std::string savedCwd;
    int port = 0;
    PipeKeys keys;
    FsContext context;
    static constexpr const char* kPassword = "SECRET";
};

// Random bytes from a fixed seed.
std::string randomBytes(size_t n, unsigned seed);

}  // namespace korvan::test
