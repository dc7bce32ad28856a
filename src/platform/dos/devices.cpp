// The character devices DOS has besides the console: PRN (LPT1) through the BIOS printer service
// INT 17h, one character at a time; NUL and AUX take everything and give nothing.
#include "platform/dos/dos_state.h"

namespace kmqt::dos {

namespace {

constexpr uint8_t kTimeOut = 0x01, kIoError = 0x08, kSelected = 0x10, kNoPaper = 0x20, kNotBusy = 0x80;

uint8_t printer(pc::Machine& m, uint8_t fn, uint8_t c) {
    cpu::Registers r{};
    r.ah() = fn;
    r.al() = c;
    r.dx = 0;
    return call_int(m, 0x17, r).r.ah();
}

}  // namespace

uint16_t prn_put(pc::Machine& m, uint8_t c) {
    uint8_t status = printer(m, 0x00, c);
    // No critical-error prompt: the write stops and reports what the printer said.
    if (status & kNoPaper) return kErrPaper;
    if (status & kTimeOut) return kErrNotReady;
    if (status & kIoError) return kErrWriteFault;
    return kErrNone;
}

uint16_t prn_write(pc::Machine& m, pc::FarPtr src, uint16_t n, uint16_t& error) {
    error = kErrNone;
    for (uint16_t i = 0; i < n; ++i) {
        error = prn_put(m, m.mem.peek8(src + i));
        if (error != kErrNone) return i;
    }
    return n;
}

bool prn_ready(pc::Machine& m) {
    uint8_t status = printer(m, 0x02, 0);
    return (status & kSelected) && (status & kNotBusy) && !(status & (kTimeOut | kIoError | kNoPaper));
}

}  // namespace kmqt::dos
