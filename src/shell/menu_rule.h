// The menu rule: which commands of the bar the window in control offers.
#pragma once

namespace korvan {

// While a link window runs nothing on the bar can be chosen; otherwise each
// command is offered only where it makes sense. Installed as the control
// record's rule at start-up.
void menu_rule(int id);

}  // namespace korvan
