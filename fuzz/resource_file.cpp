// Fuzzes the resource file as a KORVAN.frl put beside the program would be
// read: the parse of its strings and blocks, then what the program does with
// them: every string filled as a format with numbers and texts, every dialog
// laid out and opened (headless) and closed, every menu installed as the
// menu bar. A malformed file must be refused with a message naming a line.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/headless.h"
#include "platform/ui/layout.h"
#include "platform/ui/resources.h"
#include "platform/ui/toolkit.h"
#include "resources/strings.h"

using namespace korvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    headless::reset();  // the defined layouts go with the rest of the toolkit's state
    const std::string error = resources_load_text(text);
    const ResourceFile& file = resources();
    if (!error.empty()) {
        if (error.rfind("KORVAN.frl line ", 0) != 0) __builtin_trap();
        if (file.string_count() != 0 || file.block_count() != 0) __builtin_trap();
        return 0;
    }
    // The program reads strings below 4096 only; above, a few ids stand for
    // the rest.
    for (int id = 0; id <= kMaxResourceId; id = id < 4096 ? id + 1 : id * 2) {
        if (const std::optional<std::string> s = file.string(id)) {
            format_resource(*s, {7L, std::string_view("NAME.TXT"), -1L});
            format_resource(*s, {});
            get_string(id);
        }
    }
    for (const ResourceBlock* block : file.blocks("dialog")) {
        std::string why;
        if (!ui::find_dialog_layout(block->id, why)) continue;
        if (const Window w = create_dialog(
                kModeless, block->id, [](Window, int, long) { return 1; }, 0))
            close_window(w);
    }
    for (const ResourceBlock* block : file.blocks("menu")) load_menu_bar(block->id);
    return 0;
}
