// The log file KORVAN.LOG: created at the first entry of a run, entries
// stamped, indented and wrapped at 80 characters, every entry mirrored into
// the trace; a failure gives the log up for the rest of the run.
#include "diag/log.h"

#include <fcntl.h>

#include <string>

#include "diag/trace.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/text.h"
#include "platform/ui/cp437.h"
#include "platform/ui/toolkit.h"
#include "resources/strings.h"

namespace korvan {

namespace {

constexpr char kLogFileName[] = "KORVAN.LOG";
constexpr char kVersionText[] = "KORVAN " KORVAN_VERSION;
constexpr int kHeaderTitle = 518;
constexpr int kClosingLine = 519;
constexpr size_t kEntryChars = 240;  // an entry is cut to this before stamping
constexpr size_t kLineBytes = 300;   // a built line never exceeds this
constexpr size_t kLineChars = 80;    // line end counted
constexpr char kIndent[] = "         ";

// The log of the run.
struct LogState {
    bool open = false;
    bool failed = false;
    UniqueFd fd;
    std::string path;  // absolute, fixed at creation
    // A descriptor that takes a copy of every entry (a service's standard
    // error), or -1.
    int mirrorFd = -1;

    // As at the start of a run: an open log is closed without its closing line.
    void reset() { *this = LogState{}; }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
LogState logFile;

std::string_view asText(std::string_view s) {
    size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// Writes one piece with its line ends as CR LF; false when a write stored
// nothing. Entries go straight to the kernel, so a crash loses none of them.
bool writePiece(std::string_view piece) {
    std::string out;
    out.reserve(piece.size() + 4);
    for (char c : piece) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return write_fully(logFile.fd.get(), out);
}

// Breaks a line of more than 80 characters before the last space that
// keeps a piece within 80, or at 80 when there is none; the space opens the
// next piece.
bool writeWrapped(std::string_view line) {
    while (line.size() > kLineChars) {
        size_t end = kLineChars;
        for (size_t i = kLineChars; i >= 1; --i) {
            if (line[i] == ' ') {
                end = i;
                break;
            }
        }
        if (!writePiece(std::string(line.substr(0, end)) + "\n")) return false;
        line.remove_prefix(end);
    }
    return writePiece(line);
}

std::string buildLine(std::string_view entry, int kind) {
    std::string line;
    if (kind == kLogPlain) {
        line = std::string(entry) + "\n";
    } else if (kind == kLogTimed) {
        line = diag_time_text(diag_now()) + " " + std::string(entry) + "\n";
    } else {
        line = kIndent + std::string(entry) + "\n";
    }
    if (line.size() > kLineBytes - 1) line.resize(kLineBytes - 1);
    return line;
}

// Each entry on a line of its own, unwrapped and with a plain line end,
// whether or not the file could take it: a journal that reads standard
// error keeps what the log says even when the log is lost. A descriptor
// that fails once takes nothing more.
void mirror(std::string_view line) {
    if (logFile.mirrorFd < 0 || line.empty()) return;
    std::string text(line);
    if (text.back() != '\n') text += '\n';
    if (!write_fully(logFile.mirrorFd, text)) {
        logFile.mirrorFd = -1;
        trace_note("The copy of the log could not be written: it ends here");
    }
}

void giveUp(const std::string& message) {
    show_error(message);
    logFile.failed = true;
}

void closeFd() { logFile.fd.reset(); }

// Writes an entry as it stands, opening the log first when it is not open.
void writeEntry(std::string_view entry, int kind);

// The text in UTF-8: a byte above 0x7F that is not part of a UTF-8
// character already is a letter of `page`.
std::string asUtf8(std::string_view s, CodePage page) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80                 ? 1
                   : c >= 0xF0 && c <= 0xF4 ? 4
                   : c >= 0xE0 && c < 0xF0  ? 3
                   : c >= 0xC2 && c < 0xE0  ? 2
                                            : 0;
        for (size_t k = 1; n > 1 && k < n; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) n = 0;
        if (n == 0) {
            out += ui::utf8(ui::glyph_unicode(c, page));
            ++i;
            continue;
        }
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

// Cut to `max` bytes, never inside a character.
std::string cutToCharacters(std::string s, size_t max) {
    if (s.size() <= max) return s;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
    return s;
}

void log_open() {
    if (logFile.failed) return;
    DiagTime now = diag_now();
    logFile.path = absolute_path(kLogFileName);
    // The log names the callers' files and when host mode served them: it is
    // created as privately as the trace.
    logFile.fd.reset(diag_create_private(logFile.path));
    if (!logFile.fd) {
        giveUp(strprintf("Could not open Log File %s", kLogFileName));
        return;
    }
    logFile.open = true;
    log_write(get_string(kHeaderTitle) + " " + diag_date_text(now) + " " + diag_time_text(now), kLogPlain);
    // The version text carries its own line end; with the entry's, that
    // makes the empty line that ends the header.
    writeEntry(std::string(kVersionText) + "\n", kLogPlain);
    if (logFile.failed) return;
    closeFd();
    logFile.fd.reset(::open(logFile.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (!logFile.fd) {
        logFile.open = false;
        giveUp(strprintf("Could not open Log File %s", kLogFileName));
    }
}

}  // namespace

void log_write(std::string_view text, int kind, CodePage page) {
    // What the line sent (a caller's error text, a name) is part of many
    // entries: no control character of it reaches a terminal that shows the
    // log, nor can it start a line of its own.
    const std::string entry = cutToCharacters(visible_text(asUtf8(asText(text), page)), kEntryChars);
    if (logFile.failed) {
        mirror(buildLine(entry, kind));
        trace_log(text);
        return;
    }
    writeEntry(entry, kind);
}

namespace {

void writeEntry(std::string_view entry, int kind) {
    if (logFile.failed) {
        mirror(buildLine(entry, kind));
        trace_log(entry);
        return;
    }
    if (!logFile.open) {
        log_open();
        if (!logFile.open || logFile.failed) {
            mirror(buildLine(entry, kind));
            return;
        }
    }
    std::string line = buildLine(entry, kind);
    mirror(line);
    if (!writeWrapped(line)) {
        giveUp("Error while writing Log File");
        return;
    }
    trace_log(line);
}

}  // namespace

void log_close() {
    if (!logFile.open) {
        // The copy ends as the file would have.
        if (logFile.failed) mirror(get_string(kClosingLine));
        return;
    }
    log_write(get_string(kClosingLine), kLogPlain);
    closeFd();
    logFile.open = false;
}

void log_mirror(int fd) { logFile.mirrorFd = fd; }

void log_reset_run() { logFile.reset(); }

}  // namespace korvan
