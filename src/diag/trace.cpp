// The trace file: text records and the byte dump of the line, written in
// DOS text form (CR LF line ends) and handed to the kernel at every commit,
// so that what was committed survives a crash of the program.
#include "diag/trace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <ctime>
#include <string>

#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/text.h"

namespace korvan {

namespace {

// A record is formatted in a buffer of this many bytes and cut to fit it.
constexpr size_t kRecordBytes = 256;
constexpr size_t kLineRecordBytes = 512;  // Log and Status records
constexpr size_t kLineChars = 72;         // of a log or status line
constexpr size_t kStrLineWidth = 80;      // a longer Str record wraps its text

// Bytes shown by name in the dump (after the "." / space swap).
struct ByteName {
    uint8_t code;
    const char* name;
};
constexpr ByteName kByteNames[] = {
    {0x08, "Bs"}, {0x09, "Ht"}, {0x0A, "Lf"}, {0x0D, "Cr"}, {0x1B, "Esc"}, {0x20, "Pd"}, {0x9B, "Csi"},
};

constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCsi = 0x9B;
constexpr int kNoDirection = 5;
constexpr int kEscColumn = 70;   // ESC and CSI never start beyond it
constexpr int kDumpColumn = 80;  // no byte starts beyond it

// Text not yet handed to the kernel is kept here; at level 0 and 1 it is
// written when it grows past this size.
constexpr size_t kPendingBytes = 4096;

// The trace of the run, with the user's switch, and the source of the date
// and time that the trace and the log stamp.
struct TraceState {
    uint16_t on = 0;      // the trace file is open
    uint16_t wanted = 0;  // the user's switch
    UniqueFd fd;
    uint16_t fileCounter = 0;
    std::string path;  // absolute, so that a change of directory cannot move the trace
    int commitLevel = 1;
    bool recordWritten = true;
    int lastDirection = kNoDirection;
    bool pendingBreak = false;
    int column = 0;
    std::string pending;
    // The bound of trace_bound: bytes it still takes, and what it left out.
    bool bounded = false;
    size_t boundLeft = 0;
    uint64_t leftOut = 0;
    bool suspended = false;  // everything is left out, without the note of a bound
    // Replaced by a test, so that stamped files can be compared exactly.
    std::function<DiagTime()> clock;

    // As at the start of a run; the clock a test installed stays the test's.
    void reset() {
        std::function<DiagTime()> kept = std::move(clock);
        *this = TraceState{};
        clock = std::move(kept);
    }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
TraceState trace;

// A text ends at its first NUL, as it would in a C buffer.
std::string_view asText(std::string_view s) {
    size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

std::string cut(std::string s, size_t bufferBytes) {
    if (s.size() > bufferBytes - 1) s.resize(bufferBytes - 1);
    return s;
}

// Trace write errors are not reported: the trace must never disturb the
// program it watches.
void flushPending() {
    if (trace.fd) write_fully(trace.fd.get(), trace.pending);
    trace.pending.clear();
}

// Every line end is stored as CR LF.
void append(std::string_view text) {
    for (char c : text) {
        if (c == '\n') trace.pending += '\r';
        trace.pending += c;
    }
    if (trace.pending.size() >= kPendingBytes) flushPending();
}

// Under a bound, a text that no longer fits is left out; the first one
// left out is replaced by a note saying so.
bool withinBound(std::string_view text) {
    if (!trace.bounded) return true;
    if (trace.leftOut == 0 && text.size() <= trace.boundLeft) {
        trace.boundLeft -= text.size();
        return true;
    }
    if (trace.leftOut == 0 && !trace.suspended) append("\nNote:<Trace bound reached: what follows is left out>\n");
    trace.leftOut += text.size();
    return false;
}

void put(std::string_view text) {
    if (withinBound(text)) append(text);
}

void closeFile() {
    flushPending();
    trace.fd.reset();
    trace.on = 0;
}

// One text record: written unchanged, it ends the current dump line.
void writeText(std::string_view text, bool isNote) {
    put(text);
    trace.recordWritten = true;
    if (trace.commitLevel >= 2 || (isNote && trace.commitLevel == 1)) trace_commit();
}

void writeRecord(const std::string& text, size_t bufferBytes, bool isNote = false) {
    if (!trace.on) return;
    writeText(cut(text, bufferBytes), isNote);
}

std::string formShown(uint8_t byte) {
    if (byte == '.') {
        byte = ' ';
    } else if (byte == ' ') {
        byte = '.';
    }
    if (byte >= 0x21 && byte <= 0x7E) return std::string(1, static_cast<char>(byte));
    for (const ByteName& n : kByteNames) {
        if (n.code == byte) return strprintf("<%s>", n.name);
    }
    return strprintf("<%02x>", byte);
}

// The shown forms are worked out once: the dump runs for every byte on the
// line.
const std::string& shownByte(uint8_t byte) {
    static const std::array<std::string, 256> shown = [] {
        std::array<std::string, 256> forms;
        for (int b = 0; b < 256; ++b) forms[static_cast<size_t>(b)] = formShown(static_cast<uint8_t>(b));
        return forms;
    }();
    return shown[byte];
}

}  // namespace

int diag_create_private(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
    // The mode a replaced file had is kept by open(): it is set here.
    if (!fd || ::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) return -1;
    return fd.release();
}

std::string diag_date_text(const DiagTime& t) { return strprintf("%02d/%02d/%02d", t.month, t.day, t.year % 100); }

std::string diag_time_text(const DiagTime& t) { return strprintf("%02d:%02d:%02d", t.hour, t.minute, t.second); }

void diag_set_clock(std::function<DiagTime()> clock) { trace.clock = std::move(clock); }

DiagTime diag_now() {
    if (trace.clock) return trace.clock();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void trace_open() {
    if (trace.on) return;
    DiagTime now = diag_now();
    std::string name = strprintf("Trace.%d", trace.fileCounter);
    ++trace.fileCounter;
    if (trace.fileCounter == 1) name = "Trace";
    trace.path = absolute_path(name);
    trace.fd.reset(diag_create_private(trace.path));
    if (!trace.fd) return;
    trace.on = 1;
    writeText(strprintf("Varnex Trace %s %s\n\n", diag_date_text(now).c_str(), diag_time_text(now).c_str()), false);
}

void trace_close() {
    if (!trace.on) return;
    DiagTime now = diag_now();
    writeText(strprintf("\nTrace Closed At %s\n", diag_time_text(now).c_str()), false);
    closeFile();
}

void trace_set_commit_level(int level) { trace.commitLevel = (level >= 0 && level <= 3) ? level : 1; }

void trace_commit() {
    if (!trace.on) return;
    flushPending();
    trace.fd.reset();
    trace.fd.reset(::open(trace.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    // A trace that cannot be reopened stops rather than write into nothing.
    if (!trace.fd) trace.on = 0;
}

void trace_note(std::string_view text) {
    if (!trace.on) return;
    writeRecord("\nNote:<" + visible_text(asText(text)) + ">\n", kRecordBytes, true);
}

void trace_log(std::string_view text) {
    if (!trace.on) return;
    // A log line keeps its own line ends; nothing else of it is a control.
    std::string_view line = asText(text).substr(0, kLineChars);
    const size_t body = line.find_last_not_of('\n') + 1;  // 0 when all of it is line ends
    writeRecord("\nLog:" + visible_text(line.substr(0, body)) + std::string(line.substr(body)), kLineRecordBytes);
}

void trace_status(std::string_view text) {
    if (!trace.on) return;
    writeRecord("\nStatus:" + visible_text(asText(text).substr(0, kLineChars)), kLineRecordBytes);
}

void trace_int(std::string_view label, int value) {
    if (!trace.on) return;
    writeRecord(strprintf("\nInt:<%s = %d>\n", std::string(asText(label)).c_str(), static_cast<int16_t>(value)),
                kRecordBytes);
}

void trace_str(std::string_view label, std::string_view text) {
    if (!trace.on) return;
    const std::string body = visible_text(asText(text));
    std::string head =
        cut(strprintf("\nStr:<%s(%d):", std::string(asText(label)).c_str(), static_cast<int>(body.size())),
            kRecordBytes);
    std::string tail = head.size() + body.size() > kStrLineWidth ? "\n   :" : "";
    tail = cut(tail + std::string(body) + ">\n", kRecordBytes);
    put(head);
    put(tail);
    trace.recordWritten = true;
    if (trace.commitLevel >= 2) trace_commit();
}

void trace_longjump(std::string_view module, int position, int code) {
    if (!trace.on) return;
    writeRecord(strprintf("\nLongJump:<longjmp from '%s', line: %d, error = %d>\n", std::string(asText(module)).c_str(),
                          position, code),
                kRecordBytes);
}

void trace_setjump(std::string_view module, int position, int value) {
    if (!trace.on) return;
    writeRecord(strprintf("\nSetJump:<Return to setjmp in '%s', line: %d, value = %d>\n",
                          std::string(asText(module)).c_str(), position, value),
                kRecordBytes);
}

void trace_byte(uint8_t byte, int direction) {
    if (!trace.on) return;
    if (direction != trace.lastDirection || trace.recordWritten) {
        trace.lastDirection = direction;
        put(direction == kReceived ? "\nI:" : "\nO:");
        trace.pendingBreak = false;
        trace.column = 2;
        trace.recordWritten = false;
    }
    bool lineEnd = byte == kLf || byte == kCr;
    bool breakHere = (trace.pendingBreak && !lineEnd) ||
                     ((byte == kEsc || byte == kCsi) && trace.column > kEscColumn) || trace.column > kDumpColumn;
    if (breakHere) {
        put("\n :");
        trace.pendingBreak = false;
        trace.column = 2;
        if (trace.commitLevel >= 2) trace_commit();
        if (!trace.on) return;
    }
    if (lineEnd) trace.pendingBreak = true;
    const std::string& shown = shownByte(byte);
    put(shown);
    trace.column += static_cast<int>(shown.size());
    if (trace.commitLevel == 3) trace_commit();
}

void trace_reset_run() {
    closeFile();
    trace.reset();
}

uint16_t trace_is_on() { return trace.on; }

uint16_t trace_wanted() { return trace.wanted; }

void set_trace_wanted(uint16_t wanted) { trace.wanted = wanted; }

void trace_bound(size_t bytes) {
    trace_unbounded();
    trace.bounded = true;
    trace.boundLeft = bytes;
}

void trace_suspend(std::string_view why) {
    if (trace.suspended) return;
    trace_unbounded();
    if (trace.on) writeText("\nNote:<" + visible_text(why) + ">\n", true);
    trace.bounded = true;
    trace.suspended = true;
    trace.boundLeft = 0;
}

bool trace_suspended() { return trace.suspended; }

void trace_unbounded() {
    const uint64_t leftOut = trace.leftOut;
    trace.suspended = false;
    trace.bounded = false;
    trace.boundLeft = 0;
    trace.leftOut = 0;
    if (leftOut != 0 && trace.on)
        writeText(strprintf("\nNote:<%llu bytes were left out of the trace>\n",
                            static_cast<unsigned long long>(leftOut)),
                  true);
}

}  // namespace korvan
