// The shell over the headless toolkit: start-up into the controlling
// window, its Mode list, summary and buttons, the menu rule, quitting with
// and without a link session, the application event handler and the trace
// dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "diag/trace_dialog.h"
#include "platform/bios.h"
#include "resources/strings.h"
#include "shell/control_window.h"
#include "shell/descriptor.h"
#include "shell_fixture.h"

namespace korvan {
namespace {

using Shell = test::ShellTest;

// The tests run the shell inside the test process and look at its global records, dialog items,
// menu items and the headless toolkit's counters. Events reach it three ways: built here and
// handed to appl_event, posted to a window with post_command, or queued with headless::feed_key. A
// dialog reads its keys from that queue while the call that opened it is still running, so the
// keys must be fed before that call. Most tests call start() first, because the fixture prepares a
// fresh session but does not run appl_startup. Two suite names, Shell and TraceDialog, share the
// one fixture.
Event key(int code, bool shift = false, bool control = false) {
    Event e;
    e.type = E_CHAR;
    e.key = code;
    e.shift = shift;
    e.control = control;
    return e;
}
Event command(int id) {
    Event e;
    e.type = E_COMMAND;
    e.command = id;
    return e;
}

// Saves a settings file KORVAN.DEF with a field changed.
template <class F>
void saveDefaults(F change) {
    // Loading comes before the change, so the saved file differs from what was loaded only in the
    // field that `change` sets. A failed ASSERT in here returns from this helper only; the calling
    // test goes on.
    settings_defaults();
    ASSERT_TRUE(settings_load().ok());
    change(theSettings);
    ASSERT_TRUE(settings_save().ok());
    // Memory goes back to the defaults, so a changed value seen after start() must have come from
    // the file.
    settings_defaults();
}

TEST_F(Shell, StartsIntoTheControllingWindow) {
    // The -T switch matters here: the trace() check further down needs a trace file to read.
    ASSERT_EQ(start({"-T"}), 1);
    EXPECT_EQ(theStartup.app_ready, 1);
    Window cw = controlling_window();
    ASSERT_NE(cw, 0);
    EXPECT_EQ(get_dialog_id(cw), 261);
    EXPECT_EQ(Controlling_Window(), 261);
    EXPECT_EQ(get_item_text(cw, kCwDisplayName), "       Varnex/PC");
    EXPECT_EQ(get_item_text(cw, kCwVersion), "      KORVAN 6.00");
    EXPECT_EQ(get_item_text(cw, kCwSubtitle), "") << "no \"for DOS\" beside the Linux edition";
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(get_item_text(cw, kCwSummary1 + n - 1), summary_line(n));
    EXPECT_NE(headless::find_row("Varnex/PC"), -1);
    EXPECT_NE(headless::find_row("KORVAN 6.00"), -1);
    EXPECT_NE(headless::find_row(summary_line(3)), -1);
    // The number in parentheses is the length of the text: "KORVAN 6.00" has 11 characters.
    EXPECT_NE(trace().find("Str:<" + get_string(516) + "(11):KORVAN 6.00>"), std::string::npos) << trace();
    EXPECT_FALSE(menuEnabled(kCmdRightOnPc)) << "disabled at start-up";
    EXPECT_TRUE(headless::errors().empty());
    EXPECT_EQ(headless::beeps(), 0);
}

TEST_F(Shell, ModeListFollowsOverrideAndChoice) {
    // The file says master and -A asks for host, so finding the host role after start() proves
    // that the switch wins over the file.
    saveDefaults([](Settings& s) { s.link_role = kLinkMaster; });
    ASSERT_EQ(start({"-A"}), 1);
    Window cw = controlling_window();
    EXPECT_EQ(theSettings.link_role, kLinkHost);
    EXPECT_EQ(lbox_get_sel_index(cw, kCwMode), std::vector<int>{0});
    EXPECT_EQ(get_item_text(cw, kCwSummary1 + 3), format_resource(get_string(554), {get_string(668), ""}));
    EXPECT_FALSE(menuEnabled(kMenuFormats));

    // The user adds master to the selection: the remembered host entry
    // gives way and the list holds master alone.
    lbox_set_sel(cw, kCwMode, 1, true);
    // Setting the selection is not enough; the posted command makes the window act on it. Entries
    // 0 and 1 are both selected at this point, 0 is the remembered one, and the handler must leave
    // just {1}.
    post_command(cw, kCwMode);
    EXPECT_EQ(theSettings.link_role, kLinkMaster);
    EXPECT_EQ(lbox_get_sel_index(cw, kCwMode), std::vector<int>{1});
    EXPECT_TRUE(menuEnabled(kMenuFormats));

    // Deselecting everything keeps the remembered entry.
    lbox_set_sel(cw, kCwMode, 1, false);
    // The selection is empty now, so the handler has to select entry 1 again as well as leave the
    // role alone.
    post_command(cw, kCwMode);
    EXPECT_EQ(theSettings.link_role, kLinkMaster);
    EXPECT_EQ(lbox_get_sel_index(cw, kCwMode), std::vector<int>{1});
}

TEST_F(Shell, SummaryLinesFollowTheSettings) {
    // Sets the four inputs of the fourth summary line and returns the line. The values stay in the
    // globals after the call, so later checks in this test start from the last call's settings.
    // strncpy fills the rest of its range with zeros, so "555" fully replaces the longer
    // "ATDT1;WAIT CONNECT" before it.
    auto line4 = [](const char* number, int via, int dial, int role) {
        theSettings.via = static_cast<int16_t>(via);
        theSettings.dial = static_cast<int16_t>(dial);
        theSettings.link_role = static_cast<int16_t>(role);
        std::strncpy(theSettingsFile.dial_string, number, sizeof theSettingsFile.dial_string - 1);
        return summary_line(4);
    };
    auto f554 = [](std::string a, std::string b) { return format_resource(get_string(554), {a, b}); };
    EXPECT_EQ(line4("555", 1, 1, 1), f554("", ""));
    EXPECT_EQ(line4("555", 2, 1, 1), f554(get_string(661), "555"));
    EXPECT_EQ(line4("555", 2, 2, 1), f554(get_string(662), "555"));
    EXPECT_EQ(line4("555", 3, 3, 1), f554("555", ""));
    EXPECT_EQ(line4("555", 3, 4, 1), f554(get_string(664), ""));
    EXPECT_EQ(line4("ATDT1;WAIT CONNECT", 4, 5, 1),
              format_resource(get_string(555), {std::string_view("ATDT1;WAIT CONNECT"), ""}));
    // A dial value of 9 matches no known way of dialing: both blanks stay empty and the number is
    // not shown.
    EXPECT_EQ(line4("555", 2, 9, 1), f554("", ""));
    // With role 4 the number disappears from the line although "555" is still set; the text
    // depends on `via` alone in these two checks.
    EXPECT_EQ(line4("555", 2, 1, 4), f554(get_string(667), ""));
    EXPECT_EQ(line4("555", 1, 1, 4), f554(get_string(668), "")) << "no calls are answered on a cable";

    theSettings.port = 2;
    theSettings.speed = 5;
    // Port 2 goes with string 642 and speed 5 with string 654. The prefix is kept because the
    // checks below change only what follows it.
    const std::string com2 = format_resource(get_string(553), {get_string(642), get_string(654)});
    EXPECT_EQ(summary_line(3), com2 + ": " + com_endpoint_name(2)) << "where the port leads";
    theSettings.port = 9;  // not in the list: the first name
    EXPECT_EQ(summary_line(3),
              format_resource(get_string(553), {get_string(641), get_string(654)}) + ": " + com_endpoint_name(1));
    theSettings.port = 2;
    ::setenv("KXCOM2", "tcp:localhost:5000", 1);
    // No restart is needed: the changed variable shows at the next summary_line call. The fixture
    // does not clear KXCOM2, so this test has to remove it again itself.
    EXPECT_EQ(summary_line(3), com2 + ": tcp:localhost:5000");
    // A long one keeps its end, within the summary's width.
    ::setenv("KXCOM2", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0", 1);
    const std::string line = summary_line(3);
    EXPECT_EQ(line.size(), 58u) << line;
    // rfind with position 0 can match only at the start, so this is a "begins with" test: the port
    // and speed stay whole and the dots replace the front of the device path.
    EXPECT_EQ(line.rfind(com2 + ": ...", 0), 0u) << line;
    // "-if00-port0" is 11 characters long, so in a line of 58 the comparison starts at index 47.
    EXPECT_EQ(line.substr(line.size() - 11), "-if00-port0") << line;
    ::unsetenv("KXCOM2");
    EXPECT_EQ(summary_line(1), format_resource(get_string(551), {get_string(621)}));
    theSettings.via = 3;
    EXPECT_EQ(summary_line(2), format_resource(get_string(552), {get_string(633)}));
}

TEST_F(Shell, MenuRuleFollowsTheWindowInControl) {
    struct Case {
        int id;
        int role;
        // What each row expects: the top-level entries, the select commands, the Formats menu, the
        // commands of the controlling window, and the commands of the panes.
        bool bar, selectCmds, formats, homeCmds, paneCmds;
    };
    const Case cases[] = {
        {261, kLinkMaster, true, false, true, true, false},    {261, kLinkHost, true, false, false, true, false},
        {264, kLinkMaster, true, true, true, false, true},     {272, kLinkHost, false, false, false, false, false},
        {273, kLinkMaster, false, false, false, false, false}, {274, kLinkMaster, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        theSettings.link_role = static_cast<int16_t>(c.role);
        // Each case starts from the controlling window's menus. Without this step a row such as
        // 272, which turns the bar off, would leave its state to the next row.
        enable_menus_for(261);
        enable_menus_for(c.id);
        std::string label = "id " + std::to_string(c.id) + " role " + std::to_string(c.role);
        for (int entry : {kMenuFile, kMenuSelect, kMenuOptions}) EXPECT_EQ(menuEnabled(entry), c.bar) << label;
        // With the bar off the rule leaves the single items as they were, so their state says
        // nothing about this case.
        if (!c.bar) continue;
        EXPECT_EQ(menuEnabled(kMenuFormats), c.formats) << label;
        EXPECT_EQ(menuEnabled(kCmdSelectAll), c.selectCmds) << label;
        EXPECT_EQ(menuEnabled(kCmdRebuild), c.selectCmds) << label;
        EXPECT_EQ(menuEnabled(kCmdColors), c.homeCmds) << label;
        EXPECT_EQ(menuEnabled(kCmdPortOptions), c.homeCmds) << label;
        EXPECT_EQ(menuEnabled(kCmdRightOnPc), c.paneCmds) << label;
        EXPECT_EQ(menuEnabled(kCmdRightOnPeer), c.paneCmds) << label;
    }
    // A link window in control disables the bar without touching items;
    // the controlling window getting control back enables it again.
    theSettings.link_role = kLinkMaster;
    enable_menus_for(272);
    EXPECT_FALSE(menuEnabled(kMenuFormats));
    enable_menus_for(261);
    EXPECT_TRUE(menuEnabled(kMenuFormats));
    EXPECT_TRUE(menuEnabled(kMenuFile));
}

TEST_F(Shell, ControlPassesAndReturns) {
    int16_t home = 0, panes = 0, transfer = 0;
    // SET stores the id that had control in its second argument, and RESET gives control back to
    // that id and clears the variable. Here `home` becomes 261, `panes` 261 and `transfer` 264, so
    // the two RESETs lead from 273 to 264 and then to 261. They have to run in the reverse order
    // of the SETs.
    SET_Controlling_Window(261, home);
    EXPECT_EQ(home, 261) << "the first SET of a run keeps its own id";
    SET_Controlling_Window(264, panes);
    SET_Controlling_Window(273, transfer);
    EXPECT_EQ(Controlling_Window(), 273);
    RESET_Controlling_Window(273, transfer);
    EXPECT_EQ(Controlling_Window(), 264);
    EXPECT_EQ(transfer, 0);
    RESET_Controlling_Window(264, panes);
    EXPECT_EQ(Controlling_Window(), 261);
}

TEST_F(Shell, QuitWithoutLinkSessionAsksNothing) {
    ASSERT_EQ(start(), 1);
    // The fixture has reset the link, so no session is up and the quit command goes straight
    // through to the end of the run.
    appl_event(0, command(kCmdQuit));
    EXPECT_TRUE(app_terminated());
    EXPECT_EQ(headless::dry_cancels(), 0) << "no question was asked";
    // appl_cleanup ran: the statistics reached the log, which is closed.
    std::string log = test::read_file(dir.file("KORVAN.LOG"));
    EXPECT_NE(log.find(get_string(521)), std::string::npos) << log;
    EXPECT_NE(log.find(get_string(519)), std::string::npos) << log;
}

TEST_F(Shell, QuitDuringLinkSessionAsksFirst) {
    ASSERT_EQ(start(), 1);
    Window cw = controlling_window();
    // Setting the state by hand is enough to make the shell treat a session as running; no port is
    // opened.
    theLink.link_state = 1;
    headless::feed_key(K_ENTER);  // the first button: stay
    post_command(cw, kCwQuit);
    EXPECT_FALSE(app_terminated());
    EXPECT_EQ(theLink.link_state, 1);
    EXPECT_TRUE(window_exists(cw));

    headless::feed_key(key_alt('q'));  // the second button: quit
    post_command(cw, kCwQuit);
    EXPECT_TRUE(app_terminated());
    // Agreeing to quit also takes the session down, whereas staying left the state at 1.
    EXPECT_EQ(theLink.link_state, 0);
    EXPECT_EQ(headless::dry_cancels(), 0);
}

TEST_F(Shell, ClosingTheWindowEndsTheRunButTheColourRebuildDoesNot) {
    ASSERT_EQ(start(), 1);
    Window first = controlling_window();
    // The argument is the scheme in force before the change. It equals the current setting, so the
    // window is kept.
    scheme_change_after(theSettings.color_scheme);
    EXPECT_EQ(controlling_window(), first) << "same scheme: nothing rebuilt";
    EXPECT_EQ(current_scheme(), 0);

    theSettings.color_scheme = 15;
    // The setting is 15 and the former scheme 1, so the window is replaced. The old window closes
    // on the way, and that close must not end the run.
    scheme_change_after(1);
    EXPECT_FALSE(app_terminated());
    Window second = controlling_window();
    ASSERT_NE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(current_scheme(), 15);
    // The flag has to be 1 again after the rebuild, or the real close below would leave the
    // program running.
    EXPECT_EQ(quit_on_control_close(), 1);

    post_command(second, DLG_CLOSE);
    EXPECT_TRUE(app_terminated());
}

TEST_F(Shell, SchemeFromSettingsFileUnlessOverridden) {
    saveDefaults([](Settings& s) { s.color_scheme = 14; });
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(current_scheme(), 14);

    // A second start within one test: the toolkit reset drops the menu bar, so it is loaded again,
    // and the start-up and color records are cleared so that nothing of the first run counts. The
    // file still says 14, which makes 15 the work of -VW.
    headless::reset();
    ASSERT_TRUE(load_menu_bar(9001));
    theStartup.reset();
    colors_reset_run();
    ASSERT_EQ(start({"-VW"}), 1);
    EXPECT_EQ(current_scheme(), 15);
}

TEST_F(Shell, EventsBeforeStartOnlyBeep) {
    // Once started, these events would open help, quit and open the trace dialog. Before that,
    // each gives one beep and nothing else, hence three.
    for (const Event& e : {key(K_F1), command(kCmdQuit), key(20, true, true)}) appl_event(0, e);
    EXPECT_EQ(headless::beeps(), 3);
    EXPECT_FALSE(app_terminated());
    EXPECT_TRUE(headless::help_shown().empty());
}

TEST_F(Shell, KeysReachingTheApplication) {
    ASSERT_EQ(start(), 1);
    appl_event(0, key(20, false, true));  // Ctrl+T alone: nothing
    EXPECT_EQ(headless::beeps(), 0);
    EXPECT_EQ(headless::dry_cancels(), 0);

    // F1 shows the topic of the window in front; F1 there lists them all.
    headless::feed_key(K_F1);
    headless::feed_key(K_ESC);
    // This event opens the topic; the queued F1 then reaches the help itself and opens the list,
    // and Esc leaves it.
    appl_event(0, key(K_F1));
    EXPECT_EQ(headless::help_shown(), (std::vector<std::string>{"The controlling window", "Help Topics"}));

    appl_event(0, key('q'));
    EXPECT_EQ(headless::beeps(), 1);

    Event update;
    update.type = E_UPDATE;
    appl_event(0, update);
    Event late;
    // An update and an event of type 15 are both passed over silently, so the beep count stays at
    // the 1 from 'q'.
    late.type = 15;
    appl_event(0, late);
    EXPECT_EQ(headless::beeps(), 1);
    EXPECT_EQ(headless::dry_cancels(), 0);
}

TEST_F(Shell, QuitEventWithQueryKeepsRunning) {
    ASSERT_EQ(start(), 1);
    Event q;
    q.type = E_QUIT;
    // With `query` set the event only asks whether the program may end; the same event without it
    // ends the run.
    q.query = true;
    appl_event(0, q);
    EXPECT_FALSE(app_terminated());
    q.query = false;
    appl_event(0, q);
    EXPECT_TRUE(app_terminated());
}

TEST_F(Shell, ControllingWindowKeysAndUnexpectedCodes) {
    ASSERT_EQ(start({"-T"}), 1);
    Window cw = controlling_window();
    headless::feed_key(K_F1);
    headless::feed_key(K_ESC);
    headless::feed_key('z');
    // Nothing has read the three keys yet; this call delivers them. Esc must come before 'z', so
    // that 'z' reaches the controlling window and not the help.
    flush_events();
    ASSERT_FALSE(headless::help_shown().empty());
    EXPECT_EQ(headless::beeps(), 1) << "z";
    EXPECT_EQ(headless::dry_cancels(), 0);
    EXPECT_TRUE(window_exists(cw));
}

TEST_F(Shell, UnexpectedCodeOfTheControllingWindowIsTraced) {
    ASSERT_EQ(start({"-T"}), 1);
    Window cw = controlling_window();
    post_command(cw, 1299);
    EXPECT_TRUE(window_exists(cw));
    EXPECT_NE(trace().find("Note:<Unexpected Dialog 261 Event = 1299 (UNKNOWN)>"), std::string::npos);
}

TEST_F(Shell, SaveCommandWritesTheSettingsFile) {
    ASSERT_EQ(start(), 1);
    theSettings.speed = 3;
    appl_event(0, command(kCmdSave));
    EXPECT_FALSE(app_terminated());
    // Without this, the 3 still in memory would hide a save that wrote nothing.
    settings_defaults();
    ASSERT_TRUE(settings_load().ok());
    EXPECT_EQ(theSettings.speed, 3);
}

// ---------------------------------------------------------------- trace dialog

using TraceDialog = test::ShellTest;

TEST_F(TraceDialog, OkWithoutChangeTouchesNothing) {
    // F1 first: the dialog's own help, which Esc closes alone.
    headless::feed_key(K_F1);
    headless::feed_key(K_ESC);
    headless::feed_key(K_ENTER);
    // The dialog works without start(). The call returns once the queued Enter closes it.
    trace_dialog_open();
    EXPECT_EQ(headless::help_shown(), std::vector<std::string>{"Trace"});
    EXPECT_EQ(trace_is_on(), 0);
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(headless::dry_cancels(), 0);
}

TEST_F(TraceDialog, TogglingOpensTraceThenTraceOne) {
    auto toggle = [] {
        headless::feed_key(' ');  // the check box has the focus
        headless::feed_key(K_ENTER);
        trace_dialog_open();
    };
    // The first toggle opens Trace, the second closes it, and the third finds Trace in the folder
    // and goes on in Trace.1.
    toggle();
    EXPECT_EQ(trace_wanted(), 1);
    EXPECT_EQ(trace_is_on(), 1);
    toggle();
    EXPECT_EQ(trace_is_on(), 0);
    EXPECT_NE(trace().find("Trace Closed At"), std::string::npos);
    toggle();
    EXPECT_EQ(trace_is_on(), 1);
    trace_note("second file");  // a note commits the file at every level
    EXPECT_NE(test::read_file(dir.file("Trace.1")).find("Note:<second file>"), std::string::npos);

    // Cancel after a toggle changes nothing.
    headless::feed_key(' ');
    headless::feed_key(K_ESC);
    trace_dialog_open();
    EXPECT_EQ(trace_is_on(), 1);
    EXPECT_EQ(trace_wanted(), 1);
    EXPECT_EQ(headless::dry_cancels(), 0);
}

TEST_F(TraceDialog, ShiftCtrlTOpensItFromTheApplicationAndTheWindow) {
    ASSERT_EQ(start(), 1);
    headless::feed_key(' ');
    headless::feed_key(K_ENTER);
    appl_event(0, key(20, true, true));
    EXPECT_EQ(trace_is_on(), 1);

    Window cw = controlling_window();
    // Here the opening key is queued too. The window takes it during flush_events, and the dialog
    // it opens takes the space and Enter behind it.
    headless::feed_key(20, true, true);
    headless::feed_key(' ');
    headless::feed_key(K_ENTER);
    flush_events();
    EXPECT_EQ(trace_is_on(), 0);
    EXPECT_EQ(headless::dry_cancels(), 0);
    EXPECT_TRUE(window_exists(cw));
}

TEST_F(TraceDialog, KeysItDoesNotUseBeep) {
    // The 'x' beeps and leaves the dialog open, so Esc is still needed to end the call.
    headless::feed_key('x');
    headless::feed_key(K_ESC);
    trace_dialog_open();
    EXPECT_EQ(headless::beeps(), 1);
    EXPECT_EQ(trace_is_on(), 0);
}

// Plain TEST: these values are fixed, so no session or folder is set up.
TEST(Descriptor, FixedTextsAndSeparator) {
    EXPECT_STREQ(app_version(), "KORVAN 6.00");
    EXPECT_STREQ(app_log_file(), "KORVAN.LOG");
    EXPECT_STREQ(app_defaults_file(), "KORVAN.DEF");
    EXPECT_EQ(app_default_words(), (std::array<int16_t, 4>{1, 2, 7, 1}));
    EXPECT_EQ(std::string(separator_line()), std::string(79, '\xC4'));
}

}  // namespace
}  // namespace korvan
