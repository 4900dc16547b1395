// Blocks in the trace: both directions dumped, and the identification
// block, which carries the link password, never shown as it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "diag/trace.h"
#include "link/msg.h"
#include "support/link_fixture.h"
#include "support/testenv.h"

namespace korvan::test {
namespace {

class TraceMaskTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        ASSERT_EQ(::getcwd(cwd_, sizeof cwd_), cwd_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        trace_reset_run();
        trace_set_commit_level(2);
        trace_open();
        ASSERT_EQ(trace_is_on(), 1);
    }
    void TearDown() override {
        trace_close();
        ASSERT_EQ(::chdir(cwd_), 0);
        LinkTest::TearDown();
    }
    std::string traceText() { return read_file(dir_.file("Trace")); }

    TempDir dir_;
    char cwd_[4096] = {};
};

TEST_F(TraceMaskTest, IdentificationIsMaskedBothWays) {
    std::jthread peer([&] {
        wire.recvFrame(2000);
        wire.send(ACK);
        wire.recvFrame(2000);
        wire.send(ACK);
    });
    msgsend("1secret");
    msgsend("3visible");
    peer.join();
    wire.send(encodeFrame('0', '1', bytesOf("hidden")));
    char buf[32];
    ASSERT_EQ(msgrecv(buf, sizeof buf, 1), '1');
    EXPECT_STREQ(buf, "hidden") << "the block itself is delivered unmasked";

    const std::string t = traceText();
    EXPECT_EQ(t.find("secret"), std::string::npos) << t;
    EXPECT_EQ(t.find("hidden"), std::string::npos) << t;
    // Two sent blocks with nothing written between them share a dump line.
    EXPECT_NE(t.find("\r\nO:1******3visible"), std::string::npos) << t;
    EXPECT_NE(t.find("\r\nI:1******"), std::string::npos) << t;
}

}  // namespace
}  // namespace korvan::test
