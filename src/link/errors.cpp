// The error table, the three error reports (local, from the peer, to the
// peer) and the unwind to the armed entry point.
#include "link/errors.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "diag/trace.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/format.h"
#include "platform/text.h"
#include "resources/strings.h"

namespace korvan {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
ErrorState theError;

namespace {

struct ErrorRow {
    int number;
    int severity;
};

// Every number the link and file layers know, with its severity; the text
// of number n is string resource 3000 + n.
constexpr std::array<ErrorRow, 31> kErrorTable{{
    {101, 2}, {102, 2}, {103, 1}, {104, 2}, {105, 1}, {106, 3}, {107, 2}, {108, 1}, {109, 2}, {110, 2}, {111, 2},
    {112, 2}, {113, 2}, {114, 2}, {115, 1}, {116, 1}, {117, 3}, {118, 3}, {119, 2}, {120, 3}, {121, 2}, {122, 3},
    {123, 2}, {124, 3}, {125, 1}, {126, 1}, {127, 1}, {129, 2}, {130, 3}, {132, 1}, {158, 2},
}};

constexpr int kTextBase = 3000;       // text of number n: resource 3000 + n
constexpr int kUnknownFormat = 3099;  // format for numbers not in the table
constexpr int kGenericText = 3000;    // text sent for numbers not in the table
constexpr int kDeadLinkError = 120;   // the line gave no answer or ended
constexpr int kUnacknowledged = 106;  // a block sent was never acknowledged
constexpr int kPortFailed = 124;      // the serial port could not be opened

const ErrorRow* findError(int number) {
    auto it = std::find_if(kErrorTable.begin(), kErrorTable.end(),
                           [number](const ErrorRow& r) { return r.number == number; });
    return it == kErrorTable.end() ? nullptr : &*it;
}

void setErrorText(std::string_view text) {
    const size_t n = std::min(text.size(), sizeof theError.errorText - 1);
    if (n > 0) std::memcpy(theError.errorText, text.data(), n);
    theError.errorText[n] = '\0';
}

constexpr char severityLetter(int severity) { return severity == 1 ? 'W' : severity == 3 ? 'F' : 'S'; }

}  // namespace

int errorSeverityOf(int number) {
    const ErrorRow* row = findError(number);
    return row ? row->severity : 1;
}

int localError(int number) {
    const ErrorRow* row = findError(number);
    theError.errorNo = static_cast<uint16_t>(number);
    theError.errorSeverity = static_cast<uint16_t>(row ? row->severity : 1);
    if (row) setErrorText(get_string(kTextBase + number));
    else setErrorText(format_resource(get_string(kUnknownFormat), {static_cast<long>(number)}));
    // A dead link whose device was pulled out, or whose modem lost the
    // call, is told as that, not as a peer that stopped answering; a port
    // that would not open says why (the adapter is not plugged in).
    const bool dead = number == kDeadLinkError || number == kUnacknowledged;
    if (dead && *com_removed_text()) setErrorText(com_removed_text());
    else if (dead && *com_carrier_text()) setErrorText(com_carrier_text());
    else if (number == kPortFailed && *com_open_error())
        setErrorText(get_string(kTextBase + number) + " (" + com_open_error() + ")");
    trace_note(strprintf("Local Error %d:%d", number, theError.errorSeverity));
    return theError.errorSeverity;
}

int remoteError(const uint8_t* data, size_t length) {
    // A short block keeps whatever it does carry; nothing is read past it.
    int number = 0;
    if (length >= 1) number = data[0] << 8;
    if (length >= 2) number |= data[1];
    theError.errorNo = static_cast<uint16_t>(number);
    if (length >= 3) {
        switch (data[2]) {
        case 'F': theError.errorSeverity = 3; break;
        case 'S': theError.errorSeverity = 2; break;
        case 'W': theError.errorSeverity = 1; break;
        default: break;  // an unknown letter leaves the severity as it was
        }
    }
    std::string_view text;
    if (length > 3) text = std::string_view(reinterpret_cast<const char*>(data) + 3, length - 3);
    // The text is shown, logged and traced: its control characters are
    // kept as visible escapes from the start.
    setErrorText(visible_text(text.substr(0, text.find('\0'))));
    trace_note(strprintf("Remote Error %d:%d:%s", number, theError.errorSeverity, theError.errorText));
    return theError.errorSeverity;
}

void sendError(int number) {
    const ErrorRow* row = findError(number);
    std::string text = get_string(row ? kTextBase + number : kGenericText);
    std::string data;
    data.reserve(3 + text.size());
    data += static_cast<char>((number >> 8) & 0xFF);
    data += static_cast<char>(number & 0xFF);
    data += row ? severityLetter(row->severity) : 'S';
    data += text;
    blksend('E', reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

void unwindTo(const char* module, int position, int code) {
    trace_longjump(module, position, code);
    throw Unwind{code};
}

void raiseError(const char* module, int position, int number) { unwindTo(module, position, localError(number)); }

void caughtUnwind(const char* module, int position, int code) { trace_setjump(module, position, code); }

}  // namespace korvan
