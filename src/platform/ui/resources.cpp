// Reads the resource file: string resources and the blocks the toolkit
// parses later, with every malformed line reported by its number; and
// chooses between a KORVAN.frl beside the executable and the built-in copy.
#include "platform/ui/resources.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>

#include "platform/format.h"
#include "platform/text.h"
#include "platform/ui/state.h"
#include "platform/ui/toolkit.h"

#ifdef KORVAN_EMBED_FRL
// Turns resource text into numbered strings and keyword blocks, and decides whether that text
// comes from a file on disk or from bytes linked into the program. Loading runs from the
// executable's directory through reading the file to ResourceFile::parse, and the result lands in
// one shared record inside ui(), together with a ready flag and the problem text. Lookups go
// through resources(), which loads on first use, so callers need no explicit load beforehand. The
// help text bypasses that record and is fetched anew on each call.
extern const unsigned char korvan_frl[];
extern const unsigned long korvan_frl_size;
#endif
#ifdef KORVAN_EMBED_HLP
extern const unsigned char korvan_hlp[];
extern const unsigned long korvan_hlp_size;
#endif

namespace korvan {

namespace {

constexpr char kResourceName[] = "KORVAN.frl";
constexpr char kHelpName[] = "KORVAN.hlp";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool isWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9') || c == '_'; }

// The error of one line; thrown inside the parser only, caught in parse.
struct LineError {
    std::string what;
};

// Expands the escapes of a string resource's text.
std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // Steps onto the escape letter. The bounds check has to come before s[i] is read below, as
        // a backslash may be the last character.
        if (++i >= s.size()) throw LineError{"'\\' at the end of the text"};
        switch (s[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
            // Here i stands on the 'x', so the digits are at i + 1 and i + 2. Adding 2 leaves i on
            // the second digit and the loop's own ++i moves past it: in \x41b, the 'b' is the next
            // character read.
            const int byte = hex_byte(s, i + 1);
            if (byte < 0) throw LineError{"\\x needs two hexadecimal digits"};
            out += static_cast<char>(byte);
            i += 2;
            break;
        }
        default: throw LineError{strprintf("unknown escape '\\%c'", s[i])};
        }
    }
    return out;
}

// A quoted text keeps its leading and trailing spaces.
std::string stringText(std::string_view rest) {
    if (!rest.empty() && rest.front() == '"') {
        // The size test rejects a lone quote, which would otherwise count as both the opening and
        // the closing one. Quotes inside the text need no escape, since just the first and last
        // characters are examined.
        if (rest.size() < 2 || rest.back() != '"') throw LineError{"a quoted text must end with '\"'"};
        return unescape(rest.substr(1, rest.size() - 2));
    }
    return unescape(rest);
}

// Splits "WORD ID REST" at the start of a trimmed line.
struct Head {
    std::string_view word;
    std::string_view id;
    std::string_view rest;
};

// For "dialog 12  Main window" this gives "dialog", "12" and "Main window"; missing parts come out
// empty. The views point into the caller's line. The word also ends at a character that is neither
// blank nor a word character, which parse checks for afterwards.
Head splitHead(std::string_view s) {
    Head h;
    size_t i = 0;
    while (i < s.size() && isWordChar(s[i])) ++i;
    h.word = s.substr(0, i);
    while (i < s.size() && isBlank(s[i])) ++i;
    size_t idStart = i;
    while (i < s.size() && !isBlank(s[i])) ++i;
    h.id = s.substr(idStart, i - idStart);
    h.rest = trim(s.substr(i));
    return h;
}

int parseId(std::string_view keyword, std::string_view id) {
    if (id.empty()) throw LineError{strprintf("'%.*s' needs an id", static_cast<int>(keyword.size()), keyword.data())};
    long value = 0;
    for (char c : id) {
        if (c < '0' || c > '9') {
            throw LineError{strprintf("bad id '%.*s'", static_cast<int>(id.size()), id.data())};
        }
        // Accumulation stops once the value passes the limit, so it never exceeds 65535 * 10 + 9
        // and a long run of digits cannot overflow. The loop still goes on, so that a later
        // non-digit is reported as a bad id.
        if (value <= kMaxResourceId) value = value * 10 + (c - '0');
    }
    if (value > kMaxResourceId) {
        throw LineError{
            strprintf("id %.*s out of range (0-%ld)", static_cast<int>(id.size()), id.data(), kMaxResourceId)};
    }
    return static_cast<int>(value);
}

using Loaded = ui::LoadedResources;

Loaded& current() { return ui::ui().resources; }

std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string_view builtInResources() {
#ifdef KORVAN_EMBED_FRL
    return {reinterpret_cast<const char*>(korvan_frl), korvan_frl_size};
#else
    // An empty view parses without error into a file that holds nothing.
    return {};
#endif
}

}  // namespace

ResourceFile ResourceFile::parse(std::string_view text, std::string_view name, std::string& error) {
    ResourceFile file;
    error.clear();
    std::map<int, int> stringLines;  // id -> line, for duplicate reports
    std::optional<ResourceBlock> building;
    int lineNo = 0;
    try {
        while (!text.empty()) {
            size_t nl = text.find('\n');
            std::string_view raw = text.substr(0, nl);
            // Without a final newline the rest of the text is the last line; with one, no extra
            // empty line is counted.
            text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
            ++lineNo;
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            std::string_view line = trim(raw);
            // Tested before the open block, so lines starting with '#' are dropped from block
            // bodies too, though they still count in lineNo.
            if (!line.empty() && line.front() == '#') continue;
            if (building) {
                if (line == "end") {
                    auto key = std::make_pair(building->keyword, building->id);
                    // Cannot meet an existing key: the header line was checked for duplicates, and
                    // no other block can be added while this one is open.
                    file.blocks_.emplace(key, std::move(*building));
                    building.reset();
                } else {
                    // Stored untrimmed, so indentation and blank lines survive, with the file's
                    // line number for later messages.
                    building->body.push_back({lineNo, std::string(raw)});
                }
                continue;
            }
            if (line.empty()) continue;
            if (!isWordStart(line.front())) throw LineError{"expected a keyword such as 'string' or 'dialog'"};
            Head h = splitHead(line);
            // Catches a word that runs straight into another character, such as "dialog-5", which
            // splitHead would have split into "dialog" and "-5".
            if (h.word.size() < line.size() && !isBlank(line[h.word.size()])) {
                throw LineError{"expected a keyword such as 'string' or 'dialog'"};
            }
            if (h.word == "end") throw LineError{"'end' without an open block"};
            int id = parseId(h.word, h.id);
            if (h.word == "string") {
                auto [it, fresh] = stringLines.emplace(id, lineNo);
                if (!fresh) throw LineError{strprintf("string %d already defined on line %d", id, it->second)};
                file.strings_[id] = stringText(h.rest);
                continue;
            }
            // Blocks are keyed by keyword and id together, so two keywords may share a number, and
            // a string may have it as well.
            auto key = std::make_pair(std::string(h.word), id);
            auto found = file.blocks_.find(key);
            if (found != file.blocks_.end()) {
                throw LineError{
                    strprintf("%s %d already defined on line %d", key.first.c_str(), id, found->second.line)};
            }
            building = ResourceBlock{key.first, id, lineNo, std::string(h.rest), {}};
        }
        if (building) {
            // Points the message at the header of the unclosed block instead of the last line
            // read.
            lineNo = building->line;
            throw LineError{strprintf("%s %d has no 'end'", building->keyword.c_str(), building->id)};
        }
    } catch (const LineError& e) {
        error = strprintf("%.*s line %d: %s", static_cast<int>(name.size()), name.data(), lineNo, e.what.c_str());
        // Entries gathered before the error are discarded, so a caller never sees half a file.
        return ResourceFile{};
    }
    return file;
}

std::optional<std::string> ResourceFile::string(int id) const {
    auto it = strings_.find(id);
    if (it == strings_.end()) return std::nullopt;
    return it->second;
}

// The pointer leads into this object's map, so it must not be kept across a new load, which
// assigns over the shared file.
const ResourceBlock* ResourceFile::block(std::string_view keyword, int id) const {
    auto it = blocks_.find(std::make_pair(std::string(keyword), id));
    return it == blocks_.end() ? nullptr : &it->second;
}

std::vector<const ResourceBlock*> ResourceFile::blocks(std::string_view keyword) const {
    std::vector<const ResourceBlock*> out;
    for (const auto& [key, b] : blocks_) {
        if (key.first == keyword) out.push_back(&b);
    }
    return out;
}

std::string executable_dir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the length comes from its return value.
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

std::string resources_load_text(std::string_view text, std::string_view name) {
    std::string error;
    Loaded& l = current();
    l.file = ResourceFile::parse(text, name, error);
    // Set even when parsing failed, so resources() does not load again over the result or its
    // error.
    l.ready = true;
    l.problem = error;
    return error;
}

std::string resources_load_from(const std::string& override_dir) {
    std::string problem;
    if (!override_dir.empty()) {
        std::string path = override_dir + "/" + kResourceName;
        if (std::optional<std::string> text = readWhole(path)) {
            problem = resources_load_text(*text, path);
            // An empty or cut-off file would otherwise take the place of every text.
            const ResourceFile& f = current().file;
            if (problem.empty() && f.string_count() == 0 && f.block_count() == 0)
                problem = path + ": holds no resources";
            if (problem.empty()) return {};
        }
    }
    // Replaces whatever the rejected override left in the shared record, including its problem
    // text; that is why the joined message is written back below.
    std::string builtIn = resources_load_text(builtInResources(), kResourceName);
    if (!builtIn.empty()) problem += (problem.empty() ? "" : "\n") + builtIn;
    current().problem = problem;
    return problem;
}

std::string resources_load() { return resources_load_from(executable_dir()); }

const ResourceFile& resources() {
    Loaded& l = current();
    // Any earlier load counts, including a text given to resources_load_text, which therefore
    // stays in use.
    if (!l.ready) resources_load();
    return l.file;
}

std::string resources_problem() {
    resources();
    return current().problem;
}

std::optional<std::string> load_string(int id) {
    std::optional<std::string> text = resources().string(id);
    // Set on a missing string; a successful lookup leaves the previous value untouched.
    if (!text) xvterrno = 2;
    return text;
}

std::optional<std::string> help_file_text() {
    std::string dir = executable_dir();
    // With an empty directory the path would become one in the root directory.
    if (!dir.empty()) {
        // A help file that opens is taken even when empty, unlike a resource file, which must hold
        // something.
        if (std::optional<std::string> text = readWhole(dir + "/" + kHelpName)) return text;
    }
#ifdef KORVAN_EMBED_HLP
    return std::string(reinterpret_cast<const char*>(korvan_hlp), korvan_hlp_size);
#else
    return std::nullopt;
#endif
}

}  // namespace korvan
