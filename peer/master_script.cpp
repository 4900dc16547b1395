// Reading and checking the master role's scripts.
#include "master_script.h"

#include <charconv>
#include <optional>

#include "platform/format.h"
#include "platform/text.h"

namespace korvan::peer {

namespace {

// One row a command. parse_script checks each command line against it and script_op_name reads it
// back for the log, so a new command needs an enumerator, a row here and a case in MasterRun::run.
struct OpRow {
    std::string_view word;
    ScriptOp op;
    size_t min_args, max_args;
    bool answered;  // the host answers it, so "expect error" may precede it
};

// "expect" has no row, because parse_script handles it before the lookup.
constexpr OpRow kOps[] = {
    {"sync", ScriptOp::Sync, 0, 0, false},
    {"identify", ScriptOp::Identify, 0, 1, true},
    {"parameters", ScriptOp::Parameters, 0, 0, true},
    {"path", ScriptOp::Path, 0, 0, true},
    {"contents", ScriptOp::Contents, 0, 0, true},
    {"drive", ScriptOp::Drive, 0, 0, true},
    {"enter", ScriptOp::Enter, 1, 1, true},
    {"fetch", ScriptOp::Fetch, 1, 2, true},
    {"send", ScriptOp::Send, 1, 2, true},
    {"quit", ScriptOp::Quit, 0, 0, false},
};

// Counted in bytes, after a closing carriage return is taken off: 1024 pass, 1025 fail.
constexpr size_t kMaxLineChars = 1024;

[[noreturn]] void fail(int line, const std::string& what) {
    throw ScriptError(strprintf("line %d: %s", line, what.c_str()));
}

// Splits a line at blanks and tabs; `line` serves the error texts. Quotes let a word hold blanks
// or be empty, and a backslash is an escape inside them only: the line "a b" c\d gives two words,
// a b and c\d.
std::vector<std::string> words(std::string_view text, int line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::string w;
        if (text[i] != '"') {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
                if (text[i] == '"') fail(line, "a quote inside a word");
                w += text[i++];
            }
            out.push_back(std::move(w));
            continue;
        }
        ++i;
        for (;;) {
            if (i >= text.size()) fail(line, "a quoted word is not closed");
            const char c = text[i++];
            if (c == '"') break;
            if (c != '\\') {
                w += c;
                continue;
            }
            if (i >= text.size()) fail(line, "a quoted word ends in \\");
            const char e = text[i++];
            if (e == '"' || e == '\\') {
                w += e;
            } else if (e == 'x') {
                // hex_byte looks at the two digits from i on without moving i, hence the step of 2
                // below. "\x41" gives the letter A.
                const int byte = hex_byte(text, i);
                if (byte < 0) fail(line, "\\x needs two hexadecimal digits");
                w += static_cast<char>(byte);
                i += 2;
            } else {
                fail(line, strprintf("unknown escape \\%c", e));
            }
        }
        // Both "a""b" and "a"b are refused rather than joined or split.
        if (i < text.size() && text[i] != ' ' && text[i] != '\t') fail(line, "a quoted word runs into the next");
        out.push_back(std::move(w));
    }
    return out;
}

// The whole word must be the number: "12x" stops short of its end, and "-5" falls below 1. 0 is
// refused too, since in pending_error and expect_error it stands for no expectation.
std::optional<int> error_number(std::string_view s) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || v < 1 || v > 65535) return std::nullopt;
    return v;
}

}  // namespace

std::string_view script_op_name(ScriptOp op) {
    for (const OpRow& r : kOps)
        if (r.op == op) return r.word;
    return "?";
}

std::vector<ScriptCommand> parse_script(std::string_view text) {
    std::vector<ScriptCommand> out;
    int line = 0;
    int pending_error = 0;
    int pending_line = 0;
    size_t start = 0;
    // With <= the empty rest after a final newline is still visited: "sync\n" has a second, empty
    // line, where the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++line;
        // Lets a script with CR LF line ends parse like one with plain newlines.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (raw.size() > kMaxLineChars) fail(line, strprintf("longer than %zu characters", kMaxLineChars));
        // A comment is free text: it is never split into words, so quotes
        // and backslashes in it mean nothing.
        const size_t first = raw.find_first_not_of(" \t");
        const bool comment = first != std::string_view::npos && raw[first] == '#';
        if (!comment && raw.find('\0') != std::string_view::npos) fail(line, "holds a NUL character");
        std::vector<std::string> w = comment ? std::vector<std::string>{} : words(raw, line);
        if (w.empty()) {
            if (end == text.size()) break;
            continue;
        }
        if (w[0] == "expect") {
            if (w.size() != 3 || w[1] != "error") fail(line, "expected \"expect error N\"");
            const auto n = error_number(w[2]);
            if (!n) fail(line, "the error number must be 1-65535");
            if (pending_error) fail(line, "two expectations in a row");
            // Held until the next command takes it, so blank lines and comments may stand between
            // the two. It then applies to that command alone.
            pending_error = *n;
            pending_line = line;
            continue;
        }
        const OpRow* row = nullptr;
        for (const OpRow& r : kOps)
            if (r.word == w[0]) row = &r;
        if (!row) fail(line, "unknown command \"" + w[0] + "\"");
        const size_t n = w.size() - 1;
        if (n < row->min_args || n > row->max_args)
            fail(line, strprintf("%s takes %s", w[0].c_str(),
                                 row->min_args == row->max_args
                                     ? strprintf("%zu argument%s", row->min_args, row->min_args == 1 ? "" : "s").c_str()
                                     : strprintf("%zu or %zu arguments", row->min_args, row->max_args).c_str()));
        // MasterRun does not look at the expectation in sync and quit, so one set before them
        // would pass unchecked.
        if (pending_error && !row->answered) fail(line, w[0] + " gets no answer that could be an error");
        // A quoted empty word counts as an argument, so the check of the number of arguments lets
        // "" through and it has to be caught here.
        if (row->op == ScriptOp::Enter && w[1].empty()) fail(line, "enter needs an id or a name");
        if ((row->op == ScriptOp::Fetch || row->op == ScriptOp::Send) && w[1].empty())
            fail(line, w[0] + " needs a name");
        ScriptCommand c;
        c.line = line;
        c.op = row->op;
        c.args.assign(w.begin() + 1, w.end());
        c.expect_error = pending_error;
        pending_error = 0;
        out.push_back(std::move(c));
        if (end == text.size()) break;
    }
    // Names the line of the expectation itself, since the last line read may be a blank one or a
    // comment further down.
    if (pending_error) fail(pending_line, "\"expect error\" is not followed by a command");
    return out;
}

}  // namespace korvan::peer
