// A KORVAN serial port joined to a test wire, with a short clock tick, and a
// way to run a second KORVAN link end in a child process.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "support/wire.h"

namespace korvan::test {

// Milliseconds a tick in the link tests: 200-tick waits take 200 ms.
constexpr const char* kTestTickMs = "1";

// Resets the block protocol's state (a master, no hooks) and opens COM1 on
// `fd` (dup'ed).
void openPortOn(int fd, int speed_index = 8);

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    LinePair line;
    Wire wire{line.testEnd};
};

// A second KORVAN link end in a thread of its own, joined to `fd` (dup'ed):
// the port and the link's state are the thread's own, so a far end speaking
// KORVAN's own protocol needs no process of its own. `body` runs on a fresh
// link state; its result is 0 for success, 98 when it unwound or threw, 99
// when the port did not open.
class FarLinkEnd {
public:
    FarLinkEnd(int fd, std::function<int()> body, int speed_index = 8);
    ~FarLinkEnd();
    FarLinkEnd(const FarLinkEnd&) = delete;
    FarLinkEnd& operator=(const FarLinkEnd&) = delete;
    // Waits for the body to end; its result.
    int result();

private:
    std::thread thread_;
    int result_ = 99;
};

// Runs `body` in a child process whose COM1 is `fd`, for far ends that need
// more than a link of their own (the companion emulator, a host with its own
// drives and log); the child exits with body's result (0 for success).
// Returns the child's pid.
int runChild(int fd, const std::function<int()>& body, int speed_index = 8);
// Waits for the child; its exit status, or -1 when it did not exit normally.
int waitChild(int pid);

}  // namespace korvan::test
