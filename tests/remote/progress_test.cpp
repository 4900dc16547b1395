// The phase and progress reports of a file request: where their lines go,
// which of them reach the log, and the stop request each one takes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "conn/status.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "platform/ui/headless.h"
#include "resources/strings.h"
#include "support/fresh_session.h"
#include "support/testenv.h"
#include "xfer/progress.h"

namespace korvan::test {
namespace {

// Each test runs inside its own temporary directory, because the trace and the log are read back
// from there as Trace and KORVAN.LOG.
class Progress : public ::testing::Test {
protected:
    void SetUp() override {
        char buffer[PATH_MAX];
        savedCwd_ = ::getcwd(buffer, sizeof buffer);
        ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
        fresh_session();
    }
    void TearDown() override {
        trace_reset_run();
        log_reset_run();
        // The stop request is global: one left pending would make the next test's first report
        // return 0.
        theStopRequest.reset();
        ASSERT_EQ(::chdir(savedCwd_.c_str()), 0);
    }
    TempDir tmp_;
    std::string savedCwd_;
};

// The call is kept as a function so that one report can be made several times, with and without a
// stop request pending.
struct Report {
    const char* name;
    std::function<int()> call;
    std::string line;  // what it shows
};

// The counts of the second report lie above 2147483647, so a signed 32-bit count on the way would
// show up as a negative number.
std::vector<Report> reports() {
    return {
        {"received", [] { return xfer_progress_received(3, 70000); }, format_resource(get_string(1421), {3L, 70000L})},
        {"sent", [] { return xfer_progress_sent(4000000000u, 4000000001u); },
         format_resource(get_string(1422), {4000000000L, 4000000001L})},
        {"translating", [] { return xfer_progress_translating("Page 3 of 9"); },
         format_resource(get_string(1423), {std::string_view("Page 3 of 9")})},
    };
}

TEST_F(Progress, EachReportShowsItsLineAndTakesAStopRequestOnce) {
    trace_open();
    for (const Report& r : reports()) {
        SCOPED_TRACE(r.name);
        // The three calls return 1, 0 and 1: the pending request turns the second into a stop and
        // is cleared by it, so the third goes on.
        EXPECT_EQ(r.call(), 1);
        theStopRequest.general_Status = 1;
        EXPECT_EQ(r.call(), 0);
        EXPECT_EQ(theStopRequest.general_Status, 0) << "the request is taken";
        EXPECT_EQ(r.call(), 1);
    }
    trace_close();
    const std::string trace = read_file(tmp_.file("Trace"));
    for (const Report& r : reports()) EXPECT_NE(trace.find("Status:" + r.line), std::string::npos) << r.line;
    // The expected lines come from format_resource themselves, so this looks for the plain digits,
    // independent of that formatting.
    EXPECT_NE(trace.find("4000000001"), std::string::npos) << "counts are 32-bit";
}

TEST_F(Progress, StatusMessagesOfATransferStepReachTheLog) {
    trace_open();
    for (int status : {27, 28, 29, 30, 5, 0}) xfer_status_message(1, status);
    trace_close();
    log_close();
    const std::string log = read_file(tmp_.file("KORVAN.LOG"));
    const std::string trace = read_file(tmp_.file("Trace"));
    // The text of a status has resource number 1400 plus the status, so 27 is looked up as 1427.
    for (int status : {27, 28, 29, 30}) {
        const std::string text = get_string(1400 + status);
        EXPECT_NE(log.find(text), std::string::npos) << status;
        EXPECT_NE(trace.find("Status:" + text), std::string::npos) << status;
    }
    EXPECT_EQ(log.find(get_string(1405)), std::string::npos) << "status 5 is not a transfer step";
}

}  // namespace
}  // namespace korvan::test
