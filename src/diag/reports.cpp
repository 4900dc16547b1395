// Dialog failure reports that are written to the trace as well as shown.
#include "diag/reports.h"

#include "diag/trace.h"
#include "platform/format.h"
#include "platform/ui/toolkit.h"
#include "resources/colors.h"
#include "resources/strings.h"

namespace korvan {

namespace {

// The list-box report is built in a 100-byte buffer.
constexpr size_t kListBoxReportChars = 99;

struct EventName {
    int code;
    const char* name;
};
// A key event is absent because event_name handles DLG_CHAR before searching here. A code without
// an entry is named UNKNOWN, but the report still gives its number.
constexpr EventName kEventNames[] = {
    {DLG_INIT, "INIT"},         {DLG_OK, "OK"},       {DLG_CANCEL, "CANCEL"}, {DLG_NO, "NO"}, {DLG_ICON, "ICON"},
    {DLG_ACTIVATE, "ACTIVATE"}, {DLG_CLOSE, "CLOSE"},
};

std::string event_name(int code, long info) {
    if (code == DLG_CHAR) {
        // Only the low 16 bits of info are used: the character is their low byte, the hex all of
        // them, so 0x0141 gives CHAR=A<141>.
        unsigned key = static_cast<unsigned>(info & 0xFFFF);
        return strprintf("CHAR=%c<%02x>", static_cast<char>(key & 0xFF), key);
    }
    for (const auto& e : kEventNames)
        if (e.code == code) return e.name;
    return "UNKNOWN";
}

}  // namespace

void report_list_box_failure(std::string_view name) {
    std::string text = strprintf("Unable to create '%.*s' list box [%d %s]", static_cast<int>(name.size()), name.data(),
                                 xvterrno, message_text(1, xvterrno).c_str());
    // The cut drops the tail first: 30 fixed characters surround the name, so a name of 69 or more
    // leaves no room for the error number.
    if (text.size() > kListBoxReportChars) text.resize(kListBoxReportChars);
    trace_note(text);
    select_colors(kColorsError);
    sound_beep();
    show_error(text);
}

std::string unexpected_event_text(int dialog_id, int code, long info) {
    return strprintf("Unexpected Dialog %d Event = %d (%s)", dialog_id, code, event_name(code, info).c_str());
}

// With the trace off the text is still built, but trace_note drops it.
void report_unexpected_event(int dialog_id, int code, long info) {
    trace_note(unexpected_event_text(dialog_id, code, info));
}

}  // namespace korvan
