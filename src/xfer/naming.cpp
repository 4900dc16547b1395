// Target names of a transfer: the character rules of both systems, the
// formation of DOS and Macintosh names, and automatic renaming.
#include "xfer/naming.h"

#include <algorithm>

namespace korvan {

namespace {

constexpr size_t kDosBase = 8;
constexpr size_t kDosExtension = 3;
// 8 + 1 + 3 = 12 characters, counting the dot.
constexpr size_t kDosName = kDosBase + 1 + kDosExtension;
// A formed Macintosh name is the cut name, " (", the short name and ")".
constexpr size_t kMacSuffixFrame = 3;
constexpr int kMostTries = 99;
// Beyond the tries, numbers are only looked through for a free name to
// propose in the name dialog: proposing a taken one helps nobody.
constexpr int kMostNumber = 9999;

// The result is a view into the caller's text, so it must not outlive it. Only the space character
// is trimmed; a text of nothing but spaces becomes empty.
std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}
std::string_view trimTrailingSpaces(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Only the letters A-Z and a-z have a case, whatever the locale.
constexpr char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Sets no limit on the length: each caller has to fit the result to its own system.
std::string numbered(std::string_view stem, int k, std::string_view suffix) {
    std::string candidate(stem);
    candidate += std::to_string(k);
    candidate += suffix;
    return candidate;
}

}  // namespace

bool dos_name_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // Any byte outside ASCII fails the ranges above and this list alike, whether char is signed or
    // not.
    return std::string_view("!#$%&()-_{}@").find(c) != std::string_view::npos;
}

bool dos_auto_name_char(char c) {
    return dos_name_char(c) && std::string_view("(){}").find(c) == std::string_view::npos;
}

bool valid_dos_name(std::string_view text) {
    size_t dot = text.find('.');
    // Without a dot the count is npos, which makes the whole text the base.
    std::string_view base = text.substr(0, dot);
    // Splitting at the first dot leaves a second one in the extension, where it is no name
    // character: "A.B.C" is refused. "REPORT." passes with an empty extension.
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    auto accepted = [](std::string_view part) { return std::all_of(part.begin(), part.end(), dos_name_char); };
    return !base.empty() && base.size() <= kDosBase && accepted(base) && extension.size() <= kDosExtension &&
           accepted(extension);
}

bool valid_mac_name(std::string_view text) {
    return text.size() <= kMaxMacName && text.find(':') == std::string_view::npos;
}

bool same_dos_name(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters of `b`
    // as `a` has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperLetter(x) == upperLetter(y); });
}

std::string mac_name_for(std::string_view sourceName, FormatId source, FormatId target) {
    std::string name;
    if (is_plain_copy(source, target)) {
        name = sourceName;
    } else {
        const std::string_view shortName = format_short_name(target).value_or("");
        // With the short name "Excel" 31 - 3 - 5 = 23 characters of the source name stay, and "
        // (Excel)" fills the other 8. The subtraction cannot wrap, as a short name has at most 10
        // characters.
        name = sourceName.substr(0, kMaxMacName - kMacSuffixFrame - shortName.size());
        name += " (";
        name += shortName;
        name += ")";
    }
    std::replace(name.begin(), name.end(), ':', '.');
    return name;
}

std::string strip_format_suffix(std::string_view name, FormatId source) {
    std::string_view stripped = trimSpaces(name);
    size_t open = stripped.rfind('(');
    if (open != std::string_view::npos) {
        std::string suffix(1, '(');  // built piece by piece: GCC 12 at -O3 warns falsely on a + chain
        suffix += format_short_name(source).value_or("");
        suffix += ')';
        // The suffix counts only when it ends the name, so "Budget (Excel) old" is left whole. No
        // space is required before the bracket, so the numbered form "Budget1(Excel)" is stripped
        // to "Budget1" as well.
        if (stripped.substr(open) == suffix) stripped = trimTrailingSpaces(stripped.substr(0, open));
    }
    return std::string(stripped.empty() ? name : stripped);
}

std::string make_dos_name(std::string_view name, FormatId source, FormatId target, const FsEntry& sourceEntry) {
    std::string base;
    size_t i = 0;
    // Refused characters are skipped without using up one of the 8 places.
    for (; i < name.size() && name[i] != '.' && base.size() < kDosBase; ++i) {
        if (dos_auto_name_char(name[i])) base += name[i];
    }
    std::string extension;
    // Goes on from where the base stopped, at the dot or past the eighth accepted character; the
    // dot itself is refused and so skipped. In a plain copy "Quarterly Report" becomes
    // "Quarterl.yRe".
    for (; i < name.size() && extension.size() < kDosExtension; ++i) {
        if (dos_auto_name_char(name[i])) extension += name[i];
    }
    if (is_plain_copy(source, target)) return extension.empty() ? base : base + "." + extension;
    // The extension gathered above is dropped here: one called for by the source's codes comes
    // first, then the target format's.
    const std::string_view replaced =
        dos_extension_for_codes(sourceEntry.type, sourceEntry.creator).value_or(format_extension(target).value_or(""));
    return base + "." + std::string(replaced);
}

std::string dos_name_for(const FsEntry& sourceEntry, FormatId source, FormatId target) {
    // The suffix has to go before the characters are filtered: "Tax (Excel)" would otherwise give
    // the base "TaxExcel".
    return make_dos_name(strip_format_suffix(sourceEntry.name, source), source, target, sourceEntry);
}

FreeName next_free_dos_name(std::string_view name, const NameTaken& taken) {
    size_t end = 0;
    while (end < name.size() && end < kDosBase && name[end] != '.' && name[end] != ' ') ++end;
    std::string base(name.substr(0, end));
    std::string extension;
    if (end < name.size() && name[end] == '.') {
        size_t stop = end + 1;
        while (stop < name.size() && stop < kDosName && stop - end <= kDosExtension && name[stop] != ' ') ++stop;
        // The extension keeps its dot, so it can follow the number directly, and stays empty for a
        // name without one.
        extension = name.substr(end, stop - end);
    }
    if (base.size() == kDosBase) base.resize(kDosBase - 1);
    FreeName result;
    for (int k = 1; k <= kMostNumber; ++k) {
        // The number takes the base's last characters as it grows.
        const size_t digits = std::to_string(k).size();
        // The base only ever shrinks, which suits a rising number: LONGNAME gives LONGNAM1, then
        // LONGNA10, then LONGN100.
        if (base.size() > kDosBase - digits) base.resize(kDosBase - digits);
        result.name = numbered(base, k, extension);
        if (!taken(result.name)) {
            // From 100 on a free name is still returned, but with `found` false, so callers must
            // test `found` and not the name.
            result.found = k <= kMostTries;
            break;
        }
    }
    return result;
}

FreeName next_free_mac_name(std::string_view name, const NameTaken& taken) {
    std::string_view stem = name;
    std::string_view suffix;
    size_t open = name.rfind('(');
    if (open != std::string_view::npos) {
        suffix = name.substr(open);
        // Trimming drops the space before the bracket, which leaves room for a digit in a name
        // that was already full.
        stem = trimSpaces(name.substr(0, open));
    }
    FreeName result;
    for (int k = 1; k <= kMostNumber; ++k) {
        result.name = numbered(stem, k, suffix);
        if (result.name.size() > kMaxMacName) result.name.resize(kMaxMacName);
        if (!taken(result.name)) {
            result.found = k <= kMostTries;
            break;
        }
    }
    return result;
}

}  // namespace korvan
