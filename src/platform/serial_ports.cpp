// Finding the serial ports of the machine.
#include "platform/serial_ports.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "platform/bios.h"
#include "platform/endpoint.h"
#include "platform/format.h"

namespace korvan {

namespace {

namespace fs = std::filesystem;

struct NamePrefix {
    const char* prefix;
    const char* kind;
    bool must_be_uart;  // listed only when the driver reports a UART behind it
};

// The built-in ttyS nodes exist whether or not a UART sits behind them: only
// the ones whose driver names a UART type are ports.
constexpr std::array<NamePrefix, 3> kPrefixes = {{
    {"ttyUSB", "USB adapter", false},
    {"ttyACM", "USB modem", false},
    {"ttyS", "built-in", true},
}};

// A directory list stays bounded however many entries a folder holds.
constexpr size_t kMaxEntries = 512;

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : fallback;
}

fs::path dev_dir() { return env_or("KXDEVDIR", "/dev"); }

fs::path by_id_dir() { return env_or("KXSERIALBYID", (dev_dir() / "serial" / "by-id").string()); }

bool is_char_device(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// True when the driver behind `path` reports a UART type; a node with no
// hardware behind it reports PORT_UNKNOWN (0). The kernel's tty class
// tells without opening the port (which would raise its modem lines and
// fail while another program holds it exclusively); only where it does not
// is the driver asked.
bool answers_as_uart(const fs::path& path) {
    const fs::path type_file = fs::path(env_or("KXSYSTTY", "/sys/class/tty")) / path.filename() / "type";
    if (std::ifstream type(type_file); type) {
        long number = 0;
        return (type >> number) && number != PORT_UNKNOWN;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    serial_struct info{};
    const bool uart = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return uart;
}

// by-id name -> the device it leads to, resolved against the folder itself
// (the links are relative: ../../ttyUSB0).
std::map<std::string, std::string> by_id_names() {
    std::map<std::string, std::string> names;  // device -> by-id name
    std::error_code ec;
    const fs::path dir = by_id_dir();
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (names.size() >= kMaxEntries) break;
        const fs::path link = it->path();
        std::error_code link_ec;
        const fs::path target = fs::read_symlink(link, link_ec);
        if (link_ec) continue;
        const fs::path device = target.is_absolute() ? target : (dir / target).lexically_normal();
        names.emplace(device.string(), link.filename().string());
    }
    return names;
}

}  // namespace

std::vector<SerialPortInfo> find_serial_ports() {
    const std::map<std::string, std::string> ids = by_id_names();
    std::vector<SerialPortInfo> found;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dev_dir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (found.size() >= kMaxEntries) break;
        const std::string name = it->path().filename().string();
        for (const NamePrefix& p : kPrefixes) {
            const std::string_view prefix = p.prefix;
            if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
            if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
            if (!is_char_device(it->path())) continue;
            if (p.must_be_uart && !answers_as_uart(it->path())) continue;
            const std::string device = it->path().lexically_normal().string();
            const auto id = ids.find(device);
            SerialPortInfo info{device, {}, {}, p.kind};
            if (id != ids.end()) {
                info.by_id = id->second;
                info.by_id_path = (by_id_dir() / id->second).string();
            }
            found.push_back(std::move(info));
        }
    }
    std::sort(found.begin(), found.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
    return found;
}

std::string com_port_line(int port) {
    const std::string where = com_endpoint_name(port);
    std::string line = strprintf("COM%d: %s", port, where.c_str());
    if (!where.empty() && where[0] == '/' && !is_char_device(where)) line += " is not connected";
    // The pseudo-terminal is made when the port first opens: until then
    // there is no path to give the program on its far end.
    if (where == "pty") {
        const std::string made = pty_endpoint_path();
        line += made.empty() ? " (a new pseudo-terminal in /dev/pts, made when the port opens; korvan prints its path)"
                             : " " + made;
    }
    return line;
}

std::string list_ports_text() {
    std::string text;
    const std::vector<SerialPortInfo> ports = find_serial_ports();
    if (ports.empty()) text += "no serial ports found\n";
    for (const SerialPortInfo& p : ports) {
        text += p.device;
        text += "  (";
        text += p.kind;
        if (!p.by_id.empty()) text += ", " + p.by_id;
        text += ")\n";
    }
    for (int port = 1; port <= 4; ++port) text += com_port_line(port) + '\n';
    return text;
}

}  // namespace korvan
