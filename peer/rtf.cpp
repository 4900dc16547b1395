// Reading the text out of RTF documents, and writing text as RTF.
#include "translate.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/format.h"
#include "platform/text.h"

namespace korvan::peer {
namespace {

// Deeper nesting than any word processor writes; past it the input is taken
// for damaged rather than held in memory without bound.
constexpr size_t kMaxGroupDepth = 4096;
constexpr size_t kMaxControlWordChars = 32;
constexpr size_t kMaxParameterDigits = 10;

// Destinations whose contents are not part of the document's text.
constexpr std::string_view kSkippedDestinations[] = {
    "fonttbl",
    "colortbl",
    "stylesheet",
    "info",
    "pict",
    "object",
    "header",
    "headerl",
    "headerr",
    "headerf",
    "footer",
    "footerl",
    "footerr",
    "footerf",
    "footnote",
    "fldinst",
    "filetbl",
    "listtable",
    "listoverridetable",
    "revtbl",
    "rsidtbl",
    "xmlnstbl",
    "generator",
    "themedata",
    "colorschememapping",
    "datastore",
    "latentstyles",
    "pgdsctbl",
    "bkmkstart",
    "bkmkend",
    "private",
    "nonshppict",
    "shpinst",
};

struct WordChar {
    std::string_view word;
    char32_t c;
};

// Control words that stand for one character.
constexpr WordChar kCharacterWords[] = {
    {"par", U'\n'},     {"line", U'\n'},    {"sect", U'\n'},       {"page", U'\n'},
    {"tab", U'\t'},     {"cell", U'\t'},    {"emdash", 0x2014},    {"endash", 0x2013},
    {"lquote", 0x2018}, {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
    {"bullet", 0x2022}, {"emspace", U' '},  {"enspace", U' '},     {"qmspace", U' '},
};

struct CharsetWord {
    std::string_view word;
    CodePage page;
};

// "pca" (code page 850) is read as code page 437, which agrees with it on
// the accented letters most text uses.
constexpr CharsetWord kCharsetWords[] = {
    {"ansi", CodePage::Windows1252},
    {"mac", CodePage::MacRoman},
    {"pc", CodePage::Pc437},
    {"pca", CodePage::Pc437},
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class RtfReader {
public:
    RtfReader(std::string_view in, ProgressTicker& ticker) : in_(in), ticker_(ticker) {}

    std::u32string run() {
        size_t start = 0;
        while (start < in_.size() &&
               (in_[start] == ' ' || in_[start] == '\r' || in_[start] == '\n' || in_[start] == '\t'))
            ++start;
        if (in_.substr(start, 5) != "{\\rtf")
            throw TranslateError(TranslateError::Reason::Malformed,
                                 "not an RTF document: it does not begin with {\\rtf");
        pos_ = start;
        while (pos_ < in_.size() && !done_) {
            ticker_.tick(pos_);
            step();
        }
        flush_surrogate();
        return std::move(out_);
    }

private:
    struct Group {
        bool skip = false;
        int uc = 1;  // characters of fallback after each \u
    };

    void step() {
        const char c = in_[pos_++];
        switch (c) {
        case '{':
            if (groups_.size() >= kMaxGroupDepth)
                throw TranslateError(TranslateError::Reason::Malformed,
                                     strprintf("RTF groups nested deeper than %zu", kMaxGroupDepth));
            groups_.push_back(groups_.empty() ? Group{} : groups_.back());
            fallback_left_ = 0;
            break;
        case '}':
            fallback_left_ = 0;
            if (!groups_.empty()) groups_.pop_back();
            // The document ends with its outermost group; what follows is not part of it.
            if (groups_.empty()) done_ = true;
            break;
        case '\\': control(); break;
        case '\r':
        case '\n': break;  // line ends in RTF source are not text
        default:
            if (c == '\t' || static_cast<uint8_t>(c) >= 0x20) text(decode_byte(page_, static_cast<uint8_t>(c)));
            break;
        }
    }

    Group& group() {
        if (groups_.empty()) groups_.push_back(Group{});
        return groups_.back();
    }

    // A character of the document, unless it is a \u fallback or inside a
    // skipped destination.
    void text(char32_t c) {
        if (fallback_left_ > 0) {
            --fallback_left_;
            return;
        }
        if (group().skip) return;
        flush_surrogate();
        out_.push_back(c);
    }

    void flush_surrogate() {
        if (high_surrogate_) out_.push_back(kNoCharacter);
        high_surrogate_ = 0;
    }

    void unicode(long value) {
        if (value < 0) value += 65536;
        const char32_t c = value >= 0 && value <= 0x10FFFF ? static_cast<char32_t>(value) : kNoCharacter;
        if (group().skip) return;
        if (c >= 0xD800 && c <= 0xDBFF) {
            flush_surrogate();
            high_surrogate_ = c;
            return;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            if (!high_surrogate_) {
                out_.push_back(kNoCharacter);
                return;
            }
            out_.push_back(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (c - 0xDC00));
            high_surrogate_ = 0;
            return;
        }
        flush_surrogate();
        out_.push_back(c);
    }

    void control() {
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (is_letter(c)) {
            control_word();
            return;
        }
        ++pos_;
        if (c == '\'') {
            const int byte = hex_byte(in_, pos_);
            if (byte < 0) return;  // a broken escape stands for nothing
            pos_ += 2;
            text(decode_byte(page_, static_cast<uint8_t>(byte)));
            return;
        }
        if (fallback_left_ > 0) {
            --fallback_left_;
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}': text(static_cast<char32_t>(c)); break;
        case '~': text(0x00A0); break;
        case '_': text(U'-'); break;
        case '\r':
        case '\n': text(U'\n'); break;
        case '*': group().skip = true; break;  // a destination this reader need not know
        default: break;                        // optional hyphens, index marks
        }
    }

    void control_word() {
        const size_t start = pos_;
        while (pos_ < in_.size() && is_letter(in_[pos_])) ++pos_;
        // A word longer than any RTF defines is read whole and means nothing.
        const std::string_view word =
            pos_ - start <= kMaxControlWordChars ? in_.substr(start, pos_ - start) : std::string_view("?");
        bool has_param = false;
        bool negative = false;
        long param = 0;
        if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && is_digit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        const size_t digits = pos_;
        while (pos_ < in_.size() && is_digit(in_[pos_])) {
            if (pos_ - digits < kMaxParameterDigits) param = param * 10 + (in_[pos_] - '0');
            ++pos_;
        }
        has_param = pos_ > digits;
        if (negative) param = -param;
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;

        if (word == "bin") {
            // Raw bytes follow; they are never text.
            const auto n = static_cast<size_t>(has_param && param > 0 ? param : 0);
            pos_ += std::min(n, in_.size() - pos_);
            return;
        }
        if (fallback_left_ > 0) {
            --fallback_left_;
            return;
        }
        if (word == "u" && has_param) {
            unicode(param);
            fallback_left_ = group().uc;
            return;
        }
        if (word == "uc" && has_param) {
            group().uc = static_cast<int>(std::clamp<long>(param, 0, 255));
            return;
        }
        if (word == "row") {
            if (!group().skip) {
                if (!out_.empty() && out_.back() == U'\t') out_.pop_back();
                text(U'\n');
            }
            return;
        }
        if (word == "ansicpg" && has_param) {
            if (param == 1252) page_ = CodePage::Windows1252;
            if (param == 437 || param == 850) page_ = CodePage::Pc437;
            if (param == 10000) page_ = CodePage::MacRoman;
            return;
        }
        for (const auto& w : kCharsetWords)
            if (w.word == word) {
                page_ = w.page;
                return;
            }
        for (const auto& d : kSkippedDestinations)
            if (d == word) {
                group().skip = true;
                return;
            }
        for (const auto& w : kCharacterWords)
            if (w.word == word) {
                text(w.c);
                return;
            }
    }

    std::string_view in_;
    ProgressTicker& ticker_;
    size_t pos_ = 0;
    bool done_ = false;
    std::vector<Group> groups_;
    CodePage page_ = CodePage::Windows1252;
    int fallback_left_ = 0;
    char32_t high_surrogate_ = 0;
    std::u32string out_;
};

}  // namespace

std::u32string read_rtf(std::string_view rtf, ProgressTicker& ticker) { return RtfReader(rtf, ticker).run(); }

std::string write_rtf(std::u32string_view text, Side side) {
    const CodePage page = code_page_of(side);
    const std::string_view line_end = side == Side::Pc ? "\r\n" : "\r";
    std::string out = side == Side::Pc ? "{\\rtf1\\pc" : "{\\rtf1\\mac";
    out += "\\deff0{\\fonttbl{\\f0\\fmodern Courier;}}";
    out += line_end;
    out += "\\f0\\fs24 ";
    std::string bytes;
    for (char32_t c : text) {
        switch (c) {
        case U'\\': out += "\\\\"; continue;
        case U'{': out += "\\{"; continue;
        case U'}': out += "\\}"; continue;
        case U'\t': out += "\\tab "; continue;
        case U'\n':
            // The space ends the word: a reader that takes the CR for text
            // would otherwise read "\par" and the next line's first word as
            // one word.
            out += "\\par ";
            out += line_end;
            continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) continue;  // control characters have no place in RTF text
        bytes.clear();
        append_encoded(page, c, bytes);
        for (char b : bytes) {
            const auto u = static_cast<uint8_t>(b);
            if (u < 0x80) out.push_back(b);
            else out += strprintf("\\'%02x", unsigned(u));
        }
    }
    out += "}";
    out += line_end;
    return out;
}

}  // namespace korvan::peer
