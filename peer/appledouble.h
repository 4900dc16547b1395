// AppleDouble files ("._NAME" beside NAME): where a Macintosh file kept on a
// host folder carries its Finder type and creator codes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvan::peer {

// A four-character Macintosh code, compared byte for byte.
using FourCC = std::array<char, 4>;

constexpr FourCC fourcc(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }
inline std::string to_string(const FourCC& code) { return std::string(code.data(), code.size()); }

struct FinderCodes {
    FourCC type{};
    FourCC creator{};
    bool operator==(const FinderCodes&) const = default;
};

constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAppleDoubleVersion1 = 0x00010000;
constexpr uint32_t kAppleDoubleVersion2 = 0x00020000;
constexpr uint32_t kResourceForkEntry = 2;
constexpr uint32_t kFinderInfoEntry = 9;
constexpr size_t kAppleDoubleHeaderBytes = 26;  // magic, version, filler, entry count
constexpr size_t kEntryDescriptorBytes = 12;    // id, offset, length
constexpr size_t kFinderInfoBytes = 32;         // FInfo and FXInfo
// More entries than any Macintosh file has; a count above it marks the file
// as damaged, so a file that has this many is never given another.
constexpr uint16_t kMaxAppleDoubleEntries = 64;
// Larger AppleDouble files are not laid out anew in memory (their codes are
// still patched in place when they have a Finder Info entry).
constexpr uint64_t kMaxRewriteBytes = 16u << 20;

// The codes in an AppleDouble file's Finder Info entry; nothing when the file
// is damaged (bad magic or version, entries outside the file, over its
// header or entry table, or sharing bytes) or has no Finder Info entry of at
// least 8 bytes.
std::optional<FinderCodes> parse_appledouble(std::string_view file);

// A version 2 AppleDouble file holding a Finder Info entry and, after it, an
// empty resource fork entry.
std::string make_appledouble(const FinderCodes& codes);

// `existing` with new codes: the Finder Info entry patched in place; or, when
// it has none long enough for them or its resource fork is not the last
// entry, laid out anew with every entry in its order and bytes, a Finder Info
// entry grown in its place or added, and the resource fork last (where macOS
// and netatalk look for it). Nothing when `existing` is damaged, or would
// need an entry past kMaxAppleDoubleEntries.
std::optional<std::string> replace_codes(std::string_view existing, const FinderCodes& codes);

// "._NAME" for NAME.
std::string appledouble_name(std::string_view host_name);

// The codes from the AppleDouble file at path; nothing when it is missing,
// not a regular file or damaged. Reads only the header, the entry table and
// the codes.
std::optional<FinderCodes> read_appledouble_file(const std::string& path);

// Gives the file at path the codes, keeping the other entries of a sound
// existing file (as replace_codes does) and replacing a damaged one. New
// contents go through a temporary file and a rename, so a reader never sees
// half a file. A file past kMaxRewriteBytes is only ever patched in place.
// False, with errno set, on a host failure, and for a sound file that cannot
// take the codes without losing entries: EFBIG past kMaxRewriteBytes without
// a Finder Info entry, EOVERFLOW when its entry table is full.
bool write_appledouble_file(const std::string& path, const FinderCodes& codes);

}  // namespace korvan::peer
