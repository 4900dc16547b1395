// Message boxes: errors, notes and questions, and the bell. Running
// headless the error and note texts are recorded for tests instead of
// waiting for a key; with no back end at all (a program that never started
// the toolkit) they go to stderr.
#include <algorithm>
#include <cstdio>

#include "platform/ui/backend.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/headless.h"

namespace korvan::ui {

namespace {

constexpr int kBoxTextWidth = 50;
constexpr int kFirstButtonId = 101;

// A modal box with the text and up to three buttons; answers 1, 2 or 3.
// Esc answers the last button.
int message_box(std::string_view title, std::string_view text, const std::vector<std::string>& buttons) {
    DialogLayout d;
    d.title = std::string(title);
    int rows = std::min(static_cast<int>(wrap_text(text, kBoxTextWidth).size()), kScreenRows - 8);
    int button_width = 4;
    for (const auto& b : buttons)
        button_width = std::max(button_width, static_cast<int>(split_hot_letter(b).first.size()) + 4);
    int all_buttons = static_cast<int>(buttons.size()) * (button_width + 2);
    d.width = std::max(kBoxTextWidth, all_buttons) + 4;
    d.height = rows + 5;
    ControlDef t;
    t.kind = ControlKind::Text;
    t.col = 1;
    t.row = 1;
    t.width = d.width - 4;
    t.height = rows;
    // Texts are shown as they are: a '&' is not a hot letter here.
    std::string escaped;
    for (char c : text) {
        if (c == '&') escaped += '&';
        escaped += c;
    }
    t.text = escaped;
    d.controls.push_back(t);
    int col = (d.width - 2 - all_buttons) / 2 + 1;
    for (size_t i = 0; i < buttons.size(); ++i) {
        ControlDef b;
        b.kind = ControlKind::Button;
        b.id = kFirstButtonId + static_cast<int>(i);
        b.col = col + static_cast<int>(i) * (button_width + 2);
        b.row = rows + 2;
        b.width = button_width;
        b.text = buttons[i];
        b.is_default = i == 0;
        d.controls.push_back(b);
    }
    int answer = 0;  // no choice, unless a button is pressed
    if (ui().terminated) return answer;
    // A box names its own keys: Esc closes it without a choice, whatever the
    // window under it would do with Esc.
    std::vector<KeyHint> keys;
    if (buttons.size() > 1) keys.push_back({"Tab", "Next"});
    keys.push_back({"Enter", buttons.empty() ? std::string("OK") : split_hot_letter(buttons.front()).first});
    keys.push_back({"Esc", "Close"});
    auto handler = [&answer, &keys, count = static_cast<int>(buttons.size())](Window w, int code, long) {
        if (code == DLG_INIT) {
            set_window_keys(w, keys);
            return 1;
        }
        if (code >= kFirstButtonId && code < kFirstButtonId + count) {
            answer = code - kFirstButtonId + 1;
            return 0;
        }
        if (code == DLG_CANCEL || code == DLG_CLOSE) {
            answer = 0;  // closed without a choice
            return 0;
        }
        return 1;
    };
    open_dialog(d, kModal, 0, handler, 0);
    return answer;
}

void report(std::string_view title, std::string_view text, bool error) {
    if (!backend_running()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
        return;
    }
    if (headless_active()) {
        if (error) headless_record_error(text);
        else headless_record_note(text);
        if (headless::echo()) std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
        return;
    }
    message_box(title, text, {"OK"});
}

}  // namespace

}  // namespace korvan::ui

namespace korvan {

void sound_beep() { ui::backend().beep(); }

void show_error(std::string_view text) { ui::report("Error", text, true); }

void show_note(std::string_view text) { ui::report("Note", text, false); }

int ask_user(std::string_view button1, std::string_view button2, std::string_view button3, std::string_view text) {
    std::vector<std::string> buttons;
    std::vector<int> answers;
    int n = 0;
    for (std::string_view b : {button1, button2, button3}) {
        ++n;
        if (b.empty()) continue;
        buttons.emplace_back(b);
        answers.push_back(n);
    }
    if (buttons.empty()) {
        buttons.emplace_back("OK");
        answers.push_back(1);
    }
    const int chosen = ui::message_box("Question", text, buttons);
    if (chosen < 1 || chosen > static_cast<int>(answers.size())) return 0;  // no choice made
    return answers[static_cast<size_t>(chosen - 1)];
}

}  // namespace korvan
