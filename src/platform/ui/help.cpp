// Help: the topics of KORVAN.hlp in a list, and a topic's text in a window
// of its own. The file's format is described in docs/design/toolkit.md.
#include <algorithm>

#include "platform/ui/dialogs.h"
#include "platform/ui/headless.h"
#include "platform/ui/help_file.h"
#include "platform/ui/resources.h"
#include "platform/ui/state.h"

namespace korvan::ui {

// Turns the text of the help file into titled topics and shows them in modal windows. help_show
// looks a topic up by its exact title and falls back to the list of topics, while help_show_topics
// opens the chosen topic above that list. A topic's raw lines are grouped by help_blocks and
// wrapped by help_layout, and topic_window then copies the visible part into a fixed set of
// one-line text controls. Scrolling only refills those controls; a change of screen size closes
// the window, and show_help_topic opens it again at the new size. The file's text is fetched and
// parsed at each entry, so no topics are kept between calls.
std::vector<HelpTopic> parse_help(std::string_view text) {
    std::vector<HelpTopic> topics;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        // Without a final newline this moves to the end and stops the loop; with one, no extra
        // empty line is made after it.
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("topic ", 0) == 0) {
            topics.push_back(HelpTopic{line.substr(6), {}});
        } else if (!line.empty() && line[0] == '#') {
            // Only a '#' in the first column makes a comment; behind a space it is ordinary text.
            continue;
        } else if (!topics.empty()) {
            // Text ahead of the first topic belongs to nothing and is dropped. Blank lines are
            // kept, because help_blocks needs them to tell where a block ends.
            topics.back().lines.push_back(line);
        }
    }
    // Blank lines at the end of a topic separate it from the next one.
    for (auto& t : topics)
        while (!t.lines.empty() && t.lines.back().find_first_not_of(' ') == std::string::npos) t.lines.pop_back();
    return topics;
}

namespace {

// The topic window on the 80x25 screen: 60 columns of text in 14 rows; it
// grows with the screen, as many more as the terminal has.
constexpr int kTextWidth = 60;
constexpr int kTextRows = 14;
// What the window leaves free on the base screen: 80 - 60 = 20 columns and 25 - 14 = 11 rows.
// topic_window takes this off the current size, so a 100x40 terminal shows 80 columns and 29 rows
// of text.
constexpr int kSpareCols = kScreenCols - kTextWidth;
constexpr int kSpareRows = kScreenRows - kTextRows;
// The row ids grow upward with the screen, so the fixed ids of the buttons and of the position
// text have to stay below this one.
constexpr int kFirstRow = 10;    // the text's rows are controls 10, 11, ...
constexpr int kPosition = 6;     // where in the text the window is
constexpr size_t kMaxTerm = 16;  // longer, and two spaces are within a sentence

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

// A run of help lines that is wrapped as one. `term` is filled for a Row only, `text` has its
// lines already joined, and `after_blank` both asks for an empty line before the block and ends a
// run of table rows.
struct Block {
    enum class Kind { Paragraph, Item, Row } kind = Kind::Paragraph;
    std::string term, text;
    bool after_blank = false;
};

// Strips spaces only, not tabs. Once a first non-space is found there is also a last one, so the
// length cannot underflow.
std::string trimmed(std::string_view s) {
    size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// Running text: the words with one space between them.
void append_words(std::string& to, std::string_view more) {
    const std::string words = trimmed(more);
    if (words.empty()) return;
    if (!to.empty()) to += ' ';
    // `words` starts with a non-space, so the first test settles it before back() could be asked
    // of an empty string. Runs of spaces shrink: "a   b" is added as "a b".
    for (char c : words)
        if (c != ' ' || to.back() != ' ') to += c;
}

// The order of the tests decides what a line is: blank, continuation, item, table row, then
// paragraph. `open` tells whether the last block may still take lines, and `blank` whether an
// empty line was seen since it.
std::vector<Block> help_blocks(const std::vector<std::string>& lines) {
    std::vector<Block> blocks;
    bool open = false, blank = false;
    for (const std::string& line : lines) {
        if (line.find_first_not_of(' ') == std::string::npos) {
            open = false;
            // Blank lines before the first block do not count, so the layout never starts with an
            // empty line. Several in a row act as one.
            blank = !blocks.empty();
            continue;
        }
        // This has to come before the search for a gap, or an indented continuation holding two
        // spaces could be taken for a table row.
        if (open && line[0] == ' ') {
            append_words(blocks.back().text, line);
            continue;
        }
        const size_t gap = line.find("  ");
        Block b;
        b.after_blank = blank;
        if (line.rfind("- ", 0) == 0) {
            b.kind = Block::Kind::Item;
            append_words(b.text, std::string_view(line).substr(2));
        } else if (gap != std::string::npos && gap > 0 && gap <= kMaxTerm) {
            // "PgUp  Page back" has its gap at 4 and gives the term "PgUp" with the text "Page
            // back". A gap at 0 is indentation, not an empty term.
            b.kind = Block::Kind::Row;
            b.term = line.substr(0, gap);
            append_words(b.text, std::string_view(line).substr(gap));
        } else if (open && blocks.back().kind == Block::Kind::Paragraph) {
            // Only a paragraph takes in an unindented line. After an item or a row such a line
            // starts a paragraph of its own, with no empty line between them.
            append_words(blocks.back().text, line);
            continue;
        } else {
            append_words(b.text, line);
        }
        blocks.push_back(std::move(b));
        open = true;
        blank = false;
    }
    return blocks;
}

// `text` wrapped into what is left of the width after `indent`, the first
// line behind `lead` and the others behind as many spaces.
void emit_hanging(std::vector<std::string>& out, const std::string& lead, const std::string& text, int width) {
    const int indent = static_cast<int>(lead.size());
    // A lead as wide as the line would leave nothing to wrap into, so at least one column is kept.
    const std::vector<std::string> wrapped = wrap_text(text, std::max(1, width - indent));
    for (size_t i = 0; i < wrapped.size(); ++i)
        out.push_back((i == 0 ? lead : std::string(static_cast<size_t>(indent), ' ')) + wrapped[i]);
}

}  // namespace

std::vector<std::string> help_layout(const std::vector<std::string>& lines, int width) {
    // The lower limit keeps a third of the width, the cap on the term column, at 2 or more.
    width = std::max(8, width);
    const std::vector<Block> blocks = help_blocks(lines);
    std::vector<std::string> out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        if (b.after_blank) out.emplace_back();
        switch (b.kind) {
        case Block::Kind::Paragraph:
            for (std::string& l : wrap_text(b.text, width)) out.push_back(std::move(l));
            break;
        case Block::Kind::Item: emit_hanging(out, "- ", b.text, width); break;
        case Block::Kind::Row: {
            // The rows that follow each other share the term column: the
            // widest term of the whole run, before this row and after it.
            size_t first = i;
            while (first > 0 && !blocks[first].after_blank && blocks[first - 1].kind == Block::Kind::Row) --first;
            size_t term = 0;
            // The first row of a run may itself follow a blank line; a later one that does starts
            // the next run. Each row measures the whole run, so all its rows reach the same
            // column.
            for (size_t k = first;
                 k < blocks.size() && blocks[k].kind == Block::Kind::Row && (k == first || !blocks[k].after_blank); ++k)
                term = std::max(term, blocks[k].term.size());
            // Terms of 2 and 9 characters give column 11. The cap matters in narrow layouts: at
            // width 30 it is 10, so the 9-character term needs 11 and goes on a line of its own.
            // At width 58 the cap is 19, enough for the longest term of 16.
            const size_t column = std::min(term + 2, static_cast<size_t>(width / 3));
            if (b.term.size() + 2 > column) {
                out.push_back(b.term);
                emit_hanging(out, std::string(column, ' '), b.text, width);
            } else {
                // The test above guarantees at least two spaces here, so the subtraction cannot
                // wrap around.
                emit_hanging(out, b.term + std::string(column - b.term.size(), ' '), b.text, width);
            }
            break;
        }
        }
    }
    return out;
}

namespace {

// Both the button's control id and the code the handler gets when it is pressed.
constexpr int kTopicsButton = 3;

enum class TopicEnd { Closed, Topics, Resized };

// The topic's window as large as the screen is now, its text from line
// `top` on; how it ended (`top` is where the text stood then).
TopicEnd topic_window(const HelpTopic& topic, bool topics, int& top) {
    // A screen smaller than the base size does not shrink the window below 60 columns and 14 rows.
    const int text_cols = std::max(kTextWidth, screen_cols() - kSpareCols);
    const int text_rows = std::max(kTextRows, screen_rows() - kSpareRows);
    const int text_width = text_cols - 2;
    const std::vector<std::string> lines = help_layout(topic.lines, text_width);
    const int count = static_cast<int>(lines.size());
    // The highest line number that may stand at the top: 40 lines in 14 rows give 26, and a text
    // that fits gives 0.
    const int last_top = std::max(0, count - text_rows);
    DialogLayout d;
    d.title = topic.title;
    d.width = text_cols + 4;
    d.height = text_rows + 5;
    d.wheel_as_arrows = true;
    d.whole_screen = true;
    for (int r = 0; r < text_rows; ++r)
        d.controls.push_back(control(ControlKind::Text, kFirstRow + r, 2, 1 + r, text_width, 1, ""));
    // Alone, the button is centred: with 60 text columns it starts at 26, leaving 26 on either
    // side of its 10 within the inner width of 62.
    auto back = control(ControlKind::Button, 1, topics ? 2 : (text_cols - 8) / 2, text_rows + 2, 10, 1, "&Back");
    back.is_default = true;
    d.controls.push_back(back);
    if (topics) d.controls.push_back(control(ControlKind::Button, kTopicsButton, 14, text_rows + 2, 12, 1, "&Topics"));
    d.controls.push_back(control(ControlKind::Text, kPosition, text_cols - 19, text_rows + 2, 20, 1, ""));
    // After a resize the text may have fewer lines or the window more rows, so the old position
    // can lie past the new end.
    top = std::clamp(top, 0, last_top);
    TopicEnd end = TopicEnd::Closed;
    // Writes every row, blanking those past the end of the text, so nothing of the former page
    // stays behind.
    auto fill = [&](Window w) {
        for (int r = 0; r < text_rows; ++r)
            set_item_text(w, kFirstRow + r, top + r < count ? lines[static_cast<size_t>(top + r)] : "");
        if (count <= text_rows) return;
        std::string at = "Lines ";
        at += std::to_string(top + 1);
        at += '-';
        at += std::to_string(std::min(count, top + text_rows));
        at += " of ";
        at += std::to_string(count);
        set_item_text(w, kPosition,
                      std::string(static_cast<size_t>(std::max(0, 20 - static_cast<int>(at.size()))), ' ') + at);
    };
    // The handler reaches the locals by reference, which holds because the call is modal: `end`
    // and `top` are read after it returns. An answer of 0 lets the window close, 1 keeps it open.
    open_dialog(
        d, kModal, 0,
        [&](Window w, int code, long info) {
            switch (code) {
            case DLG_INIT: {
                std::vector<KeyHint> keys;
                if (topics) keys.push_back({"F1", "Topics"});
                if (count > text_rows) {
                    keys.push_back({"\x18\x19", "Scroll"});
                    keys.push_back({"PgUp PgDn", "Page"});
                } else {
                    keys.push_back({"Enter", "Back"});
                }
                keys.push_back({"Esc", "Back"});
                set_window_keys(w, std::move(keys));
                fill(w);
                return 1;
            }
            case kTopicsButton: end = TopicEnd::Topics; return 0;
            // The number of row controls was fixed when the window was built, so a new size needs
            // a new window.
            case DLG_SIZE: end = TopicEnd::Resized; return 0;
            case DLG_CHAR: {
                int to = top;
                switch (static_cast<int>(info & 0xFFFF)) {
                case K_F1:
                    if (!topics) return 1;
                    end = TopicEnd::Topics;
                    return 0;
                case K_UP: --to; break;
                case K_DOWN: ++to; break;
                case K_PGUP: to -= text_rows; break;
                case K_PGDN: to += text_rows; break;
                case K_HOME: to = 0; break;
                case K_END: to = last_top; break;
                default: return 1;
                }
                // Clamping here lets the keys above overshoot freely: with 40 lines in 14 rows,
                // PgDn goes from 0 to 14 and then to 26 instead of 28.
                to = std::clamp(to, 0, last_top);
                if (to != top) {
                    top = to;
                    fill(w);
                }
                return 1;
            }
            default: return code == DLG_OK || code == DLG_CANCEL || code == DLG_CLOSE ? 0 : 1;
            }
        },
        0);
    return end;
}

}  // namespace

bool show_help_topic(const HelpTopic& topic, bool topics) {
    // Recorded before the loop, so a topic reopened after a resize counts once.
    headless_record_help(topic.title);
    int top = 0;
    // Starting as Resized makes the loop run the first time. If the application ends during a
    // resize, the value stays and the answer is false.
    TopicEnd end = TopicEnd::Resized;
    // A new size lays the text out afresh, from the line it stood at.
    while (end == TopicEnd::Resized && !app_terminated()) end = topic_window(topic, topics, top);
    return end == TopicEnd::Topics;
}

}  // namespace korvan::ui

namespace korvan {

using namespace ui;

void help_show_topics() {
    auto text = help_file_text();
    std::vector<HelpTopic> topics = text ? parse_help(*text) : std::vector<HelpTopic>{};
    // A missing file and one without topics end in the same message, and the list below always has
    // a first entry to select.
    if (topics.empty()) {
        show_error("Help is not available: KORVAN.hlp holds no topics");
        return;
    }
    headless_record_help("Help Topics");
    // The window shrinks to a short list: 3 topics make it 8 rows high. Beyond 14 topics it stays
    // at 19.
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
                set_window_keys(w, {{"\x18\x19", "Choose"}, {"Enter", "Show"}, {"Esc", "Close"}});
                // Titles go in by the order of `topics`, so the selected position is also the
                // index into it; sorting the list would break that.
                for (const auto& t : topics) lbox_add(w, 5, -1, t.title);
                lbox_set_sel(w, 5, 0, true);
                set_focus(w, 5);
                return 1;
            case DLG_OK:
            case 5: {
                // The list reports under its own id 5. Only a double click there acts like Show;
                // other reports just keep the window open.
                if (code == 5 && !(info & kInfoDoubleClick)) return 1;
                int i = lbox_get_first_sel(w, 5);
                // Nothing selected gives a negative index. The topic opens without a Topics button
                // because the list is still open beneath it, so the answer is not needed.
                if (i >= 0) show_help_topic(topics[static_cast<size_t>(i)], false);
                return 1;
            }
            case DLG_CANCEL:
            case DLG_CLOSE: return 0;
            default: return 1;
            }
        },
        0);
}

void help_show(std::string_view topic) {
    auto text = help_file_text();
    const std::vector<HelpTopic> topics = text ? parse_help(*text) : std::vector<HelpTopic>{};
    const auto found = std::find_if(topics.begin(), topics.end(),
                                    [&](const HelpTopic& t) { return !topic.empty() && t.title == topic; });
    // The search result is tested before it is used. A topic closed in the plain way ends here; an
    // unknown or empty title, or a wish for the list, goes on to it.
    if (found == topics.end() || show_help_topic(*found, true)) help_show_topics();
}

}  // namespace korvan
