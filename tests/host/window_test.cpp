// The host mode window on the headless toolkit: its three lines, the path
// line, the stop poll, stopping host mode from the window, and failures at
// the start of host mode.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "conn/settings.h"
#include "conn/status.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "fs/hostfs.h"
#include "fs/hostwin.h"
#include "host/host_fixture.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/ui/headless.h"
#include "resources/control_record.h"
#include "resources/helpers.h"
#include "resources/strings.h"
#include "support/fresh_session.h"

namespace korvan::test {
namespace {

class HostWindow : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        int16_t unused = 0;
        SET_Controlling_Window(kControllingWindowId, unused);
    }
    void TearDown() override {
        hostWindowClose();
        HostTest::TearDown();
    }
    static std::string centred(std::string text) { return fit_text(text, 53, 1); }
};

FsContext pathOf(const std::vector<std::string>& names) {
    FsContext fs;
    for (const std::string& n : names) {
        auto e = std::make_unique<FsEntry>();
        e->name = n;
        fs.path.append(std::move(e));
    }
    return fs;
}

TEST_F(HostWindow, PathLineShortensLongPaths) {
    const std::string label = get_string(1202);
    struct Case {
        std::vector<std::string> path;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {{"C:"}, label + " C:"},
        {{"C:", "DOS", "UTIL"}, label + " C:\\DOS\\UTIL"},
        {{"C:", "LETTERS", "1993", "JANUARY", "CLIENTS", "ACCOUNTS", "OVERDUE", "FINAL"}, label + " C:\\...\\FINAL"},
    };
    for (const Case& c : cases) {
        FsContext fs = pathOf(c.path);
        EXPECT_EQ(hostPathText(fs), c.shown);
    }
    // However long the names, the line holds at most 60 characters.
    FsContext wide = pathOf({"C:", std::string(45, 'A'), std::string(60, 'B')});
    EXPECT_EQ(hostPathText(wide).size(), 60u);
}

TEST_F(HostWindow, LinesAreCentredAndShownInTheirControls) {
    ASSERT_EQ(hostWindowOpen(), 1);
    Window w = hostWindow();
    ASSERT_NE(w, 0);
    const std::string sixty(60, 'L');
    struct Case {
        int line;
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {1, "Waiting", centred("Waiting")},
        {2, sixty, sixty},  // longer than the field: as it is
        {3, "", centred("")},
    };
    for (const Case& c : cases) {
        hostShowText(c.line, c.text);
        EXPECT_EQ(get_item_text(w, 4 + c.line), c.shown) << "line " << c.line;
    }
    hostShowMessage(2, 8);
    EXPECT_EQ(get_item_text(w, 6), centred(get_string(1208)));
    hostShowSending("REPORT.DOC");
    EXPECT_EQ(get_item_text(w, 7), centred(format_resource(get_string(1203), {std::string_view("REPORT.DOC")})));
    EXPECT_NE(log().find(format_resource(get_string(1203), {std::string_view("REPORT.DOC")})), std::string::npos);
    EXPECT_EQ(log().find(get_string(1208)), std::string::npos) << "message 8 is not logged";
}

// On a wider terminal the window widens: its lines are as many columns
// wider, a shown line is centred again in its new width, and the path line
// keeps as many more characters before it shortens.
TEST_F(HostWindow, WidensWithTheTerminalAndItsLinesWithIt) {
    ASSERT_EQ(hostWindowOpen(), 1);
    const Window w = hostWindow();
    hostShowText(1, "Waiting");
    headless::feed_resize(120, 40);
    flush_events();
    const auto widened = [](std::string text) { return fit_text(text, 53 + 40, 1); };
    EXPECT_EQ(get_item_text(w, 5), widened("Waiting"));
    hostShowText(3, "Sending");
    EXPECT_EQ(get_item_text(w, 7), widened("Sending"));
    const int row = headless::find_row("Waiting");
    ASSERT_GE(row, 0);
    // The window runs 97 columns across the 120, centred.
    EXPECT_EQ(headless::char_at(11, row), 0xBA);   // ║
    EXPECT_EQ(headless::char_at(107, row), 0xBA);  // ║
    const FsContext deep = pathOf({"C:", "LETTERS", "1993", "JANUARY", "CLIENTS", "ACCOUNTS", "OVERDUE", "FINAL"});
    const std::string label = get_string(1202);
    EXPECT_EQ(hostPathText(deep), label + " C:\\LETTERS\\1993\\JANUARY\\CLIENTS\\ACCOUNTS\\OVERDUE\\FINAL");
    headless::feed_resize(80, 25);
    flush_events();
    EXPECT_EQ(get_item_text(w, 5), centred("Waiting"));
    EXPECT_EQ(hostPathText(deep), label + " C:\\...\\FINAL");
}

TEST_F(HostWindow, OpeningTwiceStartsNoSecondHostMode) {
    ASSERT_EQ(hostWindowOpen(), 1);
    Window first = hostWindow();
    EXPECT_EQ(Controlling_Window(), kHostModeWindowId);
    EXPECT_EQ(hostWindowOpen(), 0);
    EXPECT_EQ(hostWindow(), first);
    EXPECT_EQ(host_mode_open(0), 0);
    hostWindowClose();
    EXPECT_EQ(hostWindow(), 0);
    EXPECT_FALSE(window_exists(first));
    EXPECT_EQ(Controlling_Window(), kControllingWindowId);
}

TEST_F(HostWindow, StopPollAnswers121ForTheCancelKeyOrAStopRequest) {
    EXPECT_EQ(hostPoll(), 0);
    keys.type(0x18);
    EXPECT_EQ(hostPoll(), 121);
    EXPECT_EQ(hostPoll(), 0);
    keys.type('a');  // any other key is no stop
    EXPECT_EQ(hostPoll(), 0);
    theStopRequest.general_Status = 1;
    EXPECT_EQ(hostPoll(), 121);
    EXPECT_EQ(theStopRequest.general_Status, 0);
    // The window's Stop button is such a request.
    ASSERT_EQ(hostWindowOpen(), 1);
    post_command(hostWindow(), DLG_CANCEL);
    EXPECT_EQ(theStopRequest.general_Status, 1);
    EXPECT_EQ(theStopRequest.status_setter, kHostModeWindowId);
    EXPECT_EQ(hostPoll(), 121);
}

TEST_F(HostWindow, StopButtonEndsHostModeWhileItWaitsForACaller) {
    // A plain dialog stands in for the controlling window.
    ASSERT_EQ(define_dialog(9901, "dialog 9901 1 1 20 5 \"Stand-in\"\nend"), "");
    Window controlling = create_dialog(
        kModeless, 9901, [](Window, int, long) { return 1; }, 0);
    ASSERT_NE(controlling, 0);
    headless::feed_key(27);  // Esc: the Stop button's CANCEL
    ASSERT_EQ(host_mode_open(controlling), 1);
    EXPECT_EQ(hostWindow(), 0);
    EXPECT_FALSE(com_is_open());
    EXPECT_EQ(theLink.cancel_hook, nullptr);
    EXPECT_EQ(theError.errorNo, 105);
    EXPECT_TRUE(is_window_enabled(controlling));
    EXPECT_EQ(Controlling_Window(), kControllingWindowId);
    close_window(controlling);
}

TEST_F(HostWindow, AStopDuringASessionEndsHostMode) {
    // The stop arrives while the next command is awaited: the host asks
    // for confirmation (the question box, unanswered here, leaves the stop
    // standing) and ends host mode.
    bool refusedAfterStop = false;
    std::thread master([&] {
        {
            Master m(port);
            EXPECT_TRUE(m.call() && m.identify(kPassword));
            EXPECT_TRUE(m.closedByHost());
            refusedAfterStop = !m.call(1000);
        }
        keys.type(0x18);
    });
    int polls = 0;
    hostRun(context, [&] {
        if (++polls == 2) {  // after "1" was served
            theStopRequest.general_Status = 1;
            theStopRequest.status_setter = kHostModeWindowId;
        }
        return 0;
    });
    master.join();
    EXPECT_EQ(theError.errorNo, 105);
    EXPECT_EQ(headless::dry_cancels(), 1) << "the stop was not confirmed";
    EXPECT_TRUE(refusedAfterStop) << "host mode went on waiting for callers";
    EXPECT_FALSE(com_is_open());
    const int late = connect_loopback(port);
    EXPECT_LT(late, 0) << "a caller after host mode is refused, not left unanswered";
    if (late >= 0) ::close(late);
}

TEST_F(HostWindow, ClosingTheWindowFromItsFrameEndsHostModeAndGivesControlBack) {
    ASSERT_EQ(hostWindowOpen(), 1);
    Window w = hostWindow();
    post_command(w, DLG_CLOSE);
    EXPECT_FALSE(window_exists(w));
    EXPECT_EQ(theStopRequest.general_Status, 2);
    // The link statistics went to the log as the window closed.
    EXPECT_NE(log().find(get_string(521)), std::string::npos);
    hostWindowRun();
    EXPECT_EQ(theError.errorNo, 105);
    EXPECT_FALSE(com_is_open());
    EXPECT_EQ(Controlling_Window(), kControllingWindowId);
}

TEST_F(HostWindow, ShowsTheSessionOnItsLines) {
    ASSERT_EQ(hostWindowOpen(), 1);
    Window w = hostWindow();
    std::thread master([&] {
        {
            Master m(port);
            EXPECT_TRUE(m.call() && m.identify(kPassword) && m.parameters());
            EXPECT_TRUE(m.quit());
        }
        keys.type(0x18);
    });
    hostRun(hostContext(), [] { return 0; });
    master.join();
    // After "8" a new session waits (lines 1 and 2); the cancel key that
    // ended host mode left its error on line 3.
    EXPECT_EQ(get_item_text(w, 5), centred(get_string(1201)));
    EXPECT_EQ(get_item_text(w, 6), centred(get_string(1208)));
    EXPECT_EQ(get_item_text(w, 7), centred(get_string(3105)));
    const std::string text = log();
    EXPECT_NE(text.find(get_string(1205)), std::string::npos);
    EXPECT_NE(text.find(get_string(1207)), std::string::npos);
}

TEST_F(HostWindow, FailuresAtTheStartAreReportedAndEndHostMode) {
    struct Case {
        std::string com;
        int via;
        int error;
        std::string why;  // what follows the error's text
    };
    const std::vector<Case> cases = {
        // No such descriptor: the port cannot be opened, and the box says why.
        {"fd:987", 1, 124, " (COM1: fd:987: Bad file descriptor)"},
        {"listen:127.0.0.1:" + std::to_string(port), 2, 117, ""},  // no modem control to answer with
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.com);
        headless::reset();
        ::setenv("KXCOM1", c.com.c_str(), 1);
        theSettings.via = static_cast<int16_t>(c.via);
        hostRun(context, [] { return 0; });
        ASSERT_EQ(headless::errors().size(), 1u);
        EXPECT_EQ(headless::errors()[0],
                  format_resource(get_string(1307),
                                  {static_cast<long>(c.error), std::string_view(get_string(3000 + c.error) + c.why)}));
        EXPECT_EQ(theError.errorNo, c.error);
        EXPECT_FALSE(com_is_open());
        EXPECT_EQ(theLink.link_state, 0);
        EXPECT_EQ(theLink.cancel_hook, nullptr);
    }
}

// The texts of the trace's records of one kind ("Log:" or "Status:"), in
// order, the time stamp taken off a log entry.
std::vector<std::string> traceRecords(const std::string& trace, const std::string& kind) {
    std::vector<std::string> out;
    const std::string head = "\r\n" + kind;
    for (size_t at = trace.find(head); at != std::string::npos; at = trace.find(head, at + 1)) {
        size_t begin = at + head.size();
        size_t end = trace.find('\r', begin);
        std::string text = trace.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (kind == "Log:" && text.size() > 9 && text[2] == ':' && text[5] == ':') text = text.substr(9);
        if (!text.empty()) out.push_back(text);
    }
    return out;
}

TEST_F(HostWindow, ARestartShowsNoEarlierErrorAndTheLinesComeInTheLogsOrder) {
    trace_reset_run();
    trace_set_commit_level(2);
    trace_open();
    ASSERT_EQ(hostWindowOpen(), 1);
    Window w = hostWindow();
    std::thread master([&] {
        {
            Master m(port);
            EXPECT_TRUE(m.call() && m.identify(kPassword) && m.parameters());
            // A request that fails and leaves the session up (its error on
            // line 3), then a restart of the session by the master.
            EXPECT_TRUE(m.send('5', std::string("not a number")));
            std::optional<ErrorBlock> e = errorOf(m.recv());
            EXPECT_TRUE(e && e->number == 119);
            EXPECT_TRUE(m.enq());
            EXPECT_TRUE(m.identify(kPassword));
            EXPECT_TRUE(m.quit());
        }
        keys.type(0x18);
    });
    // Line 3 as each wait for a command finds it.
    std::vector<std::string> line3;
    hostRun(hostContext(), [&] {
        line3.push_back(get_item_text(w, 7));
        return 0;
    });
    master.join();
    const std::string failed = centred(get_string(3119));
    auto at = std::find(line3.begin(), line3.end(), failed);
    ASSERT_NE(at, line3.end());
    ASSERT_NE(at + 1, line3.end());
    EXPECT_EQ(*(at + 1), centred("")) << "the restart carried no error";

    // Every text the window showed and logged reached the log just before
    // the window: both in the same order.
    trace_close();
    const std::string trace = read_file(work.file("Trace"));
    const std::vector<std::string> logged = traceRecords(trace, "Log:");
    const std::vector<std::string> shown = traceRecords(trace, "Status:");
    // A log entry stands for a line's text when it is that text, or that
    // text after the error number ("Error 119: ...").
    auto standsFor = [](const std::string& entry, const std::string& text) {
        return entry == text || (entry.size() > text.size() + 2 && entry.ends_with(": " + text));
    };
    std::vector<std::string> loggedShown, shownLogged;
    for (const std::string& t : shown) {
        for (const std::string& e : logged) {
            if (standsFor(e, t)) {
                shownLogged.push_back(t);
                break;
            }
        }
    }
    for (const std::string& e : logged) {
        for (const std::string& t : shown) {
            if (standsFor(e, t)) {
                loggedShown.push_back(t);
                break;
            }
        }
    }
    EXPECT_EQ(loggedShown, shownLogged);
    EXPECT_NE(std::find(loggedShown.begin(), loggedShown.end(), get_string(3119)), loggedShown.end())
        << "the failed request is in the log with its error";
    trace_reset_run();
}

TEST_F(HostWindow, TheBuiltInPasswordIsFlaggedAtTheStart) {
    struct Case {
        std::string password;
        bool flagged;
    };
    const std::vector<Case> cases = {
        {get_string(601).substr(0, 9), true},
        {kPassword, false},
    };
    const std::string warning = get_string(1322);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        trace_reset_run();
        trace_set_commit_level(2);
        trace_open();
        log_reset_run();
        std::snprintf(theSettings.password, sizeof theSettings.password, "%s", c.password.c_str());
        ASSERT_EQ(hostWindowOpen(), 1);
        keys.type(0x18);  // ends host mode as soon as it waits for a caller
        hostWindowRun();
        trace_close();
        // Line 3 showed it (each line shown is a Status record), and the log has it.
        const std::vector<std::string> shown = traceRecords(read_file(work.file("Trace")), "Status:");
        EXPECT_EQ(std::find(shown.begin(), shown.end(), warning) != shown.end(), c.flagged);
        EXPECT_EQ(log().find(warning) != std::string::npos, c.flagged) << log();
    }
    trace_reset_run();
}

}  // namespace
}  // namespace korvan::test
