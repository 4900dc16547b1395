// Reading, building and updating AppleDouble files, checked against the file
// size at every step so that a damaged file is refused, never overrun.
#include "appledouble.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/file_io.h"

namespace korvan::peer {
namespace {

uint32_t get32(std::string_view b, size_t at) {
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

uint16_t get16(std::string_view b, size_t at) {
    return static_cast<uint16_t>((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}

void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}

struct EntryDescriptor {
    uint32_t id, offset, length;
};

struct Layout {
    uint32_t version = 0;
    std::string filler;
    std::vector<EntryDescriptor> entries;
    // Index of the first Finder Info entry long enough to hold the codes.
    std::optional<size_t> finder_info;
};

// Reads `length` bytes at `offset`; nothing when they are not all there.
using ReadAt = std::function<std::optional<std::string>(uint64_t offset, size_t length)>;

// Whether two entries share bytes. Entries of a sound file each have their
// own stretch; shared ones would let a rewrite that copies every entry grow
// far past the file it came from.
bool entries_overlap(std::vector<EntryDescriptor> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const EntryDescriptor& a, const EntryDescriptor& b) { return a.offset < b.offset; });
    uint64_t end = 0;
    for (const EntryDescriptor& e : entries) {
        if (e.length == 0) continue;
        if (e.offset < end) return true;
        end = uint64_t(e.offset) + e.length;
    }
    return false;
}

std::optional<Layout> read_layout(uint64_t file_size, const ReadAt& read) {
    auto header = read(0, kAppleDoubleHeaderBytes);
    if (!header) return std::nullopt;
    Layout layout;
    layout.version = get32(*header, 4);
    if (get32(*header, 0) != kAppleDoubleMagic ||
        (layout.version != kAppleDoubleVersion1 && layout.version != kAppleDoubleVersion2))
        return std::nullopt;
    layout.filler = header->substr(8, 16);
    const uint16_t count = get16(*header, 24);
    if (count > kMaxAppleDoubleEntries) return std::nullopt;
    auto table = read(kAppleDoubleHeaderBytes, size_t(count) * kEntryDescriptorBytes);
    if (!table) return std::nullopt;
    // An entry over the header or the table would have its bytes changed by
    // any update of the table, and a patch of it would break the table.
    const uint64_t table_end = kAppleDoubleHeaderBytes + uint64_t(count) * kEntryDescriptorBytes;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = i * kEntryDescriptorBytes;
        EntryDescriptor e{get32(*table, at), get32(*table, at + 4), get32(*table, at + 8)};
        if (uint64_t(e.offset) + e.length > file_size) return std::nullopt;
        if (e.length > 0 && e.offset < table_end) return std::nullopt;
        if (e.id == kFinderInfoEntry && e.length >= 8 && !layout.finder_info) layout.finder_info = i;
        layout.entries.push_back(e);
    }
    if (entries_overlap(layout.entries)) return std::nullopt;
    return layout;
}

ReadAt buffer_reader(std::string_view file) {
    return [file](uint64_t offset, size_t length) -> std::optional<std::string> {
        if (offset > file.size() || length > file.size() - offset) return std::nullopt;
        return std::string(file.substr(offset, length));
    };
}

FinderCodes codes_from(std::string_view first8) {
    FinderCodes codes;
    for (size_t i = 0; i < 4; ++i) {
        codes.type[i] = first8[i];
        codes.creator[i] = first8[4 + i];
    }
    return codes;
}

std::string code_bytes(const FinderCodes& codes) { return to_string(codes.type) + to_string(codes.creator); }

// A Finder Info entry's bytes with the codes at their start: `old` keeps
// whatever it held after them, and is padded to the full 32 bytes.
std::string finder_info_with(const FinderCodes& codes, std::string_view old) {
    std::string info(old);
    if (info.size() < kFinderInfoBytes) info.resize(kFinderInfoBytes, '\0');
    info.replace(0, 8, code_bytes(codes));
    return info;
}

struct Entry {
    uint32_t id;
    std::string bytes;
};

// A whole file with the entries' bytes one after the other, in table order.
std::string lay_out(uint32_t version, std::string_view filler, const std::vector<Entry>& entries) {
    std::string out;
    put32(out, kAppleDoubleMagic);
    put32(out, version);
    out += filler;
    put16(out, static_cast<uint16_t>(entries.size()));
    auto offset = static_cast<uint32_t>(kAppleDoubleHeaderBytes + entries.size() * kEntryDescriptorBytes);
    for (const Entry& e : entries) {
        put32(out, e.id);
        put32(out, offset);
        put32(out, static_cast<uint32_t>(e.bytes.size()));
        offset += static_cast<uint32_t>(e.bytes.size());
    }
    for (const Entry& e : entries) out += e.bytes;
    return out;
}

// Whether the resource fork, if there is one, is the last entry both in the
// table and in the file. macOS and netatalk both expect it there (they grow
// it at the end of the file); with the Finder Info behind it, macOS treats
// the file as read-only and netatalk reads the Finder Info as part of the fork.
bool fork_is_last(const Layout& layout) {
    const auto fork = std::find_if(layout.entries.begin(), layout.entries.end(),
                                   [](const EntryDescriptor& e) { return e.id == kResourceForkEntry; });
    if (fork == layout.entries.end()) return true;
    if (fork + 1 != layout.entries.end()) return false;
    return std::none_of(layout.entries.begin(), fork,
                        [&](const EntryDescriptor& e) { return e.length > 0 && e.offset > fork->offset; });
}

// `file` (whose layout is `layout`) with the codes. A Finder Info entry that
// holds them is patched in place while the fork is last. Otherwise the file
// is laid out anew: every entry keeps its bytes and its place in the table, a
// Finder Info entry too short for the codes grows where it stands, a missing
// one is added, and the resource fork goes last. Nothing when a new entry
// would pass the most a sound file may have.
std::optional<std::string> with_codes(std::string_view file, const Layout& layout, const FinderCodes& codes) {
    if (layout.finder_info && fork_is_last(layout)) {
        std::string out(file);
        out.replace(layout.entries[*layout.finder_info].offset, 8, code_bytes(codes));
        return out;
    }
    std::vector<Entry> entries;
    std::vector<Entry> forks;
    bool has_info = false;
    for (const EntryDescriptor& e : layout.entries) {
        Entry entry{e.id, std::string(file.substr(e.offset, e.length))};
        if (e.id == kFinderInfoEntry && !has_info) {
            entry.bytes = finder_info_with(codes, entry.bytes);
            has_info = true;
        }
        (e.id == kResourceForkEntry ? forks : entries).push_back(std::move(entry));
    }
    if (!has_info) {
        if (layout.entries.size() >= kMaxAppleDoubleEntries) return std::nullopt;
        entries.push_back({kFinderInfoEntry, finder_info_with(codes, {})});
    }
    for (Entry& f : forks) entries.push_back(std::move(f));
    return lay_out(layout.version, layout.filler, entries);
}

ReadAt fd_reader(int fd) {
    return [fd](uint64_t offset, size_t length) -> std::optional<std::string> {
        std::string buf(length, '\0');
        size_t got = 0;
        while (got < length) {
            ssize_t n = ::pread(fd, buf.data() + got, length - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            got += static_cast<size_t>(n);
        }
        return buf;
    };
}

// Writes the whole file beside its final place, then renames it over;
// false with errno set when it cannot.
bool replace_whole(const std::string& path, std::string_view contents) {
    const int err = replace_file(path, contents, 0644);
    if (err != 0) errno = err;
    return err == 0;
}

}  // namespace

std::optional<FinderCodes> parse_appledouble(std::string_view file) {
    auto layout = read_layout(file.size(), buffer_reader(file));
    if (!layout || !layout->finder_info) return std::nullopt;
    return codes_from(file.substr(layout->entries[*layout->finder_info].offset, 8));
}

std::string make_appledouble(const FinderCodes& codes) {
    // netatalk takes the fork entry for granted; macOS writes one too.
    return lay_out(kAppleDoubleVersion2, std::string(16, '\0'),
                   {{kFinderInfoEntry, finder_info_with(codes, {})}, {kResourceForkEntry, {}}});
}

std::optional<std::string> replace_codes(std::string_view existing, const FinderCodes& codes) {
    auto layout = read_layout(existing.size(), buffer_reader(existing));
    if (!layout) return std::nullopt;
    return with_codes(existing, *layout, codes);
}

std::string appledouble_name(std::string_view host_name) { return "._" + std::string(host_name); }

std::optional<FinderCodes> read_appledouble_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const ReadAt read = fd_reader(fd.get());
    auto layout = read_layout(static_cast<uint64_t>(st.st_size), read);
    if (!layout || !layout->finder_info) return std::nullopt;
    auto first8 = read(layout->entries[*layout->finder_info].offset, 8);
    if (!first8) return std::nullopt;
    return codes_from(*first8);
}

bool write_appledouble_file(const std::string& path, const FinderCodes& codes) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        const auto size = static_cast<uint64_t>(st.st_size);
        auto layout = read_layout(size, fd_reader(fd.get()));
        // A file too large to lay out anew still has its codes patched where
        // they are.
        if (layout && layout->finder_info && (fork_is_last(*layout) || size > kMaxRewriteBytes)) {
            const std::string bytes = code_bytes(codes);
            const off_t at = layout->entries[*layout->finder_info].offset;
            return ::pwrite(fd.get(), bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
        }
        if (layout) {
            // A sound file without room for the codes, or with its fork out of
            // place: lay it out anew, or, when it is too large for that, keep
            // it rather than lose its entries.
            if (size > kMaxRewriteBytes) {
                errno = EFBIG;
                return false;
            }
            auto whole = fd_reader(fd.get())(0, static_cast<size_t>(size));
            auto now = whole ? read_layout(whole->size(), buffer_reader(*whole)) : std::nullopt;
            if (!now) {
                errno = EIO;  // changed or cut short while it was read
                return false;
            }
            auto updated = with_codes(*whole, *now, codes);
            if (!updated) {
                errno = EOVERFLOW;
                return false;
            }
            return replace_whole(path, *updated);
        }
    }
    return replace_whole(path, make_appledouble(codes));
}

}  // namespace korvan::peer
