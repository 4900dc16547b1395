// A test fixture for the diagnostics: each test runs in a fresh temporary
// directory with a fixed clock, fresh trace and log state and a small
// resource text of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "diag/log.h"
#include "diag/trace.h"
#include "platform/ui/resources.h"
#include "support/testenv.h"

namespace korvan::test {

// 03/04/24 05:06:07
constexpr DiagTime kFixedTime{2024, 3, 4, 5, 6, 7};

// Resources the log reads; kept apart from the shipped texts so that a
// change of wording cannot break these tests.
constexpr char kTestResources[] =
    "string 518 TestLog\n"
    "string 519 TestLog closed\n";

// Stored line ends are CR LF: writes the expected text with "\n" for them.
inline std::string dos(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class DiagTest : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        saved_cwd_ = buf;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        trace_reset_run();
        log_reset_run();
        diag_set_clock([this] { return now_; });
        ASSERT_EQ(resources_load_text(kTestResources), "");
    }
    void TearDown() override {
        trace_reset_run();
        log_reset_run();
        diag_set_clock({});
        ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    }
    std::string file(const std::string& name) const { return read_file(dir_.file(name)); }
    // What the trace file holds after its header.
    std::string trace_body(const std::string& name = "Trace") const {
        std::string all = file(name);
        std::string header = dos("Varnex Trace 03/04/24 05:06:07\n\n");
        if (all.compare(0, header.size(), header) != 0) return "<no header>" + all;
        return all.substr(header.size());
    }

    TempDir dir_;
    DiagTime now_ = kFixedTime;

private:
    std::string saved_cwd_;
};

}  // namespace korvan::test
