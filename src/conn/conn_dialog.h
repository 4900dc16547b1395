// The connection settings dialog (262): how the PC reaches the peer: the
// medium, the serial port, the line speed, the dialling method, the number
// or dial script and the link password. It works on a private copy of the
// settings and writes it back on OK; it never saves the settings file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ui/toolkit.h"

namespace korvan {

constexpr int kConnDialogId = 262;

// Control ids of dialog 262.
enum ConnDialogItem : int {
    kConnPeer = 4,    // list, disabled: the kind of peer
    kConnMedium = 5,  // list: cable or a modem kind
    kConnPort = 6,    // list
    kConnSpeed = 7,   // list
    kConnDial = 8,    // list: the dialling method
    kConnNumber = 9,  // edit: the telephone number or the dial script
    kConnPassword = 10,
    kConnSpeedNote = 12,  // text: why the BIOS driver offers fewer speeds
    kConnPortNote = 13,   // text: the device the chosen port leads to
};
// Asks the open dialog to close as CANCEL does.
constexpr int kConnDialogClose = 1075;
// Characters the user may give the link password.
constexpr size_t kPasswordChars = 8;

// String resources of the dialog's messages.
constexpr int kMsgNumberMissing = 602;
constexpr int kMsgPasswordMissing = 603;
constexpr int kTextBiosSpeeds = 604;
constexpr int kTextNoSerialPort = 645;

// Opens the dialog and returns when it has closed (1); 0 when it was open
// already. The caller redraws whatever shows the settings.
int conn_dialog_open();
// The dialog's handler, for tests that drive the dialog modeless.
int conn_dialog_handler(Window dialog, int code, long info);
// The open dialog, or 0.
Window conn_dialog_window();
// Where the dialog learns how many serial ports the PC has: the BIOS
// equipment word unless a test stands in a word of its own (nullptr goes
// back to the BIOS).
using EquipmentSource = uint16_t (*)();
void set_equipment_source(EquipmentSource source);
// The state of a program just started: no dialog open, the ports learnt
// from the BIOS.
void conn_dialog_reset();

}  // namespace korvan
