// run_pass: per selected slot, an empty msgbuf, the call, the keys drained (a Ctrl-C among them,
// or one that answered the report of a stopped module, stops the run), then the stop, the log
// record and the counters in that order. With debug_mode set, a trace before each call and
// after each call with a nonzero result, each waiting for a key (a Ctrl-C typed there stops the
// run); the program itself never runs a pass then, since debug mode shows the table dump in
// place of the dialogue.
#include "runs/run_pass.h"

#include <string>

#include "base/call_gate.h"
#include "base/console.h"
#include "base/module_modes.h"
#include "base/workarea.h"
#include "errorlog/log_error.h"
#include "platform/dos/crt.h"
#include "runs/run_status.h"

namespace kmqt {

namespace {

constexpr const char* kTraceCall =
    "calling xfer with diagcom[i].startoff: %x diagcom[i].startseg: %x record pointer:%x\n";
constexpr const char* kTraceBack = "back from xfer: AX is %x\n";
constexpr uint8_t kCtrlC = 3;
constexpr uint16_t kCtrlBreak = 0x0000;  // what the BIOS leaves in the buffer for Ctrl-Break
constexpr size_t kFilenmBytes = 9;

uint16_t field(int slot, uint16_t f) { return static_cast<uint16_t>(wa::slot_offset(slot) + f); }

// Discards every waiting key; true when one of them was a Ctrl-C, or a Ctrl-Break, which DOS
// takes for a Ctrl-C too.
bool drain_keys() {
    bool ctrl_c = false;
    while (kbd_empty() == 0) {
        const uint16_t key = kbd_get();
        if ((key & 0xFF) == kCtrlC || key == kCtrlBreak) ctrl_c = true;
    }
    return ctrl_c;
}

// A debug trace and its key; true when the key was a Ctrl-C.
bool trace_key() { return (kbd_get() & 0xFF) == kCtrlC; }

}  // namespace

int run_pass(int16_t mode) {
    const bool debug = wa::get16(wa::debug_mode.offset) == 1;
    const uint16_t registered = wa::get16(wa::testindex.offset);
    const uint16_t record = wa::slot_offset(registered);
    bool called = false;
    for (int i = 0; i < wa::kSlots; ++i) {
        if (wa::get8(field(i, wa::rec::run)) == 0) continue;
        // A slot behind the registered tests holds no image, only what a module wrote into the
        // record it was handed: it may look registered, but its start address leads nowhere.
        if (i >= registered) continue;
        called = true;
        wa::put8(wa::msgbuf.offset, 0);
        wa::put16(wa::msglen.offset, 0);

        const uint16_t off = wa::get16(field(i, wa::rec::startoff));
        const uint16_t seg = wa::get16(field(i, wa::rec::startseg));
        if (debug) {
            scr_clear();
            crt::printf(kTraceCall, static_cast<unsigned>(off), static_cast<unsigned>(seg),
                        static_cast<unsigned>(record));
            if (trace_key()) return 1;
        }
        xfer_set_module_name(crt::peek_string(wa::at(field(i, wa::rec::filenm)), kFilenmBytes));
        progress_call(i, static_cast<uint16_t>(mode));
        const uint16_t result = xfer(off, seg, record, static_cast<uint16_t>(mode));
        progress_call(-1, 0);

        bool stop = result == result_stop;
        if (drain_keys() || xfer_stop_asked()) stop = true;
        if (stop) return 1;
        if (debug && result != 0) {
            crt::printf(kTraceBack, static_cast<unsigned>(result));
            if (trace_key()) return 1;
        }

        if (result == result_error && wa::get8(wa::log_errors) && wa::get8(field(i, wa::rec::err)) == 0) log_error();
        if (mode < mode_interrogate)
            wa::put16(field(i, wa::rec::passes), static_cast<uint16_t>(wa::get16(field(i, wa::rec::passes)) + 1));
        if (result == result_error) {
            if (wa::get16(wa::log_every_pass.offset) == 0) wa::put8(field(i, wa::rec::err), 1);
            wa::put16(field(i, wa::rec::errors), static_cast<uint16_t>(wa::get16(field(i, wa::rec::errors)) + 1));
        }
    }
    return called ? 0 : 1;
}

}  // namespace kmqt
