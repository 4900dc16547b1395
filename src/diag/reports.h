// The failure reports of dialogs that leave a note in the trace: a list box
// that could not be filled and the event a dialog handler did not expect.
#pragma once

#include <string>
#include <string_view>

namespace korvan {

// A list box could not be filled: trace note, error box with the toolkit's
// error number and its text.
void report_list_box_failure(std::string_view name);
// The default branch of every dialog handler: a trace note naming the
// dialog, the code and the event (for a key, the key itself).
void report_unexpected_event(int dialog_id, int code, long info);
// The text of that note, for the callers that want it without writing it.
std::string unexpected_event_text(int dialog_id, int code, long info);

}  // namespace korvan
