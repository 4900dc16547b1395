// Spreadsheet interchange files (SYLK and DIF) read into cell values, and
// cell values written as comma- or tab-delimited text.
#include "translate.h"

#include <vector>

#include "platform/format.h"

namespace korvan::peer {
namespace {

std::vector<std::u32string_view> split_lines(std::u32string_view text) {
    std::vector<std::u32string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(U'\n', start);
        if (end == std::u32string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::u32string_view trim(std::u32string_view s) {
    while (!s.empty() && (s.front() == U' ' || s.front() == U'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == U' ' || s.back() == U'\t')) s.remove_suffix(1);
    return s;
}

[[noreturn]] void malformed(const char* format_name, size_t line, const std::string& what) {
    throw TranslateError(TranslateError::Reason::Malformed,
                         strprintf("%s line %zu: %s", format_name, line, what.c_str()));
}

// A decimal number from 1 to `max`, or nothing.
std::optional<uint32_t> position(std::u32string_view digits, uint32_t max) {
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    uint64_t v = 0;
    for (char32_t c : digits) {
        if (c < U'0' || c > U'9') return std::nullopt;
        v = v * 10 + (c - U'0');
    }
    if (v < 1 || v > max) return std::nullopt;
    return static_cast<uint32_t>(v);
}

std::string narrow(std::u32string_view s) { return utf8_encode(s); }

// A SYLK record's fields: ";" separates them and ";;" stands for a ";" inside one.
std::vector<std::u32string> sylk_fields(std::u32string_view record) {
    std::vector<std::u32string> fields(1);
    for (size_t i = 0; i < record.size(); ++i) {
        if (record[i] != U';') {
            fields.back().push_back(record[i]);
        } else if (i + 1 < record.size() && record[i + 1] == U';') {
            fields.back().push_back(U';');
            ++i;
        } else {
            fields.emplace_back();
        }
    }
    return fields;
}

// A SYLK K value: a quoted string is text and loses its quotes, anything
// else (numbers, TRUE, FALSE, error values) is kept as written.
SheetCell sylk_value(std::u32string_view v) {
    const bool text = !v.empty() && v.front() == U'"';
    if (text) {
        v.remove_prefix(1);
        if (!v.empty() && v.back() == U'"') v.remove_suffix(1);
    }
    return {std::u32string(v), text};
}

// A DIF string line: quoted, with "" for a quote inside, or bare.
std::u32string dif_string(std::u32string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != U'"' || line.back() != U'"') return std::u32string(line);
    std::u32string out;
    line = line.substr(1, line.size() - 2);
    for (size_t i = 0; i < line.size(); ++i) {
        out.push_back(line[i]);
        if (line[i] == U'"' && i + 1 < line.size() && line[i + 1] == U'"') ++i;
    }
    return out;
}

struct DifPair {
    long type;
    std::u32string value;
};

std::optional<DifPair> dif_pair(std::u32string_view line) {
    line = trim(line);
    const size_t comma = line.find(U',');
    if (comma == std::u32string_view::npos) return std::nullopt;
    std::u32string_view type = trim(line.substr(0, comma));
    bool negative = false;
    if (!type.empty() && type.front() == U'-') {
        negative = true;
        type.remove_prefix(1);
    }
    if (type.empty() || type.size() > 4) return std::nullopt;
    long t = 0;
    for (char32_t c : type) {
        if (c < U'0' || c > U'9') return std::nullopt;
        t = t * 10 + (c - U'0');
    }
    return DifPair{negative ? -t : t, std::u32string(trim(line.substr(comma + 1)))};
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Whether a spreadsheet reading the field would take it for a number: the
// spaces around it do not count; then a sign, digits (plain, or grouped in
// threes by commas) with at most one decimal point and at least one digit,
// an exponent (e or E, a sign, digits) and a percent sign, each but the
// digits optional: "007", "-3", " 12", "1.", ".5", "1e5", "1,000", "50%".
// Dates, times and currency amounts are left out: what reads as one depends
// on the reader's country settings.
bool looks_like_number(std::u32string_view s) {
    s = trim(s);
    size_t i = 0;
    if (i < s.size() && (s[i] == U'+' || s[i] == U'-')) ++i;
    size_t digits = 0;
    size_t run = 0;  // digits since the last group comma
    bool grouped = false;
    for (; i < s.size(); ++i) {
        if (is_digit(s[i])) {
            ++digits;
            ++run;
        } else if (s[i] == U',' && run > 0 && run <= 3 && (!grouped || run == 3) && i + 1 < s.size() &&
                   is_digit(s[i + 1])) {
            grouped = true;
            run = 0;
        } else {
            break;
        }
    }
    if (grouped && run != 3) return false;
    if (i < s.size() && s[i] == U'.') {
        for (++i; i < s.size() && is_digit(s[i]); ++i) ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == U'e' || s[i] == U'E')) {
        ++i;
        if (i < s.size() && (s[i] == U'+' || s[i] == U'-')) ++i;
        const size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i == start) return false;
    }
    if (i < s.size() && s[i] == U'%') ++i;
    return i == s.size();
}

// A text cell that looks like a number is quoted as well, so that a reader
// which takes quoted fields for text keeps it as written ("007" stays "007").
bool needs_quotes(const SheetCell& cell, char32_t separator) {
    for (char32_t c : cell.value)
        if (c == separator || c == U'"' || c == U'\n' || c == U'\r') return true;
    return cell.text && looks_like_number(cell.value);
}

}  // namespace

void Sheet::set(uint32_t row, uint32_t column, SheetCell cell) {
    rows = std::max(rows, row);
    columns = std::max(columns, column);
    cells[{row, column}] = std::move(cell);
}

Sheet read_sylk(std::u32string_view text) {
    const auto lines = split_lines(text);
    Sheet sheet;
    uint32_t x = 1, y = 1;  // the current cell, which records without X or Y keep
    bool seen_id = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].empty()) continue;
        const auto fields = sylk_fields(lines[n]);
        const std::u32string& type = fields[0];
        if (!seen_id) {
            if (type != U"ID") malformed("SYLK", n + 1, "not a SYLK file: it does not begin with an ID record");
            seen_id = true;
            continue;
        }
        if (type == U"E") break;
        // Only cells (C) and formats (F) place anything; a format's X and Y
        // move the current cell, its formatting is of no use in text.
        if (type != U"C" && type != U"F") continue;
        std::optional<SheetCell> value;
        for (size_t i = 1; i < fields.size(); ++i) {
            const std::u32string_view f = fields[i];
            if (f.empty()) continue;
            const std::u32string_view rest = f.substr(1);
            if (f[0] == U'X') {
                auto v = position(rest, kMaxSheetColumns);
                if (!v) malformed("SYLK", n + 1, "column \"" + narrow(rest) + "\" is not a column number");
                x = *v;
            } else if (f[0] == U'Y') {
                auto v = position(rest, kMaxSheetRows);
                if (!v) malformed("SYLK", n + 1, "row \"" + narrow(rest) + "\" is not a row number");
                y = *v;
            } else if (f[0] == U'K' && type == U"C") {
                value = sylk_value(rest);
            }
        }
        if (value) sheet.set(y, x, std::move(*value));
    }
    if (!seen_id) malformed("SYLK", 1, "the file is empty");
    return sheet;
}

Sheet read_dif(std::u32string_view text) {
    const auto lines = split_lines(text);
    size_t n = 0;
    // The header: sections of a topic line, a "number,number" line and a
    // string line, TABLE first and DATA last.
    bool first = true;
    for (;;) {
        if (n >= lines.size()) malformed("DIF", n, "the header has no DATA section");
        const std::u32string_view topic = trim(lines[n]);
        if (first && topic != U"TABLE") malformed("DIF", n + 1, "not a DIF file: it does not begin with TABLE");
        first = false;
        if (n + 2 >= lines.size()) malformed("DIF", n + 1, "the header ends inside a section");
        if (!dif_pair(lines[n + 1])) malformed("DIF", n + 2, "expected two numbers after the topic");
        n += 3;
        if (topic == U"DATA") break;
    }
    Sheet sheet;
    uint32_t row = 0, column = 0;
    while (n < lines.size()) {
        auto pair = dif_pair(lines[n]);
        if (!pair) {
            if (trim(lines[n]).empty() && n + 1 == lines.size()) break;
            malformed("DIF", n + 1, "expected a value's type and number");
        }
        const std::u32string_view second = n + 1 < lines.size() ? lines[n + 1] : std::u32string_view{};
        n += 2;
        if (pair->type == -1) {
            const std::u32string_view mark = trim(second);
            if (mark == U"EOD") break;
            if (mark != U"BOT") malformed("DIF", n, "expected BOT or EOD");
            if (++row > kMaxSheetRows) throw TranslateError(TranslateError::Reason::TooLarge, "DIF: too many rows");
            column = 0;
            continue;
        }
        if (pair->type != 0 && pair->type != 1)
            malformed("DIF", n - 1, strprintf("unknown value type %ld", pair->type));
        if (row == 0) row = 1;  // values before the first BOT: taken as the first row
        if (++column > kMaxSheetColumns)
            throw TranslateError(TranslateError::Reason::TooLarge, "DIF: too many columns");
        SheetCell cell;
        if (pair->type == 1) {
            cell = {dif_string(second), true};
        } else {
            const std::u32string_view indicator = trim(second);
            if (indicator == U"V") cell.value = pair->value;
            else if (indicator == U"NA") cell.value = U"#N/A";
            else if (indicator == U"ERROR") cell.value = U"#ERROR";
            else cell.value = std::u32string(indicator);  // TRUE, FALSE
        }
        sheet.set(row, column, std::move(cell));
    }
    return sheet;
}

std::u32string write_table(const Sheet& sheet, TableStyle style) {
    uint64_t size = uint64_t(sheet.rows) * (uint64_t(sheet.columns) + 1);
    for (const auto& [at, cell] : sheet.cells) size += cell.value.size() + 2;
    if (size > kMaxTableChars)
        throw TranslateError(TranslateError::Reason::TooLarge,
                             strprintf("the table of %u rows and %u columns is too large", unsigned(sheet.rows),
                                       unsigned(sheet.columns)));
    const char32_t separator = style == TableStyle::Csv ? U',' : U'\t';
    std::u32string out;
    out.reserve(static_cast<size_t>(size));
    auto cell = sheet.cells.begin();
    for (uint32_t r = 1; r <= sheet.rows; ++r) {
        for (uint32_t c = 1; c <= sheet.columns; ++c) {
            if (c > 1) out.push_back(separator);
            if (cell == sheet.cells.end() || cell->first != std::make_pair(r, c)) continue;
            const SheetCell& at = cell->second;
            const std::u32string& v = at.value;
            ++cell;
            if (style == TableStyle::TabText) {
                for (char32_t ch : v) out.push_back(ch == U'\t' || ch == U'\n' || ch == U'\r' ? U' ' : ch);
            } else if (needs_quotes(at, separator)) {
                out.push_back(U'"');
                for (char32_t ch : v) {
                    if (ch == U'"') out.push_back(U'"');
                    out.push_back(ch);
                }
                out.push_back(U'"');
            } else {
                out += v;
            }
        }
        out.push_back(U'\n');
    }
    return out;
}

}  // namespace korvan::peer
