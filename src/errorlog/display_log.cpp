// display_log: the whole log through the console in pieces of at most 127 characters, no
// paging; the screen scrolls and the end of the log stays in view.
#include "base/console.h"
#include "errorlog/log_file.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {
constexpr int kPiece = 128;  // 127 characters and the NUL
constexpr const char* kReturnPrompt = "\nTYPE ANY KEY TO RETURN TO THE ERROR LOG MENU";
}  // namespace

void display_log() {
    crt::File* log = open_log_for_reading();
    if (!log) return;
    scr_clear();
    char piece[kPiece];
    while (crt::fgets(piece, kPiece, log)) crt::printf("%s", piece);
    crt::fclose(log);
    crt::printf("%s", kReturnPrompt);
    kbd_get();
}

}  // namespace kmqt
