// Find first and find next: the entries of a host folder that match a DOS
// wildcard pattern and the attribute mask, by their DOS names.
#include <algorithm>
#include <array>

#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/text.h"

namespace korvan {

namespace {

using Fcb = std::array<char, 11>;

// A name or pattern in the 8 + 3 character form of a DOS directory entry:
// each part padded with spaces, "*" filling the rest of its part with "?".
Fcb fcbForm(std::string_view name) {
    Fcb f;
    f.fill(' ');
    size_t dot = name.rfind('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    auto fill = [&](std::string_view part, size_t offset, size_t width) {
        for (size_t i = 0, o = 0; i < part.size() && o < width; ++i, ++o) {
            if (part[i] == '*') {
                std::fill(f.begin() + static_cast<long>(offset + o), f.begin() + static_cast<long>(offset + width),
                          '?');
                return;
            }
            f[offset + o] = ascii_upper(part[i]);
        }
    };
    fill(base, 0, 8);
    fill(ext, 8, 3);
    return f;
}

bool matches(const Fcb& pattern, const Fcb& name) {
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

bool matchesAll(const Fcb& pattern) {
    return std::all_of(pattern.begin(), pattern.end(), [](char c) { return c == '?'; });
}

// DOS always finds normal files; hidden, system and directory entries only
// when the mask asks for them.
bool included(uint8_t attributes, int mask) {
    constexpr uint8_t kSpecial = kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolume;
    return (attributes & kSpecial & ~mask) == 0;
}

}  // namespace

int DosFind::first(std::string_view pattern, int attributes) {
    dosimpl::ensure_init();
    matches_.clear();
    position_ = 0;
    found_ = {};

    size_t cut = pattern.find_last_of("\\/");
    std::string_view folderPart = cut == std::string_view::npos
                                      ? pattern.substr(0, pattern.size() >= 2 && pattern[1] == ':' ? 2 : 0)
                                      : pattern.substr(0, cut + 1);
    std::string_view namePart = pattern.substr(folderPart.size());
    dosimpl::Place folder;
    if (dosimpl::resolve_folder(folderPart.empty() ? std::string_view("\\") : folderPart, folder) != kDosOk)
        return kDosPathNotFound;

    std::vector<dosimpl::HostItem> items;
    if (int error = dosimpl::scan_folder(folder, items); error != kDosOk) return error;

    Fcb want = fcbForm(namePart);
    int drive = 0;
    std::vector<std::string> parts;
    dosimpl::split_path(folderPart, drive, parts);
    // Below the root a folder lists itself and its parent first.
    if (!parts.empty() && matchesAll(want) && included(kAttrDirectory, attributes)) {
        matches_.push_back({kAttrDirectory, 0, "."});
        matches_.push_back({kAttrDirectory, 0, ".."});
    }
    for (const dosimpl::HostItem& item : items) {
        if (!included(item.attributes, attributes) || !matches(want, fcbForm(item.dos_name))) continue;
        uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(item.size, UINT32_MAX));
        matches_.push_back({item.attributes, size, item.dos_name, item.modified});
    }
    return next();
}

int DosFind::next() {
    if (position_ >= matches_.size()) return kDosNoMoreFiles;
    found_ = matches_[position_++];
    return kDosOk;
}

}  // namespace korvan
