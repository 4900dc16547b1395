// The texts of the file panes that follow from their data alone: list lines
// read back into a kind and a name, the path lines and the status lines.
#include <ctime>
#include <string>

#include "panes/panes.h"
#include "resources/helpers.h"
#include "resources/strings.h"

namespace korvan {

namespace {

constexpr size_t kPathGathered = 50;  // names stop being added beyond this (on 30 columns)
constexpr int kTextSelected = 801, kTextFree = 802, kTextSelectedBytes = 822;
constexpr uint64_t kSizeInBytesMax = 99999;  // a larger size is given in K, then in M

bool is_root_mark(char c) { return c == '/' || c == '\\'; }

// Where a line's name starts, and its kind, from its first two characters.
ListLine kind_and_start(std::string_view line, size_t& start) {
    const char first = line.empty() ? ' ' : line[0];
    const char second = line.size() > 1 ? line[1] : ' ';
    switch (first) {
    case '.': start = 3; return {LineKind::Parent, {}};
    case '/':
    case '\\': start = 3; return {LineKind::Root, {}};
    case '<': start = 6; return {LineKind::Folder, {}};
    case '[':
        if (second == '.') {
            start = 4;
            return {LineKind::Parent, {}};
        }
        if (is_root_mark(second)) {
            start = 4;
            return {LineKind::Root, {}};
        }
        start = 1;
        return {LineKind::Folder, {}};
    default: start = 1; return {LineKind::File, {}};
    }
}

void trim_end(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

// Cut to `width` columns, then centred in them.
std::string fitted(std::string text, size_t width) {
    if (text.size() > width) text.resize(width);
    return centred(text, width);
}

}  // namespace

bool is_file_line(std::string_view line) {
    if (line.empty()) return true;
    switch (line[0]) {
    case '.':
    case '/':
    case '<':
    case '[':
    case '\\': return false;
    default: return true;
    }
}

ListLine read_list_line(std::string_view line) {
    // The columns after the name are not part of it.
    if (const size_t tab = line.find(kColumnSeparator); tab != std::string_view::npos) line = line.substr(0, tab);
    size_t start = 0;
    ListLine read = kind_and_start(line, start);
    if (start >= line.size()) return read;
    std::string_view rest = line.substr(start);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    read.name.assign(rest);
    trim_end(read.name);
    if (!line.empty() && line[0] == '[' && !read.name.empty() && read.name.back() == ']') {
        read.name.pop_back();
        trim_end(read.name);
    }
    return read;
}

std::string path_line(const FsList& path, bool macintosh, size_t width) {
    const FsEntry* first = path.first();
    if (!first) return fitted({}, width);
    std::string head = first->name;
    if (macintosh) head += ':';
    std::string text = head;
    // A wider line gathers as many more characters as it has columns more.
    const size_t gathered = kPathGathered + (width > kPathWidth ? width - kPathWidth : 0);
    for (const FsEntry* e = path.after(first); e && text.size() <= gathered; e = path.after(e)) {
        text += '\\';
        text += e->name;
    }
    if (text.size() > width) {
        text = head;
        text += "\\...\\";
        text += path.last()->name;
    }
    return fitted(std::move(text), width);
}

std::string selection_summary(int count, uint64_t bytes, size_t width) {
    if (count == 0) return {};
    // Sizes are rounded to the nearest kilobyte: 512 bytes already show as 1.
    // Below that the bytes themselves say more than "0 KB".
    const long kilobytes = static_cast<long>((bytes + 512) / 1024);
    if (kilobytes == 0)
        return fitted(format_resource(get_string(kTextSelectedBytes),
                                      {static_cast<long>(count), static_cast<long>(bytes)}),
                      width);
    return fitted(format_resource(get_string(kTextSelected), {static_cast<long>(count), kilobytes}), width);
}

std::string free_space_text(uint64_t freeBytes, size_t width) {
    return fitted(format_resource(get_string(kTextFree), {static_cast<long>(freeBytes / 1024)}), width);
}

std::string date_text(int64_t seconds) {
    if (seconds == 0) return {};
    const auto when = static_cast<time_t>(seconds);
    tm local{};
    if (!localtime_r(&when, &local)) return {};
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%y %H:%M", &local);
    return text;
}

std::string size_text(uint64_t bytes) {
    if (bytes <= kSizeInBytesMax) return std::to_string(bytes);
    // Rounded to the nearest unit, as the status line rounds its sum.
    const uint64_t kilobytes = (bytes + 512) / 1024;
    if (kilobytes <= kSizeInBytesMax) return std::to_string(kilobytes) + "K";
    return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + "M";
}

}  // namespace korvan
