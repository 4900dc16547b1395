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

// A topic's text as the help window shows it, in lines of at most `width`:
// paragraphs (lines up to a blank one) joined and wrapped; "- " items and
// table rows ("TERM  text", the term and its text two spaces apart) wrapped
// with their text indented, a line that starts with a space continuing
// the item or row above; a blank line kept between the blocks it separated.
std::vector<std::string> help_layout(const std::vector<std::string>& lines, int width);
// Opens the window that shows one topic (modal; Esc or Back close it). With
// `topics`, F1 or its Topics button close it asking for the list of topics:
// the answer is true then.
bool show_help_topic(const HelpTopic& topic, bool topics = false);

}  // namespace korvan::ui
