// The compiled-in catalogue of document formats: translation classes and the
// class pairs that translate, which files a pane lists under a format, the
// Macintosh codes and DOS extensions that transfers give, and which formats
// each side's format list offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fs/fsutil.h"

namespace korvan {

// A format id travels to the peer in every transfer request; 0 means none.
using FormatId = uint16_t;

constexpr size_t kFormatRows = 87;
// The row an id outside the table maps to: every column 0 or absent.
constexpr size_t kNullFormatRow = kFormatRows;
// Row r's long display name is string resource kFormatNameBase + r.
constexpr int kFormatNameBase = 2001;

// The kind of the PC-side file of a transfer, sent with every request.
enum PcKind : uint16_t { kPcBinary = 0, kPcText = 1, kPcMacBinary = 2 };

// Visibility flags: a set bit makes that side's list an inclusion list
// (only matching files are shown), a clear bit an exclusion list.
enum FormatFlags : uint16_t { kMacListIncludes = 1, kDosListIncludes = 2 };

// The row index 0-86 of the first row with this id, or kNullFormatRow.
size_t format_row(FormatId id);
// The id of a row (0 for the null row and beyond): the format lists walk the
// table in row order.
FormatId format_id_at(size_t row);

uint16_t format_class(FormatId id);
uint16_t format_pc_kind(FormatId id);
uint16_t format_flags(FormatId id);
// The DOS extension given to names translated into the format; absent for
// an unknown id.
std::optional<std::string_view> format_extension(FormatId id);
// At most 10 characters, appended to Macintosh names translated into the
// format; absent for an unknown id.
std::optional<std::string_view> format_short_name(FormatId id);
// The row's display name from the resource file, cut to at most `limit`
// characters; empty for id 0, for an unknown id and a missing resource.
std::string format_long_name(FormatId id, size_t limit);

enum class Translation : uint8_t {
    Listed,       // the class pair is a translation pair
    SameClass,    // not listed, and the classes are equal: a plain copy
    Unavailable,  // not listed, and the classes differ
};
Translation find_translation(uint16_t sourceClass, uint16_t targetClass);
// The file moves without translation (and keeps its name as far as the
// target system allows).
bool is_plain_copy(FormatId source, FormatId target);
bool translation_available(FormatId source, FormatId target);

// Fills the codes of a file sent to the Macintosh in format `target` from a
// DOS file named `dosName`; the caller has set both to kNoCode. Returns
// `target` when the format has codes of its own, else 0.
FormatId mac_codes_for(FormatId target, std::string_view dosName, FourCC& type, FourCC& creator);
// The DOS extension that a file coming from the Macintosh with these codes
// receives in place of its target format's, or absent.
std::optional<std::string_view> dos_extension_for_codes(const FourCC& type, const FourCC& creator);

// Whether a pane whose chosen format is `id` lists the entry.
bool dos_file_visible(const FsEntry& entry, FormatId id, bool showAll);
bool mac_file_visible(const FsEntry& entry, FormatId id, bool showAll);

// True when `text` is absent (a code that matches any) or its first four
// characters are the code's four bytes; a shorter text matches nothing.
bool same_code(const FourCC& code, std::optional<std::string_view> text);

// Which formats a format list may offer; only membership matters.
enum class OfferList : uint8_t {
    Pc,           // the PC's own disks
    Macintosh,    // the peer's disks
    MacintoshS7,  // the peer's disks, a peer that reported "S7"
    Complete,     // a side whose show-all-formats option is on
};
std::span<const FormatId> offer_list(OfferList list);
bool format_offered(OfferList list, FormatId id);

}  // namespace korvan
