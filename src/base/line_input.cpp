// read_line_here: the DOS Ctrl-C handler (interrupt 23h) is ours for the length of one read. DOS
// calls it after its ^C and line end; it puts the answer's row back and returns, and DOS starts
// the line again at the cursor. The handler is a host call whose ROM stub is placed once per
// machine and remembered in the program's static data.
#include "base/line_input.h"

#include <stdexcept>
#include <string>

#include "base/console.h"
#include "base/workarea.h"
#include "platform/cpu/host_call.h"
#include "platform/dos/crt.h"
#include "platform/pc/machine.h"

namespace kmqt {

namespace {

constexpr uint8_t kCtrlC = 0x23;
constexpr uint8_t kLastColumn = 78;  // column 79 is the frame's
constexpr uint8_t kIret = 0xCF;
constexpr const char* kHandlerName = "line restart";

struct LineStart {
    uint8_t row = 0, col = 0;
};
LineStart g_start;

void restart_line() {
    scr_goto(g_start.row, g_start.col, 0);
    const std::string blanks(g_start.col <= kLastColumn ? kLastColumn - g_start.col + 1 : 0, ' ');
    scr_text(blanks.c_str(), kAttrNormal);
    scr_goto(g_start.row, g_start.col, 0);
}

pc::FarPtr handler_stub() {
    pc::Machine& m = pc::current();
    const pc::FarPtr known{wa::get16(static_cast<uint16_t>(wa::break_stub + 2)), wa::get16(wa::break_stub)};
    if (known.seg == pc::Machine::kRomSeg && m.mem.peek8(known) == cpu::kHostCallOp0 &&
        m.mem.peek8(known + 1) == cpu::kHostCallOp1 && m.mem.peek8(known + 4) == kIret) {
        try {
            if (m.host_call_name(m.mem.peek16(known + 2)) == kHandlerName) return known;
        } catch (const std::out_of_range&) {
            // not a host call of this machine: place a new stub
        }
    }
    const pc::FarPtr stub = m.interrupt_stub(m.add_host_call(kHandlerName, [](pc::Machine&) { restart_line(); }));
    wa::put16(wa::break_stub, stub.off);
    wa::put16(static_cast<uint16_t>(wa::break_stub + 2), stub.seg);
    return stub;
}

}  // namespace

char* read_line_here(char* buf, int size) {
    pc::Machine& m = pc::current();
    const uint16_t at = scr_where();
    g_start = {static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
    const pc::FarPtr dos_handler = m.vector(kCtrlC);
    m.set_vector(kCtrlC, handler_stub());
    char* got = nullptr;
    try {
        got = crt::gets_line(buf, size);
    } catch (...) {
        m.set_vector(kCtrlC, dos_handler);
        throw;
    }
    m.set_vector(kCtrlC, dos_handler);
    return got;
}

}  // namespace kmqt
