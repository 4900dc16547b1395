// The toolkit's side of main(): the back end, the default menu bar, the
// application's start, the loop and the return of the terminal.
#include <cstdio>
#include <string>

#include "platform/endpoint.h"
#include "platform/ui/backend.h"
#include "platform/ui/headless.h"
#include "platform/ui/resources.h"
#include "platform/ui/state.h"
#include "platform/ui/terminal_backend.h"
#include "platform/ui/toolkit.h"

namespace korvan {

namespace {
// The menu bar the toolkit installs when the program's setup names none.
constexpr int kDefaultMenuBar = 9001;

// A word from a port while the screen owns the terminal: on the key line,
// never written over the screen.
void note_on_screen(const std::string& note) { show_status_note(note); }

}  // namespace

int run_toolkit(int argc, char** argv) {
    ui::UiState& s = ui::ui();
    const bool on_terminal = ui::start_terminal_backend();
    if (on_terminal) set_endpoint_note_sink(note_on_screen);
    if (!on_terminal) {
        std::fprintf(stderr, "%s: no terminal; running without a screen\n", argc > 0 ? argv[0] : "korvan");
        // A fresh headless toolkit forgets the application; it is the same one.
        const Application app = s.app;
        headless::reset();
        set_application(app);
        headless::set_echo(true);
    }
    // A broken KORVAN.frl beside the program was passed over for the built-in
    // copy; the user should learn which file and line to mend.
    if (std::string problem = resources_problem(); !problem.empty()) show_error(problem);
    load_menu_bar(kDefaultMenuBar);
    int go = s.app.startup ? s.app.startup(argc, argv) : 1;
    if (!go) terminate_app();
    else run_event_loop();
    ui::stop_terminal_backend();
    set_endpoint_note_sink(nullptr);
    return go ? 0 : 1;  // the application declined to start (a bad command line, say)
}

}  // namespace korvan
