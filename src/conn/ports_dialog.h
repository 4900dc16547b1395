// The Ports dialog (287): the device each of COM1-COM4 stands for, picked
// from the serial ports found on the machine, and each port's RTS/CTS
// option. It works on a copy of the port choices and writes their file
// (KORVAN.PRT beside the settings file) on OK.
#pragma once

#include <string>

#include "platform/ui/toolkit.h"

namespace korvan {

constexpr int kPortsDialogId = 287;

// Control ids of dialog 287.
enum PortsDialogItem : int {
    kPortsPort = 4,    // list: COM1-COM4
    kPortsDevice = 5,  // list: the default, then the ports found
    kPortsRtsCts = 6,  // check box
    kPortsNote = 7,    // text: where the port leads now
    kPortsFile = 8,    // text: where the choices are kept
};

constexpr int kTextPortDefault = 605;
constexpr int kTextPortMissing = 606;
constexpr int kTextPortFromEnvironment = 607;
constexpr int kTextPortsKept = 608;
constexpr int kTextPortsNotSaved = 609;

// Opens the dialog and returns once it has closed: 1 when OK saved the
// choices, 0 otherwise. The caller redraws whatever names the ports.
int ports_dialog_open();

// The ports file beside the settings file whose path is `settings_path`.
std::string ports_file_beside(const std::string& settings_path);
// Loads the ports file beside the settings file in use; a malformed one is
// reported (the error box) and no choice is taken from it.
void ports_file_load();

}  // namespace korvan
