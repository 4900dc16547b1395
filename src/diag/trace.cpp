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

namespace korvan {

uint16_t trace_on = 0;
uint16_t trace_wanted = 0;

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

struct TraceState {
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
};

TraceState st;
std::function<DiagTime()> diagClock;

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
    if (st.fd) write_fully(st.fd.get(), st.pending);
    st.pending.clear();
}

// Every line end is stored as CR LF.
void append(std::string_view text) {
    for (char c : text) {
        if (c == '\n') st.pending += '\r';
        st.pending += c;
    }
    if (st.pending.size() >= kPendingBytes) flushPending();
}

// Under a bound, a text that no longer fits is left out; the first one
// left out is replaced by a note saying so.
bool withinBound(std::string_view text) {
    if (!st.bounded) return true;
    if (st.leftOut == 0 && text.size() <= st.boundLeft) {
        st.boundLeft -= text.size();
        return true;
    }
    if (st.leftOut == 0) append("\nNote:<Trace bound reached: what follows is left out>\n");
    st.leftOut += text.size();
    return false;
}

void put(std::string_view text) {
    if (withinBound(text)) append(text);
}

void closeFile() {
    flushPending();
    st.fd.reset();
    trace_on = 0;
}

// One text record: written unchanged, it ends the current dump line.
void writeText(std::string_view text, bool isNote) {
    put(text);
    st.recordWritten = true;
    if (st.commitLevel >= 2 || (isNote && st.commitLevel == 1)) trace_commit();
}

void writeRecord(const std::string& text, size_t bufferBytes, bool isNote = false) {
    if (!trace_on) return;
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

void diag_set_clock(std::function<DiagTime()> clock) { diagClock = std::move(clock); }

DiagTime diag_now() {
    if (diagClock) return diagClock();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void trace_open() {
    if (trace_on) return;
    DiagTime now = diag_now();
    std::string name = strprintf("Trace.%d", st.fileCounter);
    ++st.fileCounter;
    if (st.fileCounter == 1) name = "Trace";
    st.path = absolute_path(name);
    st.fd.reset(diag_create_private(st.path));
    if (!st.fd) return;
    trace_on = 1;
    writeText(strprintf("Varnex Trace %s %s\n\n", diag_date_text(now).c_str(), diag_time_text(now).c_str()), false);
}

void trace_close() {
    if (!trace_on) return;
    DiagTime now = diag_now();
    writeText(strprintf("\nTrace Closed At %s\n", diag_time_text(now).c_str()), false);
    closeFile();
}

void trace_set_commit_level(int level) { st.commitLevel = (level >= 0 && level <= 3) ? level : 1; }

void trace_commit() {
    if (!trace_on) return;
    flushPending();
    st.fd.reset();
    st.fd.reset(::open(st.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    // A trace that cannot be reopened stops rather than write into nothing.
    if (!st.fd) trace_on = 0;
}

void trace_note(std::string_view text) {
    if (!trace_on) return;
    writeRecord("\nNote:<" + std::string(asText(text)) + ">\n", kRecordBytes, true);
}

void trace_log(std::string_view text) {
    if (!trace_on) return;
    writeRecord("\nLog:" + std::string(asText(text).substr(0, kLineChars)), kLineRecordBytes);
}

void trace_status(std::string_view text) {
    if (!trace_on) return;
    writeRecord("\nStatus:" + std::string(asText(text).substr(0, kLineChars)), kLineRecordBytes);
}

void trace_int(std::string_view label, int value) {
    if (!trace_on) return;
    writeRecord(strprintf("\nInt:<%s = %d>\n", std::string(asText(label)).c_str(), static_cast<int16_t>(value)),
                kRecordBytes);
}

void trace_str(std::string_view label, std::string_view text) {
    if (!trace_on) return;
    std::string_view body = asText(text);
    std::string head =
        cut(strprintf("\nStr:<%s(%d):", std::string(asText(label)).c_str(), static_cast<int>(body.size())),
            kRecordBytes);
    std::string tail = head.size() + body.size() > kStrLineWidth ? "\n   :" : "";
    tail = cut(tail + std::string(body) + ">\n", kRecordBytes);
    put(head);
    put(tail);
    st.recordWritten = true;
    if (st.commitLevel >= 2) trace_commit();
}

void trace_longjump(std::string_view module, int position, int code) {
    if (!trace_on) return;
    writeRecord(strprintf("\nLongJump:<longjmp from '%s', line: %d, error = %d>\n", std::string(asText(module)).c_str(),
                          position, code),
                kRecordBytes);
}

void trace_setjump(std::string_view module, int position, int value) {
    if (!trace_on) return;
    writeRecord(strprintf("\nSetJump:<Return to setjmp in '%s', line: %d, value = %d>\n",
                          std::string(asText(module)).c_str(), position, value),
                kRecordBytes);
}

void trace_byte(uint8_t byte, int direction) {
    if (!trace_on) return;
    if (direction != st.lastDirection || st.recordWritten) {
        st.lastDirection = direction;
        put(direction == kReceived ? "\nI:" : "\nO:");
        st.pendingBreak = false;
        st.column = 2;
        st.recordWritten = false;
    }
    bool lineEnd = byte == kLf || byte == kCr;
    bool breakHere = (st.pendingBreak && !lineEnd) || ((byte == kEsc || byte == kCsi) && st.column > kEscColumn) ||
                     st.column > kDumpColumn;
    if (breakHere) {
        put("\n :");
        st.pendingBreak = false;
        st.column = 2;
        if (st.commitLevel >= 2) trace_commit();
        if (!trace_on) return;
    }
    if (lineEnd) st.pendingBreak = true;
    const std::string& shown = shownByte(byte);
    put(shown);
    st.column += static_cast<int>(shown.size());
    if (st.commitLevel == 3) trace_commit();
}

void trace_reset_run() {
    closeFile();
    st = TraceState{};
}

void trace_bound(size_t bytes) {
    trace_unbounded();
    st.bounded = true;
    st.boundLeft = bytes;
}

void trace_unbounded() {
    const uint64_t leftOut = st.leftOut;
    st.bounded = false;
    st.boundLeft = 0;
    st.leftOut = 0;
    if (leftOut != 0 && trace_on)
        writeText(strprintf("\nNote:<%llu bytes were left out of the trace>\n",
                            static_cast<unsigned long long>(leftOut)),
                  true);
}

}  // namespace korvan
