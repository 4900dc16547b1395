// main() of a program built on the toolkit: hands the application's entry
// points to the toolkit and runs it. Linked through the korvan_main object
// library by the program that defines appl_startup, appl_event and
// appl_cleanup.
#include "platform/ui/toolkit.h"

int main(int argc, char** argv) {
    korvan::set_application({korvan::appl_startup, korvan::appl_event, korvan::appl_cleanup});
    return korvan::run_toolkit(argc, argv);
}
