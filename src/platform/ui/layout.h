// Dialog and menu layouts in the resource file's text syntax: parsing and
// the table of layouts the program defined at run time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/toolkit.h"

namespace korvan::ui {

enum class ControlKind { Text, Button, Edit, Check, Radio, List };

struct ControlDef {
    ControlKind kind = ControlKind::Text;
    int id = 0;
    int col = 0, row = 0, width = 1, height = 1;  // inside the dialog's frame
    std::string text;
    bool is_default = false, disabled = false, masked = false, multi = false, checked = false;
    // List: Enter, Tab and Shift+Tab go to the handler instead of the dialog.
    bool keys = false;
    // List: a selected entry that starts with a space shows the mark there,
    // so that a marked line reads as one without its colour.
    bool marks = false;
    // Edit: every change of the text reaches the handler as the field's id.
    bool notify = false;
    int max_length = 255;
};

// How a dialog follows a screen larger than 80x25: not at all (it keeps its
// place in the centred 80x25 area), in width, or in both directions.
enum class Growth : uint8_t { None, Width, Both };

struct DialogLayout {
    int col = -1, row = -1;     // -1: centred
    int width = 0, height = 0;  // with the frame
    std::string title;
    std::vector<ControlDef> controls;
    // A wheel turn outside the dialog's lists reaches its handler as Up or
    // Down keys, so that a window of running text scrolls with the wheel.
    // Set by the toolkit's own dialogs; the resource syntax has no word for it.
    bool wheel_as_arrows = false;
    // Sized by its maker for the whole screen (screen_cols, screen_rows) and
    // centred on it rather than in the 80x25 area.
    bool whole_screen = false;
    Growth growth = Growth::None;
};

// One line of a block with its line number in the file.
using NumberedLine = std::pair<int, std::string>;

// A parse result: the value, or a message naming the line.
template <typename T>
struct Parsed {
    std::optional<T> value;
    std::string error;
};

// `header` is the "dialog ID ..." line, `body` the lines up to "end".
Parsed<DialogLayout> parse_dialog(const NumberedLine& header, const std::vector<NumberedLine>& body);
Parsed<MenuTree> parse_menu(const NumberedLine& header, const std::vector<NumberedLine>& body);
// A whole block as text, "end" optional, numbered from 1.
Parsed<DialogLayout> parse_dialog_text(std::string_view text);
Parsed<MenuTree> parse_menu_text(std::string_view text);

// The layout of dialog / menu `id`: one defined at run time, else the
// resource file's. Nothing (with the reason in `error`) when there is none
// or it is malformed.
std::optional<DialogLayout> find_dialog_layout(int id, std::string& error);
std::optional<MenuTree> find_menu(int id, std::string& error);

// Splits "&Save" into the shown text and the hot letter (lower case, 0 none).
std::pair<std::string, char> split_hot_letter(std::string_view text);
// A key name as the resource file writes it ("F2", "Alt+X", "Ctrl+S"), 0 if unknown.
int parse_key_name(std::string_view name);

}  // namespace korvan::ui
