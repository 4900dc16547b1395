// The connection settings dialog on the headless toolkit: the ports and
// speeds each driver and medium offer, the dialling list by role and
// medium, the number and password fields, validation, and OK and CANCEL
// against the settings record; and the single-choice rule its lists share.
#include "conn/conn_dialog.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conn/choice_list.h"
#include "conn/settings.h"
#include "platform/endpoint.h"
#include "platform/port_choices.h"
#include "platform/ui/headless.h"
#include "platform/ui/toolkit.h"
#include "resources/strings.h"
#include "support/fresh_session.h"
#include "support/testenv.h"

namespace korvan {
namespace {

// How many serial ports the machine claims to have. It sits at file scope because fake_equipment,
// handed over as a plain function, can take no argument; SetUp puts it back to 2, since several
// tests change it.
int portsReported = 2;
// The BIOS equipment word carries the number of serial ports in bits 9 to 11, hence the shift: 4
// ports give 4 << 9 = 2048. The other bits stay 0.
uint16_t fake_equipment() { return static_cast<uint16_t>(portsReported << 9); }

// Reads the list by position from 0, whether or not an entry is selected, so a test can compare
// content and order in one go.
std::vector<std::string> entries(Window w, int control) {
    std::vector<std::string> out;
    const int n = lbox_count_all(w, control);
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(lbox_get_elt(w, control, i));
    return out;
}

// Both ends are included: texts(654, 658) gives five strings and texts(666, 666) gives one.
std::vector<std::string> texts(int first, int last) {
    std::vector<std::string> out;
    for (int id = first; id <= last; ++id) out.push_back(get_string(id));
    return out;
}

// The port list's entries for COM1..COMn left at their default devices.
std::vector<std::string> default_ports(int n) {
    std::vector<std::string> out;
    // The string ids count ports from 1 and the device names from 0: port 1 is string 641 followed
    // by " ttyS0".
    for (int port = 1; port <= n; ++port) out.push_back(get_string(640 + port) + " ttyS" + std::to_string(port - 1));
    return out;
}

// The text of the selected entry, so call it only where a selection is expected.
std::string shown(Window w, int control) { return lbox_get_elt(w, control, lbox_get_first_sel(w, control)); }

// The length is bounded by the field, so a password that filled it without a terminating zero
// would still be read correctly.
std::string password() { return {theSettings.password, strnlen(theSettings.password, sizeof theSettings.password)}; }

// Clears the field before copying, so no tail of a longer earlier password stays behind, and
// copies at most size - 1 characters, which keeps the last byte zero.
void set_password(const char* text) {
    std::memset(theSettings.password, 0, sizeof theSettings.password);
    std::strncpy(theSettings.password, text, sizeof theSettings.password - 1);
}

void set_number(const char* text) {
    std::memset(theSettingsFile.dial_string, 0, sizeof theSettingsFile.dial_string);
    std::strncpy(theSettingsFile.dial_string, text, sizeof theSettingsFile.dial_string - 1);
}

class ConnDialog : public ::testing::Test {
protected:
    // The fresh session comes first and the values go on top of it. A password and a number are
    // needed for OK to accept the dialog, so tests that do not deal with these fields can simply
    // press OK.
    void SetUp() override {
        test::fresh_session();
        set_password("secret");
        set_number("5551234");
        portsReported = 2;
        set_equipment_source(fake_equipment);
    }
    void TearDown() override {
        // A failed ASSERT leaves a test early with its modeless dialog still open; it is cancelled
        // here while the toolkit still has its window, before the reset.
        if (Window w = conn_dialog_window()) post_command(w, DLG_CANCEL);
        set_equipment_source(nullptr);
        headless::reset();
    }
    // The dialog driven by hand: codes go in with post_command.
    Window open() {
        // Modeless, so the call returns at once and the test can post codes, where
        // conn_dialog_open returns only after the dialog has closed. The check is an EXPECT
        // because an ASSERT cannot be used in a function that returns a value.
        Window w = create_dialog(kModeless, kConnDialogId, conn_dialog_handler, 0);
        EXPECT_NE(w, 0);
        return w;
    }
    // A click on entry `position` of a list, as the toolkit reports it.
    static void choose(Window w, int control, int position) {
        // Setting the selection does not stand in for the click: the handler learns of it from the
        // command posted next, which carries the control's id. A failed ASSERT ends only this
        // function, not the test that called it.
        ASSERT_TRUE(lbox_set_sel(w, control, position, true));
        post_command(w, control);
    }
    // OK; true when the dialog closed.
    static bool ok(Window w) {
        // A refused OK leaves the window open, so false means that validation stopped it; the
        // caller then has to cancel the dialog itself.
        post_command(w, DLG_OK);
        return !window_exists(w);
    }
};

TEST_F(ConnDialog, PortsAndSpeedsFollowTheDriverAndTheBios) {
    const std::vector<std::string> bios_speeds = texts(654, 658);  // 9600 down to 300 bit/s
    // Speed codes rise while the string ids fall: code s is string 659 - s. So 652 is code 7, 654
    // is code 5 and 658 is code 1. Code 8, string 651, is in neither list.
    const std::vector<std::string> cable_speeds = texts(652, 658);
    struct Case {
        const char* what;
        int16_t driver;
        int reported;
        std::vector<std::string> ports;
        std::vector<std::string> speeds;
        std::string note;
    };
    // With the BIOS driver the list has four ports whatever the machine reports. With the own
    // driver it follows the report but stops at two, so four reported still give COM1 and COM2,
    // and none gives a single line of text.
    const std::vector<Case> cases = {
        {"BIOS driver, one port reported", kDriverBios, 1, default_ports(4), bios_speeds, get_string(kTextBiosSpeeds)},
        {"BIOS driver, four reported", kDriverBios, 4, default_ports(4), bios_speeds, get_string(kTextBiosSpeeds)},
        {"own driver, four reported", kDriverUart, 4, default_ports(2), cable_speeds, ""},
        {"own driver, one reported", kDriverUart, 1, default_ports(1), cable_speeds, ""},
        {"own driver, none reported", kDriverUart, 0, {get_string(kTextNoSerialPort)}, cable_speeds, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        theSettings.driver = c.driver;
        // Code 5 is string 654, the fastest entry the BIOS list has, so both drivers' lists can
        // show it.
        theSettings.speed = 5;
        portsReported = c.reported;
        Window w = open();
        EXPECT_EQ(entries(w, kConnPort), c.ports);
        EXPECT_EQ(entries(w, kConnSpeed), c.speeds);
        EXPECT_EQ(get_item_text(w, kConnSpeedNote), c.note);
        post_command(w, DLG_CANCEL);
    }
}

TEST_F(ConnDialog, WithoutAPortTheListSaysSoAndOkKeepsThePort) {
    portsReported = 0;
    // Port 2 rather than 1: position 0 normally means COM1, so if the click on the text below were
    // taken for a choice, the stored port would change to 1 and the last check would fail.
    theSettings.port = 2;
    Window w = open();
    EXPECT_EQ(lbox_count_sel(w, kConnPort), 0) << "nothing offered as if it could be opened";
    post_command(w, kConnPort);  // a click on the text
    choose(w, kConnPort, 0);
    ASSERT_TRUE(ok(w));
    EXPECT_EQ(theSettings.port, 2);
}

TEST_F(ConnDialog, ThePortNoteNamesTheDeviceAndWhetherItIsThere) {
    // A pseudo-terminal's node stands in for a plugged-in adapter.
    std::string error;
    // The endpoint has to stay open for the whole test, because the pseudo-terminal's node goes
    // away when it is closed and the port would then show as not connected.
    const std::unique_ptr<Endpoint> pty = open_endpoint("pty", 9600, error);
    ASSERT_TRUE(pty) << error;
    ::setenv("KXCOM1", pty->describe().c_str(), 1);
    ::setenv("KXCOM2", "/nonexistent/ttyUSB7", 1);
    theSettings.port = 1;
    Window w = open();
    EXPECT_EQ(get_item_text(w, kConnPortNote), "COM1: " + pty->describe());
    // Each entry of the list names its device too (a pseudo-terminal's
    // node is /dev/pts/N).
    EXPECT_EQ(entries(w, kConnPort), (std::vector<std::string>{"COM1 " + pty->describe().substr(5), "COM2 ttyUSB7"}));
    choose(w, kConnPort, 1);
    EXPECT_EQ(get_item_text(w, kConnPortNote), "COM2: /nonexistent/ttyUSB7 is not connected");
    post_command(w, DLG_CANCEL);

    // A device picked in the Ports dialog is where the port leads unless
    // the environment names one.
    test::TempDir dir;
    std::string saveError;
    // port_choices_save takes no path, so the load with a file in the temporary folder comes
    // before it.
    ASSERT_TRUE(port_choices_load(dir.file("KORVAN.PRT"), saveError)) << saveError;
    PortTable picked;
    // This choice must not show: KXCOM1 is still set and wins, so COM1 keeps the pseudo-terminal.
    // KXCOM2 is removed below, which lets the second choice through.
    picked[0].device = "/dev/ttyACM5";
    picked[1].device = "/dev/serial/by-id/usb-Prolific_PL2303-if00-port0";
    ASSERT_TRUE(port_choices_save(picked, saveError)) << saveError;
    ::unsetenv("KXCOM2");
    w = open();
    // The list shortens a long device name to the first nine characters of its last path part; the
    // note below still gives the full path.
    EXPECT_EQ(entries(w, kConnPort), (std::vector<std::string>{"COM1 " + pty->describe().substr(5), "COM2 usb-Proli"}));
    choose(w, kConnPort, 1);
    EXPECT_EQ(get_item_text(w, kConnPortNote), "COM2: " + picked[1].device + " is not connected");
    post_command(w, DLG_CANCEL);

    // KXCOM1 still names a device here, yet with no port reported the note has to stay empty.
    portsReported = 0;
    w = open();
    EXPECT_EQ(get_item_text(w, kConnPortNote), "") << "no port, no device";
    post_command(w, DLG_CANCEL);
    ::unsetenv("KXCOM1");
    ::unsetenv("KXCOM2");
}

TEST_F(ConnDialog, SpeedAboveWhatTheMediumCarriesMovesAndNeverReaches115200) {
    struct Case {
        int16_t driver;
        int16_t via;
        int16_t speed;
        int16_t expected;
    };
    // A speed too high for the medium goes to that medium's own fallback, not to the nearest one
    // allowed. On kViaHayes code 6 is kept, but 7 and 8 both drop to 2. The two other modem kinds
    // fall back to 5, the cable on the own driver to 7, and the BIOS driver on a cable to 5.
    const std::vector<Case> cases = {
        {kDriverUart, kViaCable, 8, 7},      {kDriverUart, kViaCable, 7, 7},      {kDriverUart, kViaHayes, 8, 2},
        {kDriverUart, kViaHayes, 7, 2},      {kDriverUart, kViaHayes, 6, 6},      {kDriverUart, kViaHayesType2, 7, 5},
        {kDriverUart, kViaHayesType3, 8, 5}, {kDriverUart, kViaHayesType3, 3, 3}, {kDriverBios, kViaCable, 4, 4},
        {kDriverBios, kViaCable, 8, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "driver " << c.driver << " via " << c.via << " speed " << c.speed);
        // The OK of the previous case stored its values, so each round starts from the defaults.
        // The password and number are then set again, because OK refuses an empty password, and
        // tone dialling without a number.
        settings_defaults();
        set_password("secret");
        set_number("5551234");
        theSettings.driver = c.driver;
        theSettings.via = c.via;
        theSettings.speed = c.speed;
        Window w = open();
        for (const std::string& e : entries(w, kConnSpeed)) EXPECT_NE(e, get_string(651));
        // The same mapping from code to string as above: 7 expects string 652, 2 expects string
        // 657.
        EXPECT_EQ(shown(w, kConnSpeed), get_string(658 - c.expected + 1));
        ASSERT_TRUE(ok(w));
        EXPECT_EQ(theSettings.speed, c.expected);
    }
}

TEST_F(ConnDialog, MediumChangeMovesTheSpeedAndCableKeepsIt) {
    struct Case {
        const char* what;
        std::vector<int> media;  // list positions chosen in turn
        int16_t expected;
    };
    // Going back to the cable does not bring the old speed back: 7 drops to 2 on the first modem
    // kind and is still 2 on the cable, although the cable could carry 7.
    const std::vector<Case> cases = {
        {"cable to modem kind 2", {1}, 2},
        {"cable to modem kind 3", {2}, 5},
        {"cable to modem kind 4", {3}, 5},
        {"to modem kind 2 and back to cable", {1, 0}, 2},
        {"to modem kind 3 and back to cable", {2, 0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        theSettings.via = kViaCable;
        theSettings.speed = 7;
        Window w = open();
        for (int position : c.media) choose(w, kConnMedium, position);
        EXPECT_EQ(shown(w, kConnSpeed), get_string(658 - c.expected + 1));
        ASSERT_TRUE(ok(w));
        EXPECT_EQ(theSettings.speed, c.expected);
        // List positions count from 0 and the stored medium from 1, so position 2 is stored as 3.
        EXPECT_EQ(theSettings.via, c.media.back() + 1);
    }
}

TEST_F(ConnDialog, DiallingListFollowsRoleAndMedium) {
    struct Case {
        const char* what;
        int16_t role;
        int16_t via;
        std::vector<std::string> list;
        bool enabled;
        bool number;
    };
    // The role comes before the medium: a host gets string 667 on a modem and on a cable alike.
    // Only a master on a modem gets the five dialling methods, in the order tone, pulse, plain,
    // manual, script.
    const std::vector<Case> cases = {
        {"master on a modem", kLinkMaster, kViaHayes, texts(661, 665), true, true},
        {"master on a cable", kLinkMaster, kViaCable, texts(666, 666), false, false},
        {"host on a modem", kLinkHost, kViaHayesType2, texts(667, 667), false, false},
        {"host on a cable", kLinkHost, kViaCable, texts(667, 667), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        theSettings.link_role = c.role;
        theSettings.via = c.via;
        // Set again for each case, since OK stores tone dialling when the list has a single entry.
        // Script is the last method, so the full list must select position 4 and a single-entry
        // list position 0.
        theSettings.dial = kDialScript;
        Window w = open();
        EXPECT_EQ(entries(w, kConnDial), c.list);
        EXPECT_EQ(lbox_get_first_sel(w, kConnDial), c.enabled ? 4 : 0);
        EXPECT_EQ(get_item_text(w, kConnNumber), c.number ? "5551234" : "");
        ASSERT_TRUE(ok(w));
        // A single entry stands for tone dialling.
        EXPECT_EQ(theSettings.dial, c.enabled ? kDialScript : kDialTone);
        EXPECT_STREQ(theSettingsFile.dial_string, "5551234") << "a field that does not apply leaves the number alone";
    }
}

TEST_F(ConnDialog, DiallingListOfACableOnlyBeeps) {
    Window w = open();
    // The toolkit's count keeps running, so the checks compare with its value before the clicks.
    const int beeps = headless::beeps();
    choose(w, kConnDial, 0);
    EXPECT_EQ(headless::beeps(), beeps + 1);
    choose(w, kConnPeer, 0);
    EXPECT_EQ(headless::beeps(), beeps + 2);
}

TEST_F(ConnDialog, OkChecksTheNumberByDiallingMethod) {
    struct Case {
        const char* what;
        int16_t via;
        int dial_position;
        const char* typed;
        bool closes;
        std::string error;
        const char* stored;
    };
    const std::string missing = get_string(kMsgNumberMissing);
    // The dial command holds 63 characters: "ATDT" or "ATDP" and 59, "ATD" and 60.
    auto tooLong = [](long most) { return format_resource(get_string(1308), {most}); };
    // The cases keep plain pointers into these strings, so they have to live as long as the table
    // does.
    const std::string digits59(59, '5'), digits60(60, '6'), digits61(61, '7');
    // Three outcomes: a number that passes is stored, a refused one leaves the old number and the
    // dialog open, and a method that does not use the field closes without storing it. A script
    // does use the field, so an empty one replaces the stored number with nothing.
    const std::vector<Case> cases = {
        {"tone, as long as it may be", kViaHayes, 0, digits59.c_str(), true, "", digits59.c_str()},
        {"tone, one too long", kViaHayes, 0, digits60.c_str(), false, tooLong(59), "5551234"},
        {"pulse, one too long", kViaHayes, 1, digits60.c_str(), false, tooLong(59), "5551234"},
        {"plain, as long as it may be", kViaHayesType3, 2, digits60.c_str(), true, "", digits60.c_str()},
        {"plain, one too long", kViaHayesType3, 2, digits61.c_str(), false, tooLong(60), "5551234"},
        {"a script has no such bound", kViaHayes, 4, digits61.c_str(), true, "", digits61.c_str()},
        {"tone without a number", kViaHayes, 0, "", false, missing, "5551234"},
        {"pulse without a number", kViaHayes, 1, "", false, missing, "5551234"},
        {"plain without a number", kViaHayesType3, 2, "", false, missing, "5551234"},
        {"script, empty", kViaHayes, 4, "", true, "", ""},
        {"script", kViaHayes, 4, "ATDT1.", true, "", "ATDT1."},
        {"manual ignores the field", kViaHayes, 3, "999", true, "", "5551234"},
        {"tone with a number", kViaHayesType2, 0, "0123", true, "", "0123"},
        {"cable ignores the field", kViaCable, 0, "999", true, "", "5551234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the messages of the previous case; the error list is compared as a whole below.
        headless::reset();
        set_number("5551234");
        theSettings.via = c.via;
        theSettings.dial = kDialTone;
        Window w = open();
        // The cable's list has just one entry and a click on it only beeps, so there is nothing to
        // choose. The method comes before the text, because changing it can empty or refill the
        // number field.
        if (c.via != kViaCable) choose(w, kConnDial, c.dial_position);
        // No command follows, so the handler is not told of the text. For manual dialling and the
        // cable the "999" is therefore still in the field when OK is pressed, and OK itself has to
        // pass over it.
        set_item_text(w, kConnNumber, c.typed);
        EXPECT_EQ(ok(w), c.closes);
        if (c.error.empty()) {
            EXPECT_TRUE(headless::errors().empty());
        } else {
            EXPECT_EQ(headless::errors(), std::vector<std::string>{c.error});
        }
        EXPECT_STREQ(theSettingsFile.dial_string, c.stored);
        if (!c.closes) post_command(w, DLG_CANCEL);
    }
}

TEST_F(ConnDialog, NumberFieldRefusesTypingWhereItDoesNotApply) {
    struct Case {
        const char* what;
        int16_t role;
        int16_t via;
        int16_t dial;
    };
    const std::vector<Case> cases = {
        {"cable", kLinkMaster, kViaCable, kDialTone},
        {"manual dialling", kLinkMaster, kViaHayes, kDialManual},
        {"host role", kLinkHost, kViaHayes, kDialTone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        theSettings.link_role = c.role;
        theSettings.via = c.via;
        theSettings.dial = c.dial;
        Window w = open();
        // Keys cannot reach the field at all ...
        set_focus(w, kConnNumber);
        EXPECT_NE(get_focus(w), kConnNumber);
        // ... and text that reaches it anyway is taken out again.
        const int beeps = headless::beeps();
        set_item_text(w, kConnNumber, "99");
        // The command tells the handler that the field changed; without it the text would stay
        // until something else made the handler look.
        post_command(w, kConnNumber);
        EXPECT_EQ(get_item_text(w, kConnNumber), "");
        EXPECT_EQ(headless::beeps(), beeps + 1);
        ASSERT_TRUE(ok(w));
        EXPECT_STREQ(theSettingsFile.dial_string, "5551234");
    }
}

TEST_F(ConnDialog, NumberTypedSurvivesAChangeOfMethod) {
    theSettings.via = kViaHayes;
    Window w = open();
    set_item_text(w, kConnNumber, "0800");
    choose(w, kConnDial, 3);  // manual: the field no longer applies
    EXPECT_EQ(get_item_text(w, kConnNumber), "");
    choose(w, kConnDial, 1);  // pulse
    // The stored number is still "5551234" at this point, so the text that comes back is what was
    // typed, kept by the dialog while the field did not apply.
    EXPECT_EQ(get_item_text(w, kConnNumber), "0800");
    ASSERT_TRUE(ok(w));
    EXPECT_STREQ(theSettingsFile.dial_string, "0800");
    EXPECT_EQ(theSettings.dial, kDialPulse);
}

TEST_F(ConnDialog, PasswordRules) {
    struct Case {
        const char* what;
        const char* stored;
        const char* typed;
        bool closes;
        std::string error;
        const char* kept;
    };
    const std::string missing = get_string(kMsgPasswordMissing);
    // The limit of eight applies to a newly typed password. A longer one already stored, here of
    // 11 characters, passes as long as the field still holds it unchanged.
    const std::vector<Case> cases = {
        {"eight characters", "secret", "12345678", true, "", "12345678"},
        {"nine characters are refused", "secret", "123456789", false, "", "secret"},
        {"empty", "secret", "", false, missing, "secret"},
        {"a long stored one left alone", "INSTALLATIO", "INSTALLATIO", true, "", "INSTALLATIO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless::reset();
        set_password(c.stored);
        Window w = open();
        EXPECT_EQ(get_item_text(w, kConnPassword), c.stored);
        const int beeps = headless::beeps();
        set_item_text(w, kConnPassword, c.typed);
        EXPECT_EQ(ok(w), c.closes);
        if (c.error.empty()) {
            EXPECT_TRUE(headless::errors().empty());
        } else {
            EXPECT_EQ(headless::errors(), std::vector<std::string>{c.error});
        }
        EXPECT_EQ(password(), c.kept);
        if (!c.closes) {
            // The two refusals differ: an empty password brings a message, one that is too long
            // brings a beep without a message and puts the former text back in the field.
            if (c.error.empty()) {
                EXPECT_EQ(headless::beeps(), beeps + 1);
                EXPECT_EQ(get_item_text(w, kConnPassword), c.stored) << "the last accepted password again";
            }
            post_command(w, DLG_CANCEL);
        }
    }
}

// The length is also checked when the field reports a change, before any OK. Nine characters give
// way to "secret", the last accepted password; eight are accepted and then stored.
TEST_F(ConnDialog, OverLongPasswordInTheFieldGoesBackAtOnce) {
    Window w = open();
    set_item_text(w, kConnPassword, "abcdefghi");
    post_command(w, kConnPassword);
    EXPECT_EQ(get_item_text(w, kConnPassword), "secret");
    set_item_text(w, kConnPassword, "abcdefgh");
    post_command(w, kConnPassword);
    ASSERT_TRUE(ok(w));
    EXPECT_EQ(password(), "abcdefgh");
}

// Keys as a user types them: the modal dialog from the medium list down.
class ConnDialogKeys : public ConnDialog {
protected:
    // Only queues the keys, so it has to be called before conn_dialog_open, which reads them while
    // it runs. The sequence relies on the dialog opening with the focus on the medium list and the
    // cable selected.
    static void type_modem_connection() {
        headless::feed_key(K_DOWN);  // medium: the first modem kind
        // Four steps lead from the medium list to the number field, so a control added between
        // them in the tab order would send the digits elsewhere.
        for (int i = 0; i < 4; ++i) headless::feed_key(K_TAB);
        headless::feed_text("5551234");
        headless::feed_key(key_alt('w'));
        // Six, one for each letter of "secret", which SetUp stored. With a longer password some of
        // its letters would be left in front of "pass1".
        for (int i = 0; i < 6; ++i) headless::feed_key(K_BACKSPACE);
        headless::feed_text("pass1");
    }
};

TEST_F(ConnDialogKeys, OkAppliesOnlyTheConnectionFields) {
    // The field starts empty, so the number checked at the end can only come from the typed keys.
    set_number("");
    theSettings.check_names = 1;
    theSettings.color_scheme = 15;
    theSettings.driver = kDriverUart;
    const Settings before = theSettings;
    type_modem_connection();
    headless::feed_key(K_ENTER);
    // 1 says that the dialog ran, not that OK was pressed: a cancelled one returns 1 as well, and
    // 0 comes back when it was already open.
    EXPECT_EQ(conn_dialog_open(), 1);
    // The dialog is cancelled when the keys run out; zero shows that Enter closed it.
    EXPECT_EQ(headless::dry_cancels(), 0);
    EXPECT_EQ(theSettings.via, kViaHayes);
    EXPECT_EQ(theSettings.speed, 2);
    EXPECT_EQ(theSettings.dial, kDialTone);
    EXPECT_STREQ(theSettingsFile.dial_string, "5551234");
    EXPECT_EQ(password(), "pass1");
    // Puts the three fields that should have changed back to their old values and compares the
    // whole record as bytes, so a change to any other setting in it shows up, including one added
    // later. The number is not part of this record and is checked above.
    Settings rest = theSettings;
    rest.via = before.via;
    rest.speed = before.speed;
    std::memcpy(rest.password, before.password, sizeof rest.password);
    EXPECT_EQ(settings_to_bytes(rest), settings_to_bytes(before));
    EXPECT_EQ(conn_dialog_window(), 0);
}

TEST_F(ConnDialogKeys, CancelAfterChangesLeavesEverythingAsItWas) {
    // 0 is not a key but marks the round in which no closing key is fed.
    for (int close : {K_ESC, 0}) {
        SCOPED_TRACE(close == K_ESC ? "Esc" : "the close command");
        const Settings before = theSettings;
        // Covers the whole field, not just the text, so a change after the terminating zero is
        // noticed too.
        std::array<char, sizeof theSettingsFile.dial_string> number{};
        std::memcpy(number.data(), theSettingsFile.dial_string, number.size());
        type_modem_connection();
        if (close) headless::feed_key(close);
        // Without a key the script runs dry and the dialog is cancelled: a
        // close command then leaves nothing open.
        EXPECT_EQ(conn_dialog_open(), 1);
        EXPECT_EQ(settings_to_bytes(theSettings), settings_to_bytes(before));
        EXPECT_EQ(std::memcmp(number.data(), theSettingsFile.dial_string, number.size()), 0);
        EXPECT_EQ(conn_dialog_window(), 0);
    }
}

TEST_F(ConnDialog, CloseCommandAndSecondOpen) {
    Window w = open();
    // A change not yet confirmed: the close command has to drop it just as CANCEL does, so the
    // medium is still the cable at the end.
    choose(w, kConnMedium, 2);
    EXPECT_EQ(conn_dialog_open(), 0) << "already open";
    ASSERT_EQ(headless::notes().size(), 1u);
    EXPECT_NE(headless::notes()[0].find("262"), std::string::npos);
    post_command(w, kConnDialogClose);
    EXPECT_FALSE(window_exists(w));
    EXPECT_EQ(theSettings.via, kViaCable);
    EXPECT_EQ(conn_dialog_window(), 0);
}

// The single-choice rule, on a list with more entries than its table.
TEST(ChoiceListRule, ReadsOnlyInsideItsTable) {
    headless::reset();
    // An empty result means the definition was accepted. The list is "multi" because the last case
    // needs two entries selected at once.
    ASSERT_EQ(define_dialog(402, "dialog 402 * * 30 8 \"Choice\"\nlist 4 1 1 20 4 multi\n"), "");
    Window w = create_dialog(
        kModeless, 402, [](Window, int, long) { return 1; }, 0);
    ASSERT_NE(w, 0);
    // The 0 ends the table, so 99 must never be found. The fill below starts at index 1, which
    // makes list position p stand for kTable[p + 1]: 0 is 20, 1 is 10 and 2 meets the end.
    constexpr int kTable[] = {30, 20, 10, 0, 99};
    ChoiceList list(4, kTable);
    SlistHolder items;
    for (const char* t : {"a", "b", "c"}) slist_add(items.get(), t);
    ASSERT_TRUE(list.fill(w, items.get(), 1));  // position 0 stands for 20
    EXPECT_EQ(list.read(w), 0) << "no selection and nothing remembered";
    ASSERT_TRUE(lbox_add(w, 4, -1, "d"));

    struct Case {
        const char* what;
        std::vector<int> selected;
        int value;
        int remembered;
    };
    // The order matters, as each case starts from what the one before left remembered. Position 1
    // gives 10 and is remembered; position 2 gives 0 and leaves that alone; no selection falls
    // back to position 1. With 0 and 1 both selected, the remembered 1 is dropped and 0 wins,
    // giving 20.
    const std::vector<Case> cases = {
        {"one selection", {1}, 10, 1},
        {"past the table's end", {2}, 0, 1},
        {"nothing selected: the remembered one", {}, 10, 1},
        {"two selections: the remembered one gives way", {0, 1}, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list allows several selections, so setting one does not clear the others; those of
        // the previous case have to be taken out first.
        for (int i = 0; i < 4; ++i) lbox_set_sel(w, 4, i, false);
        for (int i : c.selected) lbox_set_sel(w, 4, i, true);
        EXPECT_EQ(list.read(w), c.value);
        EXPECT_EQ(list.remembered(), c.remembered);
        if (c.value != 0) {
            // Reading also repairs the list: the remembered entry is selected again when none was,
            // and the one that gives way is deselected, so one selection is left.
            EXPECT_EQ(lbox_count_sel(w, 4), 1);
        }
    }
    EXPECT_EQ(list.show(w, 99), 20) << "a value after the end is not in the table";
    EXPECT_EQ(list.show(w, 10), 10);
    // This test has no fixture to clean up after it, so it closes its window itself.
    close_window(w);
}

}  // namespace
}  // namespace korvan
