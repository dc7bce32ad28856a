// The main menu loop: one line per choice; a choice counts only when exactly one character was
// typed. Anything else draws the menu again, without a message.
#include "base/line_input.h"
#include "errorlog/error_log_menu.h"
#include "modules/run_diagnostics.h"
#include "setup/cmos_setup.h"
#include "shell/main_menu.h"

namespace kmqt {

void main_menu_loop() {
    char line[256];
    for (;;) {
        draw_main_menu();
        // A Ctrl-C or Ctrl-Break starts the line again behind the prompt, not on the frame below.
        if (!read_line_here(line, sizeof line)) line[0] = '\0';
        if (line[0] == '\0' || line[1] != '\n') continue;
        switch (line[0]) {
            case '1': run_diagnostics(); break;
            case '2': error_log_menu(); break;
            case '3': cmos_setup(); break;
            case '9': return;
            default: break;
        }
    }
}

}  // namespace kmqt
