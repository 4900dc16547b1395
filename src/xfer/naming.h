// The naming rules of a transfer: which characters and names each system
// accepts, how a target name is formed from the source name and the two
// formats, and the candidates tried when a name is already taken.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fs/fsutil.h"
#include "xfer/formats.h"

namespace korvan {

// Longest Macintosh name.
constexpr size_t kMaxMacName = 31;

// Characters of DOS names typed by the user: letters, digits and
// ! # $ % & ( ) - _ { } @; never one with the high bit set.
bool dos_name_char(char c);
// The characters of names formed automatically: dos_name_char without
// the brackets ( ) { }.
bool dos_auto_name_char(char c);
// 1 to 8 name characters, optionally "." and up to 3 more.
bool valid_dos_name(std::string_view text);
// No ":" and at most 31 characters.
bool valid_mac_name(std::string_view text);

// DOS names are one name whatever the case of their letters: the target
// folder and the batch must treat "report.doc" and "REPORT.DOC" as the same.
bool same_dos_name(std::string_view a, std::string_view b);

// The Macintosh name of a file sent from DOS: unchanged for a plain copy,
// else cut so that " (short name)" of the target format fits 31 characters;
// any ":" becomes ".".
std::string mac_name_for(std::string_view sourceName, FormatId source, FormatId target);

// Removes surrounding spaces and a trailing "(short name)" of the source
// format that an earlier transfer to the Macintosh appended; the unchanged
// name when nothing would be left.
std::string strip_format_suffix(std::string_view name, FormatId source);
// The DOS name made of the accepted characters of `name`: up to 8 for the
// base, up to 3 for the extension. Unless the transfer is a plain copy, the
// extension is the target format's, or the one the source entry's codes
// call for.
std::string make_dos_name(std::string_view name, FormatId source, FormatId target, const FsEntry& sourceEntry);
// Both steps: the proposed DOS name of a file coming from `sourceEntry`.
std::string dos_name_for(const FsEntry& sourceEntry, FormatId source, FormatId target);

// Answers whether a candidate name is already taken (in the target folder
// or by an earlier file of the batch).
using NameTaken = std::function<bool(std::string_view)>;

struct FreeName {
    // The free candidate; when the 99 tries were all taken, the first free
    // one of the higher numbers (up to 9999) to propose to the user, or the
    // last candidate when even those are taken.
    std::string name;
    bool found = false;  // free within the 99 tries
};
// Numbered variants of a DOS name that keep it 8.3: REPORT1.DOC, REPORT2.DOC,
// ... LONGNAM1.DOC, ..., LONGNA10.DOC.
FreeName next_free_dos_name(std::string_view name, const NameTaken& taken);
// Numbered variants of a Macintosh name before its format suffix:
// "Budget (Excel)" gives "Budget1(Excel)", "Budget2(Excel)", ...
FreeName next_free_mac_name(std::string_view name, const NameTaken& taken);

}  // namespace korvan
