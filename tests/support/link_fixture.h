// A KORVAN serial port joined to a test wire, with a short clock tick, and a
// way to run a second KORVAN link end in a child process.
#pragma once

#include <gtest/gtest.h>

#include <functional>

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

// Runs `body` in a child process whose COM1 is `fd`: a second link end has
// a serial port of its own, and the port is one per process. The child exits
// with body's result (0 for success). Returns the child's pid.
int runChild(int fd, const std::function<int()>& body, int speed_index = 8);
// Waits for the child; its exit status, or -1 when it did not exit normally.
int waitChild(int pid);

}  // namespace korvan::test
