// Translation of documents between formats, as the peer performs it for the
// master's get, put and translate requests: the choice of a method for a
// pair of formats, progress reports that may ask to stop, and the converter
// families (plain text, RTF, SYLK and DIF to delimited tables).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "codepages.h"

namespace korvan::peer {

// The format ids this peer translates; the numbers are those every request
// carries.
namespace format_id {
constexpr uint16_t kSylkPc = 5;
constexpr uint16_t kSylk = 7;
constexpr uint16_t kDif = 9;
constexpr uint16_t kText = 41;
constexpr uint16_t kTabText = 74;
constexpr uint16_t kTabValues = 75;
constexpr uint16_t kCsv = 76;
constexpr uint16_t kPrint = 93;
constexpr uint16_t kRtf = 112;
}  // namespace format_id

// The translation class of a format, from the format table: formats of one
// class carry the same data. An id the table does not hold is a class of
// its own.
uint16_t format_class(uint16_t id);
// "Text (41)" for a format this peer knows, "format 27" for another.
std::string format_label(uint16_t id);

// Which machine a file lives on decides its character set and line ends:
// code page 437 and CR LF on the PC, Mac Roman and CR on the Macintosh.
enum class Side { Pc, Mac };
CodePage code_page_of(Side side);

constexpr uint16_t kPcKindText = 1;  // the PC-side file is plain text

struct TranslateRequest {
    uint16_t source_format = 0;
    uint16_t target_format = 0;
    uint16_t pc_kind = 0;
    Side source_side = Side::Mac;
    Side target_side = Side::Pc;
};

enum class Method {
    Copy,        // same class, bytes unchanged
    RecodeText,  // same class, plain text moving between the machines
    TextToRtf,
    RtfToText,
    SylkToTable,
    DifToTable,
};

// How the peer carries out the request, or nothing when it cannot.
std::optional<Method> method_for(const TranslateRequest& request);

// "This peer cannot translate Text (41) into CSV (76)".
std::string refusal_text(uint16_t source_format, uint16_t target_format);

class TranslateError : public std::runtime_error {
public:
    enum class Reason {
        Unsupported,  // no method for the pair
        Malformed,    // the input is not a document of its format
        TooLarge,     // the result would pass the size bound
        Stopped,      // the progress callback asked to stop
    };
    TranslateError(Reason reason, const std::string& text) : std::runtime_error(text), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

struct Progress {
    uint64_t done_bytes;  // input bytes worked through
    uint64_t total_bytes;
};
// Returns false to ask that the translation stop.
using ProgressFn = std::function<bool(const Progress&)>;
constexpr uint64_t kProgressStepBytes = 16384;

// Translates the input. Progress is reported when the work starts, after
// every `step_bytes` of input and when it ends. Throws TranslateError.
std::string translate(const TranslateRequest& request, std::string_view input, const ProgressFn& progress = {},
                      uint64_t step_bytes = kProgressStepBytes);

// Reports progress for the converters at most once a step, and turns a
// request to stop into TranslateError.
class ProgressTicker {
public:
    ProgressTicker(const ProgressFn& progress, uint64_t total_bytes, uint64_t step_bytes);
    void tick(uint64_t done_bytes) {
        if (progress_ && done_bytes >= next_) report(done_bytes);
    }
    void report(uint64_t done_bytes);

private:
    const ProgressFn& progress_;
    uint64_t total_;
    uint64_t step_;
    uint64_t next_ = 0;
};

// Plain text of one machine as characters with "\n" line ends (CR LF, CR and
// LF all end a line; a DOS end-of-file mark at the end of a PC file is
// dropped), and back. The ticker, when given, hears of the bytes read.
std::u32string read_text(std::string_view bytes, Side side, ProgressTicker* ticker = nullptr);
std::string write_text(std::u32string_view text, Side side);

// The text of an RTF document: paragraphs and line breaks become line ends,
// cells tabs, rows line ends; fonts, colours, styles, document information,
// pictures and other destinations are left out. Characters in \'hh escapes
// and 8-bit bytes are read in the character set the document declares.
std::u32string read_rtf(std::string_view rtf, ProgressTicker& ticker);
// An RTF document holding the text, in the character set of the side.
std::string write_rtf(std::u32string_view text, Side side);

constexpr uint32_t kMaxSheetColumns = 16384;
constexpr uint32_t kMaxSheetRows = 1048576;
// The bound on a delimited table's characters, separators included.
constexpr uint64_t kMaxTableChars = 16u << 20;

// A cell's value as written; `text` when it is a string, not a number, a
// logical or an error value.
struct SheetCell {
    std::u32string value;
    bool text = false;
};

// A spreadsheet's cells, by row and column (both from 1).
struct Sheet {
    uint32_t rows = 0;
    uint32_t columns = 0;
    std::map<std::pair<uint32_t, uint32_t>, SheetCell> cells;
    void set(uint32_t row, uint32_t column, SheetCell cell);
};

// Readers of the two spreadsheet interchange formats, from text as
// read_text gives it.
Sheet read_sylk(std::u32string_view text);
Sheet read_dif(std::u32string_view text);

enum class TableStyle {
    // commas; fields with a comma, quote or line end quoted, and text that a
    // spreadsheet would read as a number
    Csv,
    TabValues,  // tabs; quoted as Csv, with tabs in place of commas
    TabText,    // tabs; no quoting, tabs and line ends inside a field become spaces
};
// The sheet as lines of delimited fields, every row padded to the widest.
std::u32string write_table(const Sheet& sheet, TableStyle style);

}  // namespace korvan::peer
