// The port choices and their file.
#include "platform/port_choices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_io.h"
#include "platform/format.h"

namespace korvan {

namespace {

// Counted in bytes over the whole device word, any tcp: or listen: prefix included. The longest
// plain line, "COM1 " plus 255 bytes plus " rtscts", is 267 bytes and so stays under kPortsLineMax
// (300).
constexpr size_t kDeviceMax = 255;
constexpr const char* kRtsCtsWord = "rtscts";
constexpr const char* kHeader = "# The device each COM port stands for, written by korvan's Ports dialog.\n";

// The choices in use and the file they came from.
struct PortChoicesState {
    PortTable table;
    // Set before the file is opened, so it survives a failed load and a later save goes to the
    // same place.
    std::string path;
    void reset() { *this = PortChoicesState{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
PortChoicesState portChoices;

// The words are views into `line`, valid only while its buffer lives; parse_line copies what it
// keeps.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) break;
        // For the last word find_first_of gives npos, the largest size_t, which the minimum turns
        // into the end of the line.
        const size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// substr clips at the end of `text`, so a text shorter than the prefix compares unequal and does
// not throw.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// 1-4 for "COM1".."COM4" in any case, else 0.
int com_number(std::string_view word) {
    // The length test comes first, so that word[3] exists below. "com3" gives '3' - '0' = 3;
    // "COM5" and "COM10" give 0.
    if (word.size() != 4 || !equal_ignoring_case(word.substr(0, 3), "com")) return 0;
    return word[3] >= '1' && word[3] <= '4' ? word[3] - '0' : 0;
}

// Only the kinds a file may name: a command to run (exec:) or an inherited
// descriptor (fd:) is for the environment of one run, not for a file.
bool is_device_word(std::string_view word) {
    if (word.empty() || word.size() > kDeviceMax) return false;
    for (const char c : word) {
        // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative and a
        // UTF-8 path would be refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    // The sizes 4 and 7 are those of the prefixes, so a bare "tcp:" is refused. The host and port
    // after them are not checked here.
    return word[0] == '/' || word == "pty" || (starts_with(word, "tcp:") && word.size() > 4) ||
           (starts_with(word, "listen:") && word.size() > 7);
}

// Reads one line that is not blank or a comment; "" or why it is wrong.
std::string parse_line(std::string_view line, PortTable& table, std::array<bool, 4>& seen) {
    const std::vector<std::string_view> words = words_of(line);
    // A '#' starts a comment only as the first character of the first word; after a device it is
    // read as an option and refused.
    if (words.empty() || words[0][0] == '#') return {};
    const int port = com_number(words[0]);
    if (port == 0) return strprintf("\"%.40s\" is not one of COM1-COM4", std::string(words[0]).c_str());
    const size_t index = static_cast<size_t>(port - 1);
    if (seen[index]) return strprintf("COM%d is named twice", port);
    if (words.size() < 2) return strprintf("COM%d names no device", port);
    if (!is_device_word(words[1]))
        return strprintf("\"%.60s\" is not a device path, pty, tcp:HOST:PORT or listen:[HOST:]PORT",
                         std::string(words[1]).c_str());
    PortChoice choice{std::string(words[1]), false};
    // The option must be in lower case, unlike the COM name; naming it twice has the effect of
    // once.
    for (size_t w = 2; w < words.size(); ++w) {
        if (words[w] != kRtsCtsWord)
            return strprintf("\"%.40s\" is not an option of a port (rtscts)", std::string(words[w]).c_str());
        choice.rts_cts = true;
    }
    // Marked only once the whole line is accepted, together with the table entry.
    seen[index] = true;
    table[index] = std::move(choice);
    return {};
}

}  // namespace

bool parse_port_table(std::string_view text, PortTable& table, std::string& error) {
    if (text.size() > kPortsFileMaxBytes) {
        error = strprintf("longer than %zu bytes", kPortsFileMaxBytes);
        return false;
    }
    // Lines are collected here and moved to the caller's table only after the last one passes,
    // which keeps `table` untouched on failure. Empty text passes and yields four default entries.
    PortTable read;
    std::array<bool, 4> seen{};
    int number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The newline goes with its line; a last line without one takes all that is left. For
        // "a\nb" this removes 2 characters, then 1, and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Lets files with CRLF line ends through; done before the length check, so the '\r' does
        // not count.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string why;
        if (line.size() > kPortsLineMax) why = strprintf("longer than %zu characters", kPortsLineMax);
        else if (line.find('\0') != std::string_view::npos) why = "holds a zero byte";
        else why = parse_line(line, read, seen);
        if (!why.empty()) {
            error = strprintf("line %d: %s", number, why.c_str());
            return false;
        }
    }
    table = std::move(read);
    return true;
}

std::string format_port_table(const PortTable& table) {
    std::string text = kHeader;
    for (size_t i = 0; i < table.size(); ++i) {
        // A port without a device gets no line, and reading the text back leaves it at its
        // default.
        if (table[i].device.empty()) continue;
        text += strprintf("COM%zu %s", i + 1, table[i].device.c_str());
        if (table[i].rts_cts) text += std::string(" ") + kRtsCtsWord;
        text += '\n';
    }
    return text;
}

bool port_choices_load(const std::string& path, std::string& error) {
    portChoices.reset();
    portChoices.path = path;
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one; the fstat below then refuses both.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT) return true;
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a file";
        return false;
    }
    // One byte beyond the limit tells a file that is too long.
    std::string text(kPortsFileMaxBytes + 1, '\0');
    size_t got = 0;
    // read may return less than asked for, so it is repeated until the end of the file or a full
    // buffer of 4097 bytes, which parse_port_table refuses as too long.
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    // Without this the zero fill would stay, and even a short file would count as 4097 bytes.
    text.resize(got);
    std::string why;
    // A malformed file leaves the table as the reset above made it, with no choices.
    if (!parse_port_table(text, portChoices.table, why)) {
        error = path + " " + why;
        return false;
    }
    return true;
}

bool port_choices_save(const PortTable& table, std::string& error) {
    // The default name is kept as the path from here on, even if the write fails.
    if (portChoices.path.empty()) portChoices.path = kPortsFileName;
    constexpr mode_t kMode = 0644;
    if (const int err = replace_file(portChoices.path, format_port_table(table), kMode); err != 0) {
        error = portChoices.path + ": " + std::strerror(err);
        return false;
    }
    // Reached only after the file is replaced, so memory never runs ahead of the disk.
    portChoices.table = table;
    return true;
}

// Refers to the live table: a later load, save or reset changes what the caller sees.
const PortTable& port_choices() { return portChoices.table; }

const std::string& port_choices_path() { return portChoices.path; }

void port_choices_reset() { portChoices.reset(); }

}  // namespace korvan
