// display_log: the whole log through the console in pieces of at most 127 characters, no
// paging; the screen scrolls and the end of the log stays in view. A Ctrl-C or Ctrl-Break typed
// meanwhile stops it, as DOS's break check on console output would: a long log has a way out.
#include "base/console.h"
#include "errorlog/log_file.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {
constexpr int kPiece = 128;  // 127 characters and the NUL
constexpr const char* kReturnPrompt = "\nTYPE ANY KEY TO RETURN TO THE ERROR LOG MENU";
constexpr const char* kBroken = "^C";  // what DOS shows for a break
constexpr uint16_t kCtrlC = 0x03;
constexpr uint16_t kCtrlBreak = 0xFFFF;  // bioskey(1) for the 0000h a Ctrl-Break leaves

// True when the key waiting is a Ctrl-C or a Ctrl-Break, which is then taken; any other key
// stays for the prompt at the end.
bool break_typed() {
    const uint16_t key = crt::bioskey(1);
    if (key == 0 || (key != kCtrlBreak && (key & 0xFF) != kCtrlC)) return false;
    crt::bioskey(0);
    return true;
}
}  // namespace

void display_log() {
    crt::File* log = open_log_for_reading();
    if (!log) return;
    scr_clear();
    char piece[kPiece];
    while (crt::fgets(piece, kPiece, log)) {
        crt::printf("%s", piece);
        if (break_typed()) {
            crt::printf("%s", kBroken);
            break;
        }
    }
    crt::fclose(log);
    crt::printf("%s", kReturnPrompt);
    kbd_get();
}

}  // namespace kmqt
