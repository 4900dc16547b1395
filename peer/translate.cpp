// Choosing how a request is translated, and running the converters with
// progress reports.
#include "translate.h"

#include <algorithm>

#include "platform/format.h"
#include "xfer/formats.h"

namespace korvan::peer {
namespace {

// The formats this peer translates (the others it copies within their
// class at most); messages name them by the format table's short names.
constexpr uint16_t kTranslatedFormats[] = {
    format_id::kSylkPc,    format_id::kSylk, format_id::kDif,   format_id::kText, format_id::kTabText,
    format_id::kTabValues, format_id::kCsv,  format_id::kPrint, format_id::kRtf,
};

constexpr uint16_t kSelfTranslatingClass = 1;

bool translated(uint16_t id) { return std::ranges::find(kTranslatedFormats, id) != std::end(kTranslatedFormats); }

// Expects a class as format_class returns it, not a raw format id, though both are compared
// against the same constants.
bool is_table_class(uint16_t klass) {
    return klass == format_id::kTabText || klass == format_id::kTabValues || klass == format_id::kCsv;
}

// The default is reached only for kTabText, because method_for lets no target past is_table_class
// other than the three delimited classes.
TableStyle style_for(uint16_t target_class) {
    switch (target_class) {
    case format_id::kCsv: return TableStyle::Csv;
    case format_id::kTabValues: return TableStyle::TabValues;
    default: return TableStyle::TabText;
    }
}

}  // namespace

// The namespace prefix matters: a bare format_class(id) here would name this very function and
// recurse without end. Two equal ids that the table lacks still compare as one class.
uint16_t format_class(uint16_t id) { return format_row(id) == kNullFormatRow ? id : korvan::format_class(id); }

std::string format_label(uint16_t id) {
    // The precision argument bounds the read to the name's length, so the name need not end in a
    // NUL.
    if (const auto name = format_short_name(id); name && translated(id))
        return strprintf("%.*s (%u)", int(name->size()), name->data(), unsigned(id));
    return strprintf("format %u", unsigned(id));
}

CodePage code_page_of(Side side) { return side == Side::Pc ? CodePage::Pc437 : CodePage::MacRoman; }

std::optional<Method> method_for(const TranslateRequest& request) {
    const uint16_t from = format_class(request.source_format);
    const uint16_t to = format_class(request.target_format);
    // Zero has to be refused before the classes are compared, since 0 to 0 would otherwise count
    // as a pair within one class.
    if (request.source_format == 0 || request.target_format == 0) return std::nullopt;
    // Class 1 (the Lotus-style worksheets) translates into itself: its
    // formats differ in their bytes, so a copy would be wrong.
    if (from == to && from == kSelfTranslatingClass) return std::nullopt;
    // Text that stays on one side keeps its character set and line ends, so even a plain text file
    // is then copied byte for byte.
    if (from == to)
        return request.pc_kind == kPcKindText && request.source_side != request.target_side ? Method::RecodeText
                                                                                            : Method::Copy;
    // From here the classes differ, and the sheet conversions run one way: class 7 to class 76
    // gives SylkToTable, while 76 to 7 falls through to nothing.
    if (from == format_id::kText && to == format_id::kRtf) return Method::TextToRtf;
    if (from == format_id::kRtf && to == format_id::kText) return Method::RtfToText;
    if (from == format_id::kSylk && is_table_class(to)) return Method::SylkToTable;
    if (from == format_id::kDif && is_table_class(to)) return Method::DifToTable;
    return std::nullopt;
}

std::string refusal_text(uint16_t source_format, uint16_t target_format) {
    return "This peer cannot translate " + format_label(source_format) + " into " + format_label(target_format);
}

// The callback is held by reference and must outlive the ticker. A step of 0 is raised to 1 so
// that next_ moves past each reported position.
ProgressTicker::ProgressTicker(const ProgressFn& progress, uint64_t total_bytes, uint64_t step_bytes)
    : progress_(progress), total_(total_bytes), step_(std::max<uint64_t>(step_bytes, 1)) {}

// Reports whether or not a step has passed. The next threshold counts from the position reported,
// not from multiples of the step: with a step of 16384, a report at 20000 sets it to 36384.
void ProgressTicker::report(uint64_t done_bytes) {
    if (!progress_) return;
    done_bytes = std::min(done_bytes, total_);
    if (!progress_(Progress{done_bytes, total_}))
        throw TranslateError(TranslateError::Reason::Stopped, "translation stopped");
    next_ = done_bytes + step_;
}

std::string translate(const TranslateRequest& request, std::string_view input, const ProgressFn& progress,
                      uint64_t step_bytes) {
    const auto method = method_for(request);
    if (!method)
        throw TranslateError(TranslateError::Reason::Unsupported,
                             refusal_text(request.source_format, request.target_format));
    ProgressTicker ticker(progress, input.size(), step_bytes);
    // Lets the caller stop before any work, and moves the threshold on so that the copy loop's
    // tick at 0 does not report a second time.
    ticker.report(0);
    std::string out;
    switch (*method) {
    case Method::Copy: {
        // Copied in steps so that a long copy can be stopped like any other.
        const uint64_t chunk = std::max<uint64_t>(step_bytes, 1);
        out.reserve(input.size());
        // For 40000 bytes and a step of 16384 the ticks at 16384 and 32768 report, and substr
        // shortens the last piece to 7232 bytes.
        for (uint64_t at = 0; at < input.size(); at += chunk) {
            ticker.tick(at);
            out.append(input.substr(at, chunk));
        }
        break;
    }
    case Method::RecodeText:
        out = write_text(read_text(input, request.source_side, &ticker), request.target_side);
        break;
    case Method::TextToRtf: out = write_rtf(read_text(input, request.source_side, &ticker), request.target_side); break;
    // The source side is not passed on, because an RTF document declares its own character set.
    case Method::RtfToText: out = write_text(read_rtf(input, ticker), request.target_side); break;
    case Method::SylkToTable:
    case Method::DifToTable: {
        const std::u32string text = read_text(input, request.source_side, &ticker);
        // Only the decoding above hears the ticker; once it is done, a stop can take effect no
        // earlier than the final report.
        const Sheet sheet = *method == Method::SylkToTable ? read_sylk(text) : read_dif(text);
        out = write_text(write_table(sheet, style_for(format_class(request.target_format))), request.target_side);
        break;
    }
    }
    // A callback that returns false even here makes this throw, and the finished result is
    // discarded.
    ticker.report(input.size());
    return out;
}

}  // namespace korvan::peer
