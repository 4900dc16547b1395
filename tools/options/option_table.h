// A companion program's command line read from one table that also writes
// its --help, so that each option is named, checked and explained in one
// place: korvan-peer, korvan-line and korvan-modem each have their table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace korvan::options {

// One row of a program's option table: an option, or, without a name, a
// heading of the help text for the options below it.
template <class Options>
struct OptionRow {
    std::string_view name;   // "--rate"; empty for a heading
    std::string_view value;  // what it takes ("BPS"); empty when it takes nothing
    std::string_view help;   // its lines, '\n' between them; a heading's text
    // Puts the option, with its value, into `out`: a text for the user when
    // they are faulty, empty when they are good.
    std::string (*apply)(Options& out, std::string_view name, const std::string& value) = nullptr;

    bool takes_value() const { return !value.empty(); }
};

// The row of the option `arg` ("-h" is --help), or nullptr.
template <class Options, size_t N>
const OptionRow<Options>* find_option(const OptionRow<Options> (&table)[N], std::string_view arg) {
    if (arg == "-h") arg = "--help";
    for (const OptionRow<Options>& row : table)
        if (!row.name.empty() && row.name == arg) return &row;
    return nullptr;
}

// The table as the help text lists it: each option with what it takes at the
// left and its help from `column` on (two spaces past an option wider than
// that); a heading after an empty line.
template <class Options, size_t N>
std::string option_help(const OptionRow<Options> (&table)[N], size_t column) {
    std::string text;
    for (const OptionRow<Options>& row : table) {
        if (row.name.empty()) {
            text.append("\n").append(row.help).append("\n");
            continue;
        }
        std::string left = "  ";
        left.append(row.name);
        if (row.takes_value()) left.append(" ").append(row.value);
        left.append(left.size() + 2 <= column ? column - left.size() : 2, ' ');
        text += left;
        for (size_t at = 0, line = 0; at <= row.help.size(); ++line) {
            const size_t end = std::min(row.help.find('\n', at), row.help.size());
            if (line > 0) text.append(column, ' ');
            text.append(row.help.substr(at, end - at)).append("\n");
            at = end + 1;
        }
    }
    return text;
}

}  // namespace korvan::options
