// Help: the topics of KORVAN.hlp in a list, and a topic's text in a window
// of its own. The file's format is described in docs/design/toolkit.md.
#include <algorithm>

#include "platform/ui/dialogs.h"
#include "platform/ui/headless.h"
#include "platform/ui/help_file.h"
#include "platform/ui/resources.h"

namespace korvan::ui {

std::vector<HelpTopic> parse_help(std::string_view text) {
    std::vector<HelpTopic> topics;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("topic ", 0) == 0) {
            topics.push_back(HelpTopic{line.substr(6), {}});
        } else if (!line.empty() && line[0] == '#') {
            continue;
        } else if (!topics.empty()) {
            topics.back().lines.push_back(line);
        }
    }
    // Blank lines at the end of a topic separate it from the next one.
    for (auto& t : topics)
        while (!t.lines.empty() && t.lines.back().find_first_not_of(' ') == std::string::npos) t.lines.pop_back();
    return topics;
}

namespace {

constexpr int kTextWidth = 60;
constexpr int kTextRows = 14;

ControlDef control(ControlKind kind, int id, int col, int row, int width, int height, std::string text) {
    ControlDef c;
    c.kind = kind;
    c.id = id;
    c.col = col;
    c.row = row;
    c.width = width;
    c.height = height;
    c.text = std::move(text);
    return c;
}

void show_topic(const HelpTopic& topic) {
    headless_record_help(topic.title);
    std::vector<std::string> lines;
    for (const auto& l : topic.lines)
        for (auto& w : wrap_text(l, kTextWidth - 2)) lines.push_back(w);
    DialogLayout d;
    d.title = topic.title;
    d.width = kTextWidth + 4;
    d.height = kTextRows + 5;
    d.controls.push_back(control(ControlKind::List, 5, 1, 1, kTextWidth, kTextRows, ""));
    auto back = control(ControlKind::Button, 1, (kTextWidth - 8) / 2, kTextRows + 2, 10, 1, "&Back");
    back.is_default = true;
    d.controls.push_back(back);
    open_dialog(
        d, kModal, 0,
        [&lines](Window w, int code, long) {
            if (code == DLG_INIT) {
                for (const auto& l : lines) lbox_add(w, 5, -1, l);
                set_focus(w, 5);
                return 1;
            }
            return code == DLG_OK || code == DLG_CANCEL || code == DLG_CLOSE ? 0 : 1;
        },
        0);
}

}  // namespace

}  // namespace korvan::ui

namespace korvan {

using namespace ui;

void help_show_topics() {
    auto text = help_file_text();
    std::vector<HelpTopic> topics = text ? parse_help(*text) : std::vector<HelpTopic>{};
    if (topics.empty()) {
        show_error("Help is not available: KORVAN.hlp holds no topics");
        return;
    }
    headless_record_help("Help Topics");
    int rows = std::min(static_cast<int>(topics.size()), kTextRows);
    DialogLayout d;
    d.title = "Help Topics";
    d.width = 44;
    d.height = rows + 5;
    d.controls.push_back(control(ControlKind::List, 5, 1, 1, 40, rows, ""));
    auto show = control(ControlKind::Button, 1, 6, rows + 2, 10, 1, "&Show");
    show.is_default = true;
    d.controls.push_back(show);
    d.controls.push_back(control(ControlKind::Button, 2, 24, rows + 2, 10, 1, "&Close"));
    open_dialog(
        d, kModal, 0,
        [&topics](Window w, int code, long info) {
            switch (code) {
            case DLG_INIT:
                for (const auto& t : topics) lbox_add(w, 5, -1, t.title);
                lbox_set_sel(w, 5, 0, true);
                set_focus(w, 5);
                return 1;
            case DLG_OK:
            case 5: {
                if (code == 5 && !(info & kInfoDoubleClick)) return 1;
                int i = lbox_get_first_sel(w, 5);
                if (i >= 0) show_topic(topics[static_cast<size_t>(i)]);
                return 1;
            }
            case DLG_CANCEL:
            case DLG_CLOSE: return 0;
            default: return 1;
            }
        },
        0);
}

}  // namespace korvan
