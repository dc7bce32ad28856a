// delete_log: one key confirms (Y or y); the log is then cut to length 0, not removed.
#include "base/console.h"
#include "errorlog/log_file.h"
#include "errorlog/log_path.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {
constexpr const char* kConfirm = " PRESS Y TO CONFIRM ERROR LOG DELETION ";
constexpr const char* kCannotEmpty = "error opening error log \n";
}  // namespace

void delete_log() {
    scr_clear();
    scr_goto(10, 14, 0);
    crt::printf("%s", kConfirm);
    const char key = static_cast<char>(kbd_get() & 0xFF);
    if (key != 'Y' && key != 'y') return;
    const std::string path = log_destination();
    crt::File* log = crt::fopen(path.c_str(), "w+");
    if (!log) {
        crt::printf("%s", kCannotEmpty);
        // The menu would draw over the message at once: a key first, so it is read.
        kbd_get();
        return;
    }
    crt::fclose(log);
}

}  // namespace kmqt
