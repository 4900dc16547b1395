// Writes the sample Macintosh volume from its readable description
// (samples/volume.txt): folders, files in Mac Roman with CR line ends or as
// bytes, and their AppleDouble files.
#include "sample_volume.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "appledouble.h"
#include "codepages.h"

namespace korvan::peer {

namespace fs = std::filesystem;

namespace {

// Builds a folder tree by walking a line-based description once. write_sample_volume loads every
// line into a Reader, and its loop, make_file and the body readers all move that one cursor, so
// each must consume exactly its own lines before its caller goes on. A file's body is read and
// checked before anything is written for it, so a faulty body leaves no file behind, while entries
// handled earlier stay on disk. Faults in the description surface as DescriptionError and end the
// run.
struct Reader {
    std::vector<std::string> lines;
    size_t at = 0;
    std::string where() const { return "line " + std::to_string(at); }
    [[noreturn]] void fail(const std::string& what) const { throw DescriptionError(where() + ": " + what); }
};

// A path below the volume's root; the description may not reach outside it.
fs::path below(const fs::path& root, const std::string& rel, const Reader& r) {
    const fs::path p(rel);
    // An absolute path must be refused before the join below, since operator/ drops the root when
    // its right side is absolute.
    if (rel.empty() || p.is_absolute()) r.fail("\"" + rel + "\" is not a path below the root");
    // Compares whole path components, so "a..b" passes while "a/../b" is refused even though it
    // would stay inside the root.
    for (const auto& part : p)
        if (part == "..") r.fail("\"" + rel + "\" leaves the volume");
    return root / p;
}

// A four-character code, bare or in double quotes (for codes with spaces).
FourCC parse_code(const std::string& word, const Reader& r) {
    std::string code = word;
    // The size test keeps a lone quote from counting as both opening and closing. Quotes go before
    // the length check: a quoted word of six characters gives a four-character code, a quoted one
    // of four fails.
    if (code.size() >= 2 && code.front() == '"' && code.back() == '"') code = code.substr(1, code.size() - 2);
    if (code.size() != 4) r.fail("\"" + word + "\" is not a four-character code");
    return {code[0], code[1], code[2], code[3]};
}

// Splits on spaces, keeping a double-quoted word (spaces and all) together.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        size_t end;
        if (line[i] == '"') {
            // The quotes stay in the word, for parse_code to strip. A quote that is never closed
            // takes the rest of the line.
            end = line.find('"', i + 1);
            end = end == std::string::npos ? line.size() : end + 1;
        } else {
            end = line.find(' ', i);
            if (end == std::string::npos) end = line.size();
        }
        out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

// Reads from the line after "text" up to "@end", which must stand alone on its line. CR goes
// between lines, not after the last: "a", "b" gives "a\rb", and a final CR needs an empty line
// before "@end".
std::string text_body(Reader& r) {
    std::string mac;
    bool first = true;
    while (r.at < r.lines.size()) {
        const std::string line = r.lines[r.at++];
        if (line == "@end") return mac;
        if (!first) mac.push_back('\r');
        first = false;
        auto chars = utf8_decode(line);
        if (!chars) r.fail("the text is not UTF-8");
        for (char32_t c : *chars) {
            auto b = encode_char(CodePage::MacRoman, c);
            if (!b) r.fail("a character of the text has no Mac Roman form");
            mac.push_back(static_cast<char>(*b));
        }
    }
    r.fail("the text has no @end line");
}

std::string hex_body(Reader& r) {
    std::string bytes;
    while (r.at < r.lines.size()) {
        const std::string line = r.lines[r.at++];
        if (line == "@end") return bytes;
        for (const std::string& w : words(line)) {
            // Checking both digits first keeps out forms stoi would accept, such as "+5". The
            // casts matter because isxdigit is undefined for negative char values.
            if (w.size() != 2 || !std::isxdigit(static_cast<unsigned char>(w[0])) ||
                !std::isxdigit(static_cast<unsigned char>(w[1])))
                r.fail("\"" + w + "\" is not a hex byte");
            bytes.push_back(static_cast<char>(std::stoi(w, nullptr, 16)));
        }
    }
    r.fail("the bytes have no @end line");
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    // Binary mode keeps the CRs and raw bytes as they are on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw DescriptionError("cannot write " + path.string());
}

// One "file" entry: optional "codes", then exactly one body ("text", "hex" or "bytes N").
void make_file(Reader& r, const fs::path& root, const std::string& rel) {
    std::optional<FinderCodes> codes;
    while (r.at < r.lines.size()) {
        const auto w = words(r.lines[r.at++]);
        if (w.empty()) continue;
        if (w[0] == "codes") {
            if (w.size() != 3) r.fail("codes takes a type and a creator");
            // A second codes line replaces the first. Codes must precede the body, because the
            // entry ends with its body.
            codes = FinderCodes{parse_code(w[1], r), parse_code(w[2], r)};
            continue;
        }
        std::string contents;
        if (w[0] == "text") {
            contents = text_body(r);
        } else if (w[0] == "hex") {
            contents = hex_body(r);
        } else if (w[0] == "bytes" && w.size() == 2) {
            // At most eight digits, so stoul cannot overflow and the count stays below
            // 100,000,000.
            if (w[1].empty() || w[1].size() > 8 || w[1].find_first_not_of("0123456789") != std::string::npos)
                r.fail("\"" + w[1] + "\" is not a byte count");
            const unsigned long n = std::stoul(w[1]);
            // The filler counts up and wraps at 256: "bytes 300" gives 00 to FF, then 00 to 2B.
            for (unsigned long i = 0; i < n; ++i) contents.push_back(static_cast<char>(i & 0xFF));
        } else {
            r.fail("expected codes, text, hex or bytes");
        }
        // Parent folders are not made here, so a folder line must come before the files inside it.
        const fs::path path = below(root, rel, r);
        write_bytes(path, contents);
        if (codes) {
            const fs::path ad = path.parent_path() / appledouble_name(path.filename().string());
            if (!write_appledouble_file(ad.string(), *codes))
                throw DescriptionError("cannot write " + ad.string() + ": " + std::strerror(errno));
        }
        return;
    }
    r.fail("the file has no contents");
}

}  // namespace

void write_sample_volume(const std::string& description, const std::string& root_folder) {
    const fs::path root(root_folder);
    std::ifstream in(description);
    if (!in) throw DescriptionError("cannot read " + description);
    Reader r;
    for (std::string line; std::getline(in, line);) r.lines.push_back(line);
    fs::create_directories(root);
    while (r.at < r.lines.size()) {
        const std::string line = r.lines[r.at++];
        // Blank lines and # lines are skipped only between entries; inside a text body they are
        // contents.
        if (line.empty() || line[0] == '#') continue;
        if (line.starts_with("folder ")) {
            fs::create_directories(below(root, line.substr(7), r));
        } else if (line.starts_with("file ")) {
            make_file(r, root, line.substr(5));
        } else {
            r.fail("expected folder or file");
        }
    }
}

}  // namespace korvan::peer
