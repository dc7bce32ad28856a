// xfer: the far call into a module image, run on the shell's stack through the C runtime's
// guarded far call, and what a stopped module leaves behind: an unregistered record or a line in
// msgbuf, and the report.
#include <cstdio>
#include <string>

#include "base/call_gate.h"
#include "base/console.h"
#include "base/workarea.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

std::string g_module_name = "test module";
FaultReporter g_reporter = report_fault_on_screen;

constexpr const char* kFaultFormat = "%cfrom xfer: %s stopped at %04X:%04X: %s\n";
constexpr const char* kFaultLine = "from xfer: %s stopped at %04X:%04X: %s\r\n";

// Appends the fault line to msgbuf after whatever the module said, as the message service
// would: at most kMsgMax characters, always NUL-terminated.
void append_to_msgbuf(const std::string& text) {
    uint16_t n = wa::get16(wa::msglen.offset);
    if (n > wa::kMsgMax) n = wa::kMsgMax;
    for (char c : text) {
        if (n >= wa::kMsgMax) break;
        wa::put8(static_cast<uint16_t>(wa::msgbuf.offset + n), static_cast<uint8_t>(c));
        ++n;
    }
    wa::put8(static_cast<uint16_t>(wa::msgbuf.offset + n), 0);
    wa::put16(wa::msglen.offset, n);
}

}  // namespace

void report_fault_on_screen(const std::string& module, const std::string& why, uint16_t cs, uint16_t ip) {
    scr_clear();
    crt::printf(kFaultFormat, 7, module.c_str(), cs, ip, why.c_str());
    kbd_get();
}

void xfer_set_module_name(const std::string& name) { g_module_name = name; }
void xfer_set_fault_reporter(FaultReporter reporter) { g_reporter = reporter ? reporter : report_fault_on_screen; }

uint16_t xfer(uint16_t startoff, uint16_t startseg, uint16_t record, uint16_t mode) {
    const uint16_t entry = static_cast<uint16_t>(startseg + (startoff >> 4));
    crt::FarCall call;
    call.entry = {entry, 0};
    call.ds = call.es = entry;
    call.dx = record;
    call.bx = mode;
    call.pushed = {crt::data_segment(), wa::segment()};
    call.name = g_module_name;
    const crt::FarReturn back = crt::far_call(call);
    if (back.fault.empty()) return back.ax;

    if (mode == mode_identify) {
        wa::put8(static_cast<uint16_t>(record + wa::rec::testnum), 0);
    } else {
        char line[160];
        std::snprintf(line, sizeof line, kFaultLine, g_module_name.c_str(), back.fault_at.seg, back.fault_at.off,
                      back.fault.c_str());
        append_to_msgbuf(line);
    }
    g_reporter(g_module_name, back.fault, back.fault_at.seg, back.fault_at.off);
    return result_error;
}

}  // namespace kmqt
