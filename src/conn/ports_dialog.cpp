// The Ports dialog: a working copy of the port choices, the device list of
// the port shown, and the save of the ports file on OK.
#include "conn/ports_dialog.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "diag/reports.h"
#include "platform/bios.h"
#include "platform/port_choices.h"
#include "platform/serial_ports.h"
#include "resources/colors.h"
#include "resources/helpers.h"
#include "resources/strings.h"

namespace korvan {

namespace {

constexpr int kPortTexts = 640;  // + 1 .. + 4: COM1-COM4
constexpr int kPortCount = 4;

// What the open dialog works on.
struct PortsWorking {
    PortTable table;
    size_t port = 0;                    // 0-3: the port shown
    std::vector<SerialPortInfo> found;  // the ports of the machine, found once at the opening
    std::vector<std::string> devices;   // what each entry of the device list stands for ("" the default)
};

// The device a found port is kept as: its by-id name where it has one,
// which leads to the adapter wherever the system puts it next time.
std::string kept_name(const SerialPortInfo& p) { return p.by_id_path.empty() ? p.device : p.by_id_path; }

std::string default_device(size_t port) { return "/dev/ttyS" + std::to_string(port); }

std::string entry_text(const SerialPortInfo& p) {
    std::string text = p.device + "  " + p.kind;
    if (!p.by_id.empty()) text += "  " + p.by_id;
    return text;
}

void fill_devices(Window dialog, PortsWorking& w) {
    const std::string& chosen = w.table[w.port].device;
    w.devices.assign(1, std::string());
    SlistHolder texts;
    slist_add(texts.get(), format_resource(get_string(kTextPortDefault), {std::string_view(default_device(w.port))}));
    bool listed = chosen.empty();
    for (const SerialPortInfo& p : w.found) {
        const std::string name = kept_name(p);
        listed = listed || name == chosen || p.device == chosen;
        // A device picked by its plain path stays as it was picked.
        w.devices.push_back(p.device == chosen ? chosen : name);
        slist_add(texts.get(), entry_text(p));
    }
    // A pick the machine does not show now (an adapter unplugged, a pty
    // or tcp: line written in the file) stays offered, so OK keeps it.
    if (!listed) {
        w.devices.push_back(chosen);
        slist_add(texts.get(), format_resource(get_string(kTextPortMissing), {std::string_view(chosen)}));
    }
    lbox_clear(dialog, kPortsDevice);
    if (!lbox_add(dialog, kPortsDevice, -1, texts.get())) report_list_box_failure("Device");
    const auto at = std::find(w.devices.begin(), w.devices.end(), chosen);
    const int position = static_cast<int>(at == w.devices.end() ? 0 : at - w.devices.begin());
    lbox_set_sel(dialog, kPortsDevice, position, true);
    lbox_set_cursor(dialog, kPortsDevice, position);
}

void show_note(Window dialog, const PortsWorking& w) {
    const int port = static_cast<int>(w.port) + 1;
    std::string note;
    if (com_from_environment(port)) {
        note = format_resource(get_string(kTextPortFromEnvironment),
                               {long{port}, long{port}, std::string_view(com_endpoint_name(port))});
    } else {
        const std::string& device = w.table[w.port].device;
        note = "COM" + std::to_string(port) + ": " + (device.empty() ? default_device(w.port) : device);
    }
    set_item_text(dialog, kPortsNote, note);
}

void show_port(Window dialog, PortsWorking& w) {
    fill_devices(dialog, w);
    check_box(dialog, kPortsRtsCts, w.table[w.port].rts_cts);
    show_note(dialog, w);
}

void init(Window dialog, PortsWorking& w) {
    w.table = port_choices();
    w.found = find_serial_ports();
    SlistHolder names(load_string_list(kPortTexts + 1, kPortTexts + kPortCount));
    if (!lbox_add(dialog, kPortsPort, -1, names.get())) report_list_box_failure("Port");
    w.port = static_cast<size_t>(std::clamp<int>(theSettings.port, 1, kPortCount) - 1);
    lbox_set_sel(dialog, kPortsPort, static_cast<int>(w.port), true);
    lbox_set_cursor(dialog, kPortsPort, static_cast<int>(w.port));
    const std::string path = port_choices_path().empty() ? kPortsFileName : port_choices_path();
    set_item_text(dialog, kPortsFile, format_resource(get_string(kTextPortsKept), {std::string_view(path)}));
    show_port(dialog, w);
}

// The entry the user settled on in `control`, or -1.
int selected(Window dialog, int control) {
    const int sel = lbox_get_first_sel(dialog, control);
    return sel >= 0 ? sel : lbox_get_cursor(dialog, control);
}

int handler(PortsWorking& w, Window dialog, int code, long info) {
    switch (code) {
    case DLG_INIT:
        init(dialog, w);
        set_window_help(dialog, "Ports");
        return 1;
    case kPortsPort: {
        const int sel = selected(dialog, kPortsPort);
        if (sel >= 0 && sel < kPortCount && static_cast<size_t>(sel) != w.port) {
            w.port = static_cast<size_t>(sel);
            show_port(dialog, w);
        }
        return 1;
    }
    case kPortsDevice: {
        const int sel = selected(dialog, kPortsDevice);
        if (sel >= 0 && static_cast<size_t>(sel) < w.devices.size()) {
            w.table[w.port].device = w.devices[static_cast<size_t>(sel)];
            show_note(dialog, w);
        }
        return 1;
    }
    case kPortsRtsCts:
        w.table[w.port].rts_cts = !w.table[w.port].rts_cts;
        check_box(dialog, kPortsRtsCts, w.table[w.port].rts_cts);
        return 1;
    case DLG_OK: {
        std::string error;
        if (port_choices_save(w.table, error)) return 0;
        select_colors(kColorsError);
        sound_beep();
        show_error(format_resource(get_string(kTextPortsNotSaved), {std::string_view(error)}));
        return 1;
    }
    case DLG_CANCEL: return 0;
    case DLG_ACTIVATE: return 1;
    case DLG_CHAR: unclaimed_key(static_cast<int>(info & 0xFFFF)); return 1;
    default: report_unexpected_event(kPortsDialogId, code, info); return 1;
    }
}

}  // namespace

std::string ports_file_beside(const std::string& settings_path) {
    const size_t slash = settings_path.rfind('/');
    if (slash == std::string::npos) return kPortsFileName;
    return settings_path.substr(0, slash + 1) + kPortsFileName;
}

void ports_file_load() {
    std::string error;
    if (port_choices_load(ports_file_beside(settings_path()), error)) return;
    select_colors(kColorsError);
    sound_beep();
    show_error(error);
}

int ports_dialog_open() {
    PortsWorking working;
    select_colors(kPortsDialogId);
    const int answer = exec_dialog(kPortsDialogId, [&working](Window d, int code, long info) {
        return handler(working, d, code, info);
    });
    if (answer == 0) report_dialog_failure(kPortsDialogId);
    return answer == DLG_OK ? 1 : 0;
}

}  // namespace korvan
