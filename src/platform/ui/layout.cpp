// Parsing the dialog and menu blocks of the resource file, and the layouts
// the program defines at run time. The syntax is described in
// docs/design/toolkit.md.
#include "platform/ui/layout.h"

#include <cctype>
#include <charconv>
#include <map>

#include "platform/format.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/state.h"

namespace korvan::ui {

namespace {

// Reads the line-based text of dialogs and menus into layouts, and finds a layout by its id. Each
// line is split into tokens, and the parsers check these and stop at the first error, reporting it
// with its line number. Text defined at run time and blocks of the resource file reach the same
// two parsers, the first through split_block, the second through block_header and block_body.
// Definitions are kept as text in the shared toolkit state, and find_layout prefers them to the
// resource file, parsing afresh on each call.
struct Token {
    std::string text;
    bool quoted = false;
};

// What separates words: the blank-line filters trim the same set, so a line
// they keep always holds a token.
constexpr char kSpaces[] = " \t\n\v\f\r";

// A fixed set, unlike std::isspace, does not change with the locale and takes bytes above 127 as
// they come.
bool is_space(char c) { return std::string_view(kSpaces).find(c) != std::string_view::npos; }

// A line with its leading and trailing spaces removed; empty when it holds
// nothing or only a comment.
std::string significant(std::string_view line) {
    size_t first = line.find_first_not_of(kSpaces);
    // A '#' makes a comment only as the first character that is not a space; further along it is
    // part of a token.
    if (first == std::string_view::npos || line[first] == '#') return {};
    size_t last = line.find_last_not_of(kSpaces);
    return std::string(line.substr(first, last - first + 1));
}

// Splits a line into words and "quoted texts" (\" and \\ escaped inside).
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& error) {
    // Tokens are added to `out` without clearing it, so a caller that reuses the vector empties it
    // first.
    size_t i = 0;
    while (i < line.size()) {
        if (is_space(line[i])) {
            ++i;
            continue;
        }
        Token t;
        // A quote opens a text only at the start of a token; inside a word it is an ordinary
        // character. The `quoted` mark keeps an empty text as a token and lets a text such as
        // "default" be told from the option of that name.
        if (line[i] == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // The character after a backslash is taken as it is, whatever it is, so \n gives
                // the letter n. This also keeps an escaped quote from closing the text.
                if (c == '\\' && i < line.size()) c = line[i++];
                t.text += c;
            }
            if (!closed) {
                error = "unterminated quoted text";
                return false;
            }
        } else {
            while (i < line.size() && !is_space(line[i])) t.text += line[i++];
        }
        out.push_back(std::move(t));
    }
    return true;
}

// The whole word must be a number in the range of int: "12x" and "+5" fail, "-5" passes. `out` may
// be changed even when the answer is false, since "12x" stores 12 before the rest is refused, so
// use it only after true.
bool to_int(const Token& t, int& out) {
    if (t.quoted || t.text.empty()) return false;
    auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), out);
    return ec == std::errc() && p == t.text.data() + t.text.size();
}

// A column, row, width or height: a number on the 80x25 screen, so that the
// sums of the fit checks cannot overflow.
bool in_screen(int v, int limit) { return v >= 0 && v <= limit; }

std::string at_line(int line, const std::string& what) { return strprintf("line %d: %s", line, what.c_str()); }

constexpr std::pair<std::string_view, ControlKind> kKinds[] = {
    {"text", ControlKind::Text},   {"button", ControlKind::Button}, {"edit", ControlKind::Edit},
    {"check", ControlKind::Check}, {"radio", ControlKind::Radio},   {"list", ControlKind::List},
};

// "KIND ID COL ROW WIDTH [HEIGHT] ["TEXT"] [OPTION...]"
bool parse_control(const std::vector<Token>& t, ControlDef& c, std::string& error) {
    // The first token is read without a check, so the line must hold at least one; parse_dialog
    // skips empty lines for this reason.
    bool known = false;
    for (auto [name, kind] : kKinds)
        if (!t[0].quoted && t[0].text == name) {
            c.kind = kind;
            known = true;
        }
    if (!known) {
        error = "unknown control kind \"" + t[0].text + "\"";
        return false;
    }
    // The count is tested first, which keeps the later indexes in range.
    if (t.size() < 5 || !to_int(t[1], c.id) || !to_int(t[2], c.col) || !to_int(t[3], c.row) || !to_int(t[4], c.width)) {
        error = "expected: " + t[0].text + " ID COL ROW WIDTH";
        return false;
    }
    size_t i = 5;
    // Height and text may each be left out, and are told apart by form: a number, then a quoted
    // token. In `list 5 1 1 40 10 "Names" keys` the 10 is the height; without it the default of
    // ControlDef stands.
    if (i < t.size() && to_int(t[i], c.height)) ++i;
    if (i < t.size() && t[i].quoted) c.text = t[i++].text;
    // Options may come in any order. A quoted token here is a second text, or one that follows an
    // option, and is refused.
    for (; i < t.size(); ++i) {
        const std::string& w = t[i].text;
        if (t[i].quoted) {
            error = "a control has one text";
            return false;
        }
        if (w == "default") c.is_default = true;
        else if (w == "disabled") c.disabled = true;
        else if (w == "masked") c.masked = true;
        else if (w == "multi") c.multi = true;
        else if (w == "checked") c.checked = true;
        else if (w == "keys" || w == "marks") {
            if (c.kind != ControlKind::List) {
                error = w + " is an option of lists";
                return false;
            }
            (w == "keys" ? c.keys : c.marks) = true;
        } else if (w == "notify") {
            if (c.kind != ControlKind::Edit) {
                error = "notify is an option of edit fields";
                return false;
            }
            c.notify = true;
        } else if (w == "max") {
            // The next token is tested for before it is read, and skipped afterwards, so that the
            // number is not taken for an option.
            if (i + 1 >= t.size() || !to_int(t[i + 1], c.max_length) || c.max_length < 0 || c.max_length > 255) {
                error = "max takes a length of 0 to 255";
                return false;
            }
            ++i;
        } else {
            error = "unknown option \"" + w + "\"";
            return false;
        }
    }
    // Id 0 passes here; parse_dialog then allows it for text controls alone.
    if (c.id < 0 || c.id > 32767) {
        error = "control id out of range";
        return false;
    }
    // Bounding each value first keeps the sums in parse_dialog small: column plus width is at most
    // 160.
    if (c.width < 1 || c.height < 1 || !in_screen(c.col, kScreenCols) || !in_screen(c.row, kScreenRows) ||
        !in_screen(c.width, kScreenCols) || !in_screen(c.height, kScreenRows)) {
        error = "bad control position or size";
        return false;
    }
    return true;
}

// A reference into the toolkit state, so define_dialog stores through it and find_dialog_layout
// sees the result.
std::map<int, std::string>& defined_dialogs() { return ui().defined.dialogs; }
std::map<int, std::string>& defined_menus() { return ui().defined.menus; }

// Splits a block's text into its header and numbered body lines, stopping
// at "end".
bool split_block(std::string_view text, NumberedLine& header, std::vector<NumberedLine>& body) {
    int number = 0;
    bool have_header = false;
    size_t pos = 0;
    // The comparison includes the end so that a last line without a newline is still read; going
    // one past the end then stops the loop.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        // Blank and comment lines are counted too, so an error names the line as it stands in the
        // caller's text, starting at 1.
        ++number;
        line = significant(line);
        if (line.empty()) continue;
        if (!have_header) {
            header = {number, line};
            have_header = true;
        } else if (line == "end") {
            // What follows "end" is ignored, and a text without it simply runs to its last line.
            break;
        } else {
            body.emplace_back(number, line);
        }
    }
    // False when the text held only blank lines and comments; `header` is then untouched.
    return have_header;
}

// The resource reader keeps what follows a block's id; the parsers read the
// whole header line.
NumberedLine block_header(const ResourceBlock& b) {
    // Puts keyword and id back in front, so that a resource block has the same form as the first
    // line of a run-time text. The line number is the block's own.
    return {b.line, strprintf("%s %d %s", b.keyword.c_str(), b.id, b.header.c_str())};
}

// Drops blank lines and comments, but the others keep the numbers they came with, so errors still
// point to the right place.
std::vector<NumberedLine> block_body(const ResourceBlock& b) {
    std::vector<NumberedLine> out;
    for (const auto& l : b.body) {
        std::string text = significant(l.text);
        if (!text.empty()) out.emplace_back(l.line, std::move(text));
    }
    return out;
}

}  // namespace

// "&Back" gives "Back" and 'b', while "A && B" gives "A & B" and no letter. Only the first marked
// letter counts, though later markers are removed as well, and a single '&' at the very end is
// shown as it is.
std::pair<std::string, char> split_hot_letter(std::string_view text) {
    std::string shown;
    char hot = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            // The marked character was already stepped onto, so the line below adds it and not the
            // '&'. For a doubled one that is the second '&'.
            if (text[i] != '&' && !hot) hot = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        }
        shown += text[i];
    }
    return {shown, hot};
}

// Upper and lower case are alike. The answer 0 means an unknown name, which parse_menu turns into
// an error.
int parse_key_name(std::string_view name) {
    auto lower = [](std::string_view s) {
        std::string out;
        for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    std::string n = lower(name);
    // Gives the lower-case letter when the name is the prefix and exactly one letter, else 0;
    // "alt+f4" is therefore no key.
    auto letter_after = [&](std::string_view prefix) -> int {
        if (n.size() == prefix.size() + 1 && n.compare(0, prefix.size(), prefix) == 0 &&
            std::isalpha(static_cast<unsigned char>(n.back())))
            return n.back();
        return 0;
    };
    if (int c = letter_after("alt+")) return key_alt(static_cast<char>(c));
    // Control keys have the codes 1 to 26, so "Ctrl+S" gives 19, the same code KeyDecoder reports
    // for it.
    if (int c = letter_after("ctrl+")) return c - 'a' + 1;
    if (n.size() >= 2 && n[0] == 'f') {
        int f = 0;
        // The digits must fill the rest of the name: "f12" is a key, "f13" and "f1x" are not.
        auto [p, ec] = std::from_chars(n.data() + 1, n.data() + n.size(), f);
        if (ec == std::errc() && p == n.data() + n.size() && f >= 1 && f <= 12) return key_f(f);
    }
    return 0;
}

// The first error ends the parse with no value, so a caller never gets half a dialog.
Parsed<DialogLayout> parse_dialog(const NumberedLine& header, const std::vector<NumberedLine>& body) {
    Parsed<DialogLayout> out;
    std::vector<Token> t;
    std::string err;
    if (!tokenize(header.second, t, err)) return {std::nullopt, at_line(header.first, err)};
    DialogLayout d;
    int id = 0;
    // A '*' is stored as -1. A written negative number is refused, so below zero can only mean
    // '*', and the fit checks leave that direction out.
    auto position = [](const Token& tok, int& v) {
        if (!tok.quoted && tok.text == "*") {
            v = -1;
            return true;
        }
        return to_int(tok, v) && v >= 0;
    };
    if (t.size() < 6 || t[0].text != "dialog" || !to_int(t[1], id) || !position(t[2], d.col) ||
        !position(t[3], d.row) || !to_int(t[4], d.width) || !to_int(t[5], d.height))
        return {std::nullopt, at_line(header.first, "expected: dialog ID COL ROW WIDTH HEIGHT \"TITLE\"")};
    size_t next = 6;
    if (t.size() > next && t[next].quoted) d.title = t[next++].text;
    // The title may be missing, as it is known by its quotes. When both words are given, the last
    // one counts.
    for (; next < t.size(); ++next) {
        if (!t[next].quoted && t[next].text == "grow") d.growth = Growth::Both;
        else if (!t[next].quoted && t[next].text == "widen") d.growth = Growth::Width;
        else return {std::nullopt, at_line(header.first, "after the title: grow or widen")};
    }
    // Tested ahead of the sums below, which are reached only with values inside the screen and so
    // cannot overflow.
    const bool on_screen = d.col <= kScreenCols && d.row <= kScreenRows && in_screen(d.width, kScreenCols) &&
                           in_screen(d.height, kScreenRows);
    // Column 20 with width 60 ends at 80 and just fits; column 21 does not. The smallest size, 4
    // by 3, leaves an inside of 2 by 1 for controls.
    if (!on_screen || d.width < 4 || d.height < 3 || (d.col >= 0 && d.col + d.width > kScreenCols) ||
        (d.row >= 0 && d.row + d.height > kScreenRows))
        return {std::nullopt, at_line(header.first, "the dialog does not fit the 80x25 screen")};
    for (const auto& [number, line] : body) {
        t.clear();
        if (!tokenize(line, t, err)) return {std::nullopt, at_line(number, err)};
        if (t.empty()) continue;  // the caller's lines need not be trimmed
        ControlDef c;
        if (!parse_control(t, c, err)) return {std::nullopt, at_line(number, err)};
        // Two columns and two rows of the dialog are not available to controls. At width 44 the
        // limit is 42, so a control of width 40 may start at column 2 but not at 3.
        if (c.col + c.width > d.width - 2 || c.row + c.height > d.height - 2)
            return {std::nullopt, at_line(number, "the control does not fit inside the dialog")};
        // Ids must be unique so that a control can be addressed by its id. Id 0 is left out of
        // this, so several texts may share it.
        for (const auto& other : d.controls)
            if (c.id != 0 && other.id == c.id)
                return {std::nullopt, at_line(number, strprintf("control id %d used twice", c.id))};
        if (c.id == 0 && c.kind != ControlKind::Text)
            return {std::nullopt, at_line(number, "only text controls may have id 0")};
        d.controls.push_back(std::move(c));
    }
    out.value = std::move(d);
    return out;
}

// The tree has two levels: a "bar" line opens an entry, and the items and separators after it go
// under the latest one. That is why the order of lines matters and neither may come before the
// first bar. A body without lines gives an empty tree, not an error.
Parsed<MenuTree> parse_menu(const NumberedLine& header, const std::vector<NumberedLine>& body) {
    std::vector<Token> t;
    std::string err;
    int id = 0;
    if (!tokenize(header.second, t, err)) return {std::nullopt, at_line(header.first, err)};
    // Unlike a dialog's header, nothing may follow the id. The trailing space block_header leaves
    // when a block has no further header text does no harm, as tokenize skips it.
    if (t.size() != 2 || t[0].text != "menu" || !to_int(t[1], id))
        return {std::nullopt, at_line(header.first, "expected: menu ID")};
    MenuTree tree;
    for (const auto& [number, line] : body) {
        t.clear();
        if (!tokenize(line, t, err)) return {std::nullopt, at_line(number, err)};
        if (t.empty()) continue;
        const std::string& kw = t[0].text;
        // With anything behind it the word is no separator and ends in the error for a malformed
        // entry.
        if (kw == "separator" && t.size() == 1) {
            if (tree.empty()) return {std::nullopt, at_line(number, "separator before the first bar entry")};
            MenuItem sep;
            sep.separator = true;
            tree.back().items.push_back(sep);
            continue;
        }
        MenuItem item;
        // The count is tested before the tokens are read, and the text has to be quoted even when
        // it is one word.
        if ((kw != "bar" && kw != "item") || t.size() < 3 || !to_int(t[1], item.id) || !t[2].quoted)
            return {std::nullopt,
                    at_line(number, "expected: bar ID \"TEXT\" or item ID \"TEXT\" [key KEY] [disabled] [checked]")};
        item.text = t[2].text;
        for (size_t i = 3; i < t.size(); ++i) {
            const std::string& w = t[i].text;
            if (w == "disabled") item.enabled = false;
            else if (w == "checked") item.checked = true;
            else if (w == "key" && i + 1 < t.size()) {
                // Moves on to the key's name, so the message below quotes that name and not the
                // word "key".
                item.key = parse_key_name(t[++i].text);
                if (!item.key) return {std::nullopt, at_line(number, "unknown key \"" + t[i].text + "\"")};
            } else return {std::nullopt, at_line(number, "unknown option \"" + w + "\"")};
        }
        // Menu ids start at 1; 0 is refused here, unlike for text controls.
        if (item.id <= 0 || item.id > 32767) return {std::nullopt, at_line(number, "menu id out of range")};
        if (kw == "bar") {
            tree.push_back(std::move(item));
        } else {
            if (tree.empty()) return {std::nullopt, at_line(number, "item before the first bar entry")};
            tree.back().items.push_back(std::move(item));
        }
    }
    return {std::move(tree), ""};
}

Parsed<DialogLayout> parse_dialog_text(std::string_view text) {
    NumberedLine header;
    std::vector<NumberedLine> body;
    // No line is named here, since there is none that holds anything.
    if (!split_block(text, header, body)) return {std::nullopt, "empty dialog layout"};
    return parse_dialog(header, body);
}

Parsed<MenuTree> parse_menu_text(std::string_view text) {
    NumberedLine header;
    std::vector<NumberedLine> body;
    if (!split_block(text, header, body)) return {std::nullopt, "empty menu"};
    return parse_menu(header, body);
}

namespace {

// The layout the program defined for `id`, else the resource file's block
// `kind` `id`; nothing, with `error` saying why, when there is neither or it
// does not parse.
template <typename T>
std::optional<T> find_layout(const std::map<int, std::string>& defined, const char* kind, int id,
                             Parsed<T> (*parse_text)(std::string_view),
                             Parsed<T> (*parse_block)(const NumberedLine&, const std::vector<NumberedLine>&),
                             std::string& error) {
    // A definition made at run time hides the resource block of the same kind and id, so the
    // resource file is not asked at all.
    auto it = defined.find(id);
    if (it != defined.end()) {
        auto p = parse_text(it->second);
        // Copied on success as well, which clears an older message; define_dialog and define_menu
        // store only text that parsed.
        error = p.error;
        return p.value;
    }
    const ResourceBlock* block = resources().block(kind, id);
    if (!block) {
        error = strprintf("no %s %d in the resource file", kind, id);
        return std::nullopt;
    }
    auto p = parse_block(block_header(*block), block_body(*block));
    // The file is named because the line numbers are then its own. On success `error` is left as
    // it was on this path, so callers must go by the returned value and not by an empty message.
    if (!p.value) error = "KORVAN.frl " + p.error;
    return p.value;
}

}  // namespace

std::optional<DialogLayout> find_dialog_layout(int id, std::string& error) {
    return find_layout(defined_dialogs(), "dialog", id, parse_dialog_text, parse_dialog, error);
}

std::optional<MenuTree> find_menu(int id, std::string& error) {
    return find_layout(defined_menus(), "menu", id, parse_menu_text, parse_menu, error);
}

}  // namespace korvan::ui

namespace korvan {

// Parses the text only to check it and returns the error, empty when it was accepted. It is stored
// under the `id` passed in, whatever id its header gives. A text that does not parse leaves an
// earlier definition in place.
std::string define_dialog(int id, std::string_view layout) {
    auto p = ui::parse_dialog_text(layout);
    if (p.value) ui::defined_dialogs()[id] = std::string(layout);
    return p.error;
}

// Works as define_dialog does, but on the menus' own map, so a dialog and a menu may have the same
// id.
std::string define_menu(int id, std::string_view layout) {
    auto p = ui::parse_menu_text(layout);
    if (p.value) ui::defined_menus()[id] = std::string(layout);
    return p.error;
}

}  // namespace korvan
