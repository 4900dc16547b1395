// The connection settings dialog: fills its lists from a working copy of the
// settings, keeps the speeds and dialling methods it offers in step with the
// medium and the port driver, and copies the connection fields back on a
// valid OK.
#include "conn/conn_dialog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "conn/choice_list.h"
#include "conn/modem.h"
#include "conn/settings.h"
#include "diag/reports.h"
#include "platform/bios.h"
#include "platform/serial_ports.h"
#include "resources/colors.h"
#include "resources/helpers.h"
#include "resources/strings.h"

namespace korvan {

namespace {

// Value tables; list position k of the speed list stands for entry first + k.
constexpr int kPeerKinds[] = {kRemoteMacintosh, 0};
constexpr int kMedia[] = {kViaCable, kViaHayes, kViaHayesType2, kViaHayesType3, 0};
constexpr int kPorts[] = {1, 2, 3, 4, 0};
constexpr int kSpeeds[] = {8, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr int kDialMethods[] = {kDialTone, kDialPulse, kDialPlain, kDialManual, kDialScript, 0};

// String resources of the list texts.
constexpr int kPeerTexts = 621;
constexpr int kMediumTexts = 631, kMediumLast = 634;
constexpr int kPortTexts = 640;  // + 1 .. + n
constexpr int kSpeedTexts = 650, kSpeedLast = 658;
constexpr int kDialTexts = 661, kDialLast = 665, kDialCable = 666, kDialHost = 667;

// Speed indexes: the highest the BIOS services and each medium carry.
constexpr int16_t kSpeedTop = 7;  // 57600 bit/s
constexpr int16_t kSpeedModemTop = 6;
constexpr int16_t kSpeedSlowModem = 2;  // 1200 bit/s
constexpr int16_t kSpeedFastModem = 5;  // 9600 bit/s

// Ports the own driver can reach, whatever the BIOS reports.
constexpr int kUartPorts = 2;
constexpr int kBiosPorts = 4;

constexpr size_t kDialBytes = sizeof theSettingsFile.dial_string;

// What the dialog works on while it is open; nothing outlives it.
struct Working {
    Window handle = 0;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<std::array<char, kDialBytes>> dial;
    ChoiceList peer{kConnPeer, kPeerKinds};
    ChoiceList medium{kConnMedium, kMedia};
    ChoiceList port{kConnPort, kPorts};
    ChoiceList speed{kConnSpeed, kSpeeds};
    ChoiceList dialling{kConnDial, kDialMethods};
    bool numberApplies = false;
    bool noPort = false;  // no port the driver can reach: the list says so
};

// The dialog's state: the open dialog's working record (none while it is
// closed) and where it learns how many serial ports the PC has.
struct ConnDialogState {
    std::unique_ptr<Working> open;
    EquipmentSource equipment = nullptr;
    void reset() { *this = ConnDialogState{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
ConnDialogState connDialog;

std::string_view text_of(const std::array<char, kDialBytes>& buffer) {
    return {buffer.data(), strnlen(buffer.data(), buffer.size())};
}

void store_text(std::array<char, kDialBytes>& buffer, std::string_view text) {
    buffer.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
}

std::string password_of(const Settings& s) { return {s.password, strnlen(s.password, sizeof s.password)}; }

// The field holds 12 bytes with its terminator; a longer text is cut.
void store_password(Settings& s, std::string_view text) {
    std::memset(s.password, 0, sizeof s.password);
    std::copy_n(text.begin(), std::min(text.size(), sizeof s.password - 1), s.password);
}

// Fills a list with string resources first..last; a failure is reported
// under the list's name.
void fill_list(ChoiceList& list, int first, int last, int table_first, const char* name) {
    SlistHolder texts(load_string_list(first, last));
    if (!list.fill(connDialog.open->handle, texts.get(), table_first)) report_list_box_failure(name);
}

// Serial ports the port driver can open: the own driver reaches only the
// first two the BIOS knows of.
int ports_offered(const Settings& s) {
    if (s.driver == kDriverBios) return kBiosPorts;
    const int installed = ((connDialog.equipment ? connDialog.equipment() : equipment_list()) >> 9) & 7;
    return std::min(installed, kUartPorts);
}

// Where the chosen port leads, and whether its device is there: a USB
// adapter that is not plugged in is seen before the link is tried.
void show_port_note() {
    Working& w = *connDialog.open;
    set_item_text(w.handle, kConnPortNote, w.noPort ? std::string() : com_port_line(w.settings->port));
}

// A port's entry names the device it leads to, as far as the list's width
// allows: "COM1 ttyUSB0"; the note below the lists gives the whole path.
std::string port_entry(int port) {
    constexpr size_t kDeviceRoom = 9;  // the list is 15 wide, its cursor mark one of them
    std::string lead = com_endpoint_name(port);
    constexpr std::string_view kById = "/dev/serial/by-id/", kDev = "/dev/";
    if (lead.compare(0, kById.size(), kById) == 0) lead.erase(0, kById.size());
    else if (lead.compare(0, kDev.size(), kDev) == 0) lead.erase(0, kDev.size());
    else if (!lead.empty() && lead[0] == '/') lead.erase(0, lead.rfind('/') + 1);
    std::string text = get_string(kPortTexts + port);
    if (!lead.empty()) {
        text.push_back(' ');
        text.append(lead, 0, kDeviceRoom);
    }
    return text;
}

void fill_ports() {
    Working& w = *connDialog.open;
    const int n = ports_offered(*w.settings);
    w.noPort = n == 0;
    if (w.noPort) {
        // No text of a port that cannot be opened: the list says there is
        // none, and the port setting stays as it is.
        w.port.fill(w.handle, 0);
        if (!lbox_add(w.handle, kConnPort, -1, get_string(kTextNoSerialPort))) report_list_box_failure("Port");
        show_port_note();
        return;
    }
    SlistHolder texts;
    for (int port = 1; port <= n; ++port) slist_add(texts.get(), port_entry(port));
    if (!w.port.fill(w.handle, texts.get(), 0)) report_list_box_failure("Port");
    if (int shown = w.port.show(w.handle, w.settings->port)) w.settings->port = static_cast<int16_t>(shown);
    show_port_note();
}

// The speeds the driver and the medium carry; a speed above them moves to
// one the medium is sure to carry.
void fill_speeds() {
    Working& w = *connDialog.open;
    Settings& s = *w.settings;
    int first = 0;
    std::string note;
    if (s.driver == kDriverBios) {
        first = 4;
        note = get_string(kTextBiosSpeeds);
    } else if (s.via == kViaCable) {
        first = 2;
        s.speed = std::min(s.speed, kSpeedTop);
    } else {
        first = 3;
        if (s.speed > kSpeedModemTop) s.speed = s.via == kViaHayes ? kSpeedSlowModem : kSpeedFastModem;
    }
    set_item_text(w.handle, kConnSpeedNote, note);
    fill_list(w.speed, kSpeedTexts + first, kSpeedLast, first - 1, "Speed");
    if (int shown = w.speed.show(w.handle, s.speed)) s.speed = static_cast<int16_t>(shown);
}

// A cable link and the host role have one way of making the link and offer
// no choice.
void fill_dialling() {
    Working& w = *connDialog.open;
    const Settings& s = *w.settings;
    const bool choice = s.link_role != kLinkHost && s.via != kViaCable;
    if (choice) {
        fill_list(w.dialling, kDialTexts, kDialLast, 0, "Dial");
        w.dialling.show(w.handle, s.dial);
    } else {
        const int text = s.link_role == kLinkHost ? kDialHost : kDialCable;
        fill_list(w.dialling, text, text, 0, "Dial");
        w.dialling.show(w.handle, kDialTone);
    }
    enable_item(w.handle, kConnDial, choice);
}

bool number_applies(const Settings& s) {
    return s.via != kViaCable && s.dial != kDialManual && s.link_role != kLinkHost;
}

// The number field, while it applies, holds what the user is typing; it
// goes into the working copy before anything can empty the field.
void take_number() {
    Working& w = *connDialog.open;
    if (w.numberApplies) store_text(*w.dial, get_item_text(w.handle, kConnNumber));
}

void apply_number_rule() {
    Working& w = *connDialog.open;
    take_number();
    w.numberApplies = number_applies(*w.settings);
    set_item_text(w.handle, kConnNumber, w.numberApplies ? std::string(text_of(*w.dial)) : std::string());
    // A field that does not apply takes no typing at all.
    enable_item(w.handle, kConnNumber, w.numberApplies);
}

void init(Window dialog) {
    connDialog.open = std::make_unique<Working>();
    Working& w = *connDialog.open;
    w.handle = dialog;
    w.settings = std::make_unique<Settings>(theSettings);
    w.dial = std::make_unique<std::array<char, kDialBytes>>();
    store_text(*w.dial, {theSettingsFile.dial_string, strnlen(theSettingsFile.dial_string, kDialBytes)});
    Settings& s = *w.settings;

    fill_list(w.peer, kPeerTexts, kPeerTexts, 0, "Remote");
    w.peer.show(dialog, s.remote_kind);
    enable_item(dialog, kConnPeer, false);
    fill_list(w.medium, kMediumTexts, kMediumLast, 0, "Via");
    if (int shown = w.medium.show(dialog, s.via)) s.via = static_cast<int16_t>(shown);
    fill_ports();
    fill_speeds();
    fill_dialling();
    w.numberApplies = false;
    apply_number_rule();
    set_item_text(dialog, kConnPassword, password_of(s));
}

void clean_up() { connDialog.open.reset(); }

void show_message(int id) {
    select_colors(kColorsError);
    sound_beep();
    show_error(get_string(id));
}

// Reads one list into a field; false when the list yields nothing.
bool read_into(ChoiceList& list, int16_t& field) {
    const int value = list.read(connDialog.open->handle);
    if (value == 0) return false;
    field = static_cast<int16_t>(value);
    return true;
}

// A password longer than the user may give is refused and the field shows
// the last accepted one again. A longer one that was already stored (an
// installation's default) stays as it is while the user leaves it alone.
bool take_password() {
    Working& w = *connDialog.open;
    const std::string typed = get_item_text(w.handle, kConnPassword);
    if (typed.size() > kPasswordChars && typed != password_of(*w.settings)) {
        sound_beep();
        set_item_text(w.handle, kConnPassword, password_of(*w.settings));
        return false;
    }
    store_password(*w.settings, typed);
    return true;
}

// OK: true when the dialog may close and the settings take the copy.
bool validate() {
    Working& w = *connDialog.open;
    Settings& s = *w.settings;
    take_number();
    if (!read_into(w.peer, s.remote_kind) || !read_into(w.medium, s.via)) return false;
    if (!w.noPort && !read_into(w.port, s.port)) return false;
    if (!read_into(w.speed, s.speed) || !read_into(w.dialling, s.dial)) return false;
    w.numberApplies = number_applies(s);
    if (w.numberApplies && s.dial != kDialScript && text_of(*w.dial).empty()) {
        show_message(kMsgNumberMissing);
        return false;
    }
    // Checked here, not first at the dial: cut short, the number would reach
    // somebody else.
    if (const size_t room = dial_number_room(s.dial); w.numberApplies && room > 0 && text_of(*w.dial).size() > room) {
        select_colors(kColorsError);
        sound_beep();
        show_error(dial_too_long_text(s.dial));
        set_focus(w.handle, kConnNumber);
        select_item_text(w.handle, kConnNumber, 0, -1);
        return false;
    }
    if (!take_password()) return false;
    if (s.password[0] == 0) {
        show_message(kMsgPasswordMissing);
        return false;
    }
    return true;
}

void apply() {
    const Settings& s = *connDialog.open->settings;
    theSettings.remote_kind = s.remote_kind;
    theSettings.via = s.via;
    theSettings.port = s.port;
    theSettings.speed = s.speed;
    theSettings.dial = s.dial;
    std::memcpy(theSettings.password, s.password, sizeof theSettings.password);
    std::memcpy(theSettingsFile.dial_string, connDialog.open->dial->data(), kDialBytes);
}

}  // namespace

int conn_dialog_handler(Window dialog, int code, long info) {
    if (code == DLG_INIT) {
        set_window_help(dialog, "Connection settings");
        init(dialog);
        return 1;
    }
    if (!connDialog.open) {
        report_unexpected_event(kConnDialogId, code, info);
        return 1;
    }
    Working& w = *connDialog.open;
    Settings& s = *w.settings;
    switch (code) {
    case DLG_OK:
        if (!validate()) return 1;
        apply();
        clean_up();
        return 0;
    case DLG_CANCEL:
    case kConnDialogClose: clean_up(); return 0;
    case kConnPeer: sound_beep(); return 1;
    case kConnMedium:
        read_into(w.medium, s.via);
        fill_speeds();
        fill_dialling();
        apply_number_rule();
        return 1;
    case kConnPort:
        if (!w.noPort) read_into(w.port, s.port);
        show_port_note();
        return 1;
    case kConnSpeed: read_into(w.speed, s.speed); return 1;
    case kConnDial:
        if (s.via == kViaCable) {
            sound_beep();
            return 1;
        }
        read_into(w.dialling, s.dial);
        apply_number_rule();
        return 1;
    case kConnNumber:
        if (!w.numberApplies) {
            set_item_text(dialog, kConnNumber, "");
            sound_beep();
        }
        take_number();
        return 1;
    case kConnPassword: take_password(); return 1;
    case DLG_ACTIVATE: return 1;
    case DLG_CHAR: unclaimed_key(static_cast<int>(info & 0xFFFF)); return 1;
    default: report_unexpected_event(kConnDialogId, code, info); return 1;
    }
}

void set_equipment_source(EquipmentSource source) { connDialog.equipment = source; }

void conn_dialog_reset() { connDialog.reset(); }

Window conn_dialog_window() { return connDialog.open ? connDialog.open->handle : 0; }

int conn_dialog_open() {
    if (connDialog.open) {
        report_dialog_open(kConnDialogId);
        return 0;
    }
    select_colors(kConnDialogId);
    if (exec_dialog(kConnDialogId, conn_dialog_handler) == 0) report_dialog_failure(kConnDialogId);
    // A dialog that could not be built (or was closed from outside) leaves
    // nothing behind.
    clean_up();
    return 1;
}

}  // namespace korvan
