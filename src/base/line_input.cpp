// read_line_here: the DOS Ctrl-C handler (interrupt 23h) is ours for the length of one read. DOS
// calls it after its ^C and line end; it puts the answer's row back and returns, and DOS starts
// the line again at the cursor. For the same read the keyboard service (interrupt 16h) goes
// through a filter of ours that hands DOS an Esc as a Ctrl-C, so Esc starts the line again in
// place too (DOS's own Esc would go on a row lower). Both are interrupt functions of the program,
// placed once per machine by the C runtime.
#include "base/line_input.h"

#include <string>

#include "base/console.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

constexpr uint8_t kCtrlC = 0x23, kKeyboard = 0x16;
constexpr uint8_t kLastColumn = 78;  // column 79 is the frame's
constexpr const char* kHandlerName = "line restart";
constexpr const char* kFilterName = "answer keys";
constexpr uint16_t kEscKey = 0x011B, kCtrlCKey = 0x2E03;
// The keyboard service's functions that hand back a key: wait for one (00h, 10h), and look
// whether one waits (01h, 11h; the zero flag clear when one does).
constexpr uint8_t kReadKey = 0x00, kPeekKey = 0x01, kReadExtended = 0x10, kPeekExtended = 0x11;

struct LineStart {
    uint8_t row = 0, col = 0;
};
LineStart g_start;
crt::FarPtr g_bios_keyboard{};

void restart_line(crt::InterruptRegs&) {
    scr_goto(g_start.row, g_start.col, 0);
    const std::string blanks(g_start.col <= kLastColumn ? kLastColumn - g_start.col + 1 : 0, ' ');
    scr_text(blanks.c_str(), kAttrNormal);
    scr_goto(g_start.row, g_start.col, 0);
}

void answer_keys(crt::InterruptRegs& r) {
    const uint8_t fn = static_cast<uint8_t>(r.ax >> 8);
    crt::chain_interrupt(g_bios_keyboard, r);
    const bool key = fn == kReadKey || fn == kReadExtended ||
                     ((fn == kPeekKey || fn == kPeekExtended) && !(r.flags & crt::kZeroFlag));
    if (key && r.ax == kEscKey) r.ax = kCtrlCKey;
}

// Puts the two vectors back however the read ends.
struct Hooks {
    crt::FarPtr dos_handler = crt::getvect(kCtrlC);
    crt::FarPtr keyboard = crt::getvect(kKeyboard);
    Hooks() {
        g_bios_keyboard = keyboard;
        crt::setvect(kCtrlC, crt::interrupt_handler(kHandlerName, restart_line));
        crt::setvect(kKeyboard, crt::interrupt_handler(kFilterName, answer_keys));
    }
    ~Hooks() {
        crt::setvect(kKeyboard, keyboard);
        crt::setvect(kCtrlC, dos_handler);
    }
    Hooks(const Hooks&) = delete;
    Hooks& operator=(const Hooks&) = delete;
};

}  // namespace

char* read_line_here(char* buf, int size) {
    const uint16_t at = scr_where();
    g_start = {static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
    Hooks hooks;
    return crt::gets_line(buf, size);
}

}  // namespace kmqt
