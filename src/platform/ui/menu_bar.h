// The installed menu bar inside the toolkit: drawing it, and what keys and
// clicks do while it is open.
#pragma once

#include "platform/ui/screen.h"

namespace korvan::ui {

bool menu_bar_installed();
// True when the bar has an entry that can be chosen.
bool menu_bar_usable();
// True while the bar (or one of its pull-downs) has the keyboard.
bool menu_active();
// Opens the bar on entry `index` (F10: the first enabled entry).
void menu_open(int index);
void menu_close();
void menu_key(int key);
// A click while the bar is open, or on row 0.
void menu_click(int col, int row);
// Hot keys of the bar: Alt+letter of a bar entry, an item's accelerator.
// True when the key was one.
bool menu_accelerator(int key);
// Chooses the item `id` of a pull-down as the keyboard would.
bool choose_menu_item(int id);
void draw_menu_bar(Screen& s);
void draw_menu_popup(Screen& s);

}  // namespace korvan::ui
