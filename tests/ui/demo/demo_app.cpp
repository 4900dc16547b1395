// A small program on the toolkit: a menu bar, a modeless dialog with a list,
// an edit field and buttons, a plain window that paints itself, and a modal
// question. It shows the event loop on a real terminal; the terminal smoke
// test drives it in tmux.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/format.h"
#include "platform/ui/toolkit.h"

namespace korvan {

namespace {

// Runs a demo program from two text resources, a menu and a dialog layout. appl_startup registers
// both and opens the modeless dialog; from then on demo_handler answers what happens in the
// dialog, while appl_event answers repaints, menu commands and the request to quit. They share the
// handle of the painted window, which the handler creates and appl_event draws. The last key
// reported to the dialog is kept for appl_cleanup, which can write it to a file.
constexpr const char* kMenu = R"(menu 1
bar 256 "&File"
item 257 "&Note" key F2
item 258 "&Check me"
separator
item 268 "E&xit" key Alt+X
bar 769 "F&ormats"
end)";

constexpr const char* kDialog = R"(dialog 500 2 2 44 14 "Demo"
text 0 1 1 8 "&Name:"
edit 3 9 1 20 max 16
list 4 1 3 20 5 multi
text 5 23 3 18 "nothing yet"
text 6 23 5 18
button 1 2 10 10 "&Ask" default
button 7 16 10 10 "&Paint"
button 8 30 10 10 "&Quit"
end)";

Window painted = 0;
int paints = 0;
std::string last_key = "none";

// The code is either a DLG_ notice or the id of the control that acted: 4, 7 and 8 are ids from
// kDialog. Returning 1 keeps the dialog open, 0 lets it close.
int demo_handler(Window d, int code, long info) {
    switch (code) {
    case DLG_INIT: {
        SlistHolder l;
        for (const char* s : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"}) slist_add(l.get(), s);
        lbox_add(d, 4, -1, l.get());
        return 1;
    }
    case DLG_OK: {
        int a = ask_user("&Yes", "&No", "", "Do you like this demo?");
        set_item_text(d, 5, a == 1 ? "answer: yes" : "answer: no");
        return 1;
    }
    case 4:
        set_item_text(d, 5,
                      strprintf("%d selected%s", lbox_count_sel(d, 4), info & kInfoDoubleClick ? " (double)" : ""));
        return 1;
    case 7:
        if (!painted) painted = create_window_shown(Rect{18 * 8, 48 * 8, 22 * 8, 76 * 8}, "Painted");
        invalidate_rect(painted, nullptr);
        return 1;
    case 8: terminate_app(); return 1;
    case DLG_CHAR:
        // The key is in the low 16 bits of info and the flags lie above them, so key 20 with both
        // flags reads "key 20 shift ctrl".
        last_key = strprintf("key %ld%s%s", info & 0xFFFF, info & kInfoShift ? " shift" : "",
                             info & kInfoControl ? " ctrl" : "");
        set_item_text(d, 6, last_key);
        return 1;
    case DLG_CLOSE: terminate_app(); return 0;
    default: return 1;
    }
}

}  // namespace

int appl_startup(int, char**) {
    define_menu(1, kMenu);
    load_menu_bar(1);
    define_dialog(500, kDialog);
    set_next_colors(ColorSet{kBlue, kYellow, kYellow, kWhite});
    return create_dialog(kModeless, 500, demo_handler, 0) != 0;
}

void appl_event(Window w, const Event& e) {
    switch (e.type) {
    case E_UPDATE:
        if (w == painted) {
            set_draw_window(w);
            set_draw_colors(kBlack, kWhite);
            draw_rect(get_client_rect(w));
            draw_text(8, 8, strprintf("repainted %d times", ++paints));
            // Byte 0xC4 is the horizontal box line of code page 437, so this draws a rule of
            // twenty cells.
            draw_text(8, 16, std::string(20, '\xC4'));
        }
        break;
    case E_COMMAND:
        if (e.command == 268) terminate_app();
        else if (e.command == 257) show_note("A note from the menu");
        else if (e.command == 258) check_menu_item(258, !find_menu_item(258)->checked);
        else if (e.command == 769) sound_beep();
        break;
    case E_QUIT: terminate_app(); break;
    default: break;
    }
}

void appl_cleanup() {
    // Nothing is written unless the variable names a file, so an ordinary run leaves no trace.
    if (const char* marker = std::getenv("KORVAN_DEMO_MARKER")) {
        if (FILE* f = std::fopen(marker, "w")) {
            std::fprintf(f, "cleanup %s\n", last_key.c_str());
            std::fclose(f);
        }
    }
}

}  // namespace korvan
