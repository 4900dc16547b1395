// Fuzzes the help file as a KORVAN.hlp put beside the program would be
// read: its topics, each laid out for the help window (whose lines must fit
// it) and for narrower ones, and the window of the first topic opened
// (headless, closed again at once).
#include <cstdint>
#include <string_view>

#include "platform/ui/headless.h"
#include "platform/ui/help_file.h"

using namespace korvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<ui::HelpTopic> topics = ui::parse_help(text);
    for (const ui::HelpTopic& topic : topics) {
        // The help window's width, and the narrowest that still holds a
        // table's longest term (16 characters).
        for (const int width : {58, 18})
            for (const std::string& line : ui::help_layout(topic.lines, width))
                if (line.size() > static_cast<size_t>(width)) __builtin_trap();
        ui::help_layout(topic.lines, 1);
    }
    if (!topics.empty()) {
        headless::reset();
        ui::show_help_topic(topics.front());
    }
    return 0;
}
