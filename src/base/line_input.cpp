// read_line_here: the DOS Ctrl-C handler (interrupt 23h) is ours for the length of one read. DOS
// calls it after its ^C and line end; it puts the answer's row back and returns, and DOS starts
// the line again at the cursor. The handler is an interrupt function of the program, placed once
// per machine by the C runtime.
#include "base/line_input.h"

#include <string>

#include "base/console.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

constexpr uint8_t kCtrlC = 0x23;
constexpr uint8_t kLastColumn = 78;  // column 79 is the frame's
constexpr const char* kHandlerName = "line restart";

struct LineStart {
    uint8_t row = 0, col = 0;
};
LineStart g_start;

void restart_line(crt::InterruptRegs&) {
    scr_goto(g_start.row, g_start.col, 0);
    const std::string blanks(g_start.col <= kLastColumn ? kLastColumn - g_start.col + 1 : 0, ' ');
    scr_text(blanks.c_str(), kAttrNormal);
    scr_goto(g_start.row, g_start.col, 0);
}

}  // namespace

char* read_line_here(char* buf, int size) {
    const uint16_t at = scr_where();
    g_start = {static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
    const crt::FarPtr dos_handler = crt::getvect(kCtrlC);
    crt::setvect(kCtrlC, crt::interrupt_handler(kHandlerName, restart_line));
    char* got = nullptr;
    try {
        got = crt::gets_line(buf, size);
    } catch (...) {
        crt::setvect(kCtrlC, dos_handler);
        throw;
    }
    crt::setvect(kCtrlC, dos_handler);
    return got;
}

}  // namespace kmqt
