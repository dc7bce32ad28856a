// The program's entry: start-up in the order the work area needs it, then the main menu, then
// the exit by warm reset. The program never returns to DOS.
#include "shell/startup.h"

#include <cstring>

#include "base/console.h"
#include "base/message_service.h"
#include "base/workarea.h"
#include "platform/dos/crt.h"
#include "shell/main_menu.h"
#include "shell/shell.h"
#include "shell/warm_reset.h"

namespace kmqt {

namespace {

constexpr const char* kResetMessage = "THE SYSTEM WILL NOW RESET. PRESS ANY KEY TO CONTINUE";
constexpr const char* kInitialLogPath = "A:ERROR.LOG";
constexpr uint8_t kMessageVector = 0x80;

void put_text(uint16_t off, const char* text) { crt::poke_string(wa::at(off), text); }

}  // namespace

void cut_program_path(char* path) {
    size_t len = std::strlen(path);
    for (size_t i = 0; i < len; ++i)
        if (path[i] >= 'A' && path[i] <= 'Z') path[i] = static_cast<char>(path[i] - 'A' + 'a');
    for (size_t i = 2; i < len; ++i) {
        if (std::strcmp(path + i, kProgramName) == 0) {
            path[i] = '\0';
            return;
        }
    }
    // Another file name: keep what stands before it.
    size_t cut = 0;
    for (size_t i = 0; i < len; ++i)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') cut = i + 1;
    path[cut] = '\0';
}

void set_search_paths(const char* dir) {
    if (std::strlen(dir) + 1 > wa::prog_dir.size) dir = "";
    static_assert(wa::prog_dir.size - 1 + 5 + 1 <= wa::find_pattern.size, "the pattern must fit behind any directory");
    put_text(wa::find_pattern.offset, dir);
    put_text(wa::prog_dir.offset, dir);
    put_text(static_cast<uint16_t>(wa::find_pattern.offset + std::strlen(dir)), kModulePattern);
}

bool debug_flag(int argc, char** argv) { return argc > 1 && (argv[1][0] == 'd' || argv[1][0] == 'D'); }

void program_startup(int argc, char** argv) {
    // The static data as the program image carries it.
    wa::put8(wa::log_errors, 0);
    put_text(wa::log_path, kInitialLogPath);

    wa::put16(wa::msglen.offset, 0);
    cut_program_path(argv[0]);
    set_search_paths(argv[0]);
    wa::put16(wa::debug_mode.offset, debug_flag(argc, argv) ? 1 : 0);
    set_vector(kMessageVector);
    for (int i = 0; i < wa::kSlots; ++i) wa::put8(static_cast<uint16_t>(wa::slot_offset(i) + wa::rec::testnum), 0);
}

void shell_main(int argc, char** argv) {
    program_startup(argc, argv);
    main_menu_loop();

    scr_clear();
    scr_goto(10, 14, 0);
    crt::printf("%s", kResetMessage);
    kbd_get();
    warm_reset();
}

}  // namespace kmqt
