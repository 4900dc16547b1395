// The help file's topics: a title and the lines of text under it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvan::ui {

struct HelpTopic {
    std::string title;
    std::vector<std::string> lines;
};

// "topic TITLE" opens a topic; the lines up to the next one are its text;
// lines starting with '#' are comments.
std::vector<HelpTopic> parse_help(std::string_view text);

}  // namespace korvan::ui
