// The call gate into a test module: the far call on the shell's stack, and the guard that
// keeps a misbehaving module from taking the program down with it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/module_modes.h"

namespace kmqt {

// Enters the module image at startseg + startoff/16 : 0000 in `mode`, with DX = `record` (the
// offset of a diagrec in the work area), and returns the module's AX. The stack holds, from the
// top, the far return address, the work-area segment and the shell's data segment.
//
// The call is the C runtime's far call (crt::far_call): after every call, returned or stopped,
// its guard puts back what the module left otherwise of what the program relies on (the
// interrupt vector table, the interrupt controllers, the keyboard controller, the timer's rate,
// the BIOS data area's keyboard, video and timer fields, DOS's handles and memory arena). The
// gate itself puts back the work area's table: a module may write only the record it is handed
// (every other record of diagcom, testindex and tests_loaded are as the call found them).
//
// A module that faults (an exception no handler takes, a shutdown, an instruction this PC does
// not support) or returns with SS:SP other than it found them is stopped: the runtime resets the
// processor and puts the stack right; the gate shows what happened and where, waits for a key and
// returns result_error. In the identify mode the record's test number is cleared, so the module is not
// registered; in the run modes the same line goes into msgbuf, for the error log.
//
// Before it returns, the gate lets interrupts that came in as the module returned run (a key
// typed at the end of a test reaches the BIOS buffer).
uint16_t xfer(uint16_t startoff, uint16_t startseg, uint16_t record, uint16_t mode);

// What the last call's guard and the gate had to put back, one line each (none for a module that
// kept to the rules).
const std::vector<std::string>& xfer_put_back();

// True when the last call was stopped and the operator asked, at its report, for the run to end:
// a Ctrl-C or Ctrl-Break typed while the module ran or answering the report.
bool xfer_stop_asked();

// The name the gate reports a faulting module by. Callers set it before every call (the
// loader from the file name, the pass runner from the slot's filenm); it stays until changed.
void xfer_set_module_name(const std::string& name);

// How a stopped module is reported: by default on the screen, with a wait for a key (keys typed
// while the module ran are taken away first, so the report is seen; a Ctrl-C or Ctrl-Break among
// them or answering it asks for the run to end).
using FaultReporter = void (*)(const std::string& module, const std::string& why, uint16_t cs, uint16_t ip);
void xfer_set_fault_reporter(FaultReporter reporter);
void report_fault_on_screen(const std::string& module, const std::string& why, uint16_t cs, uint16_t ip);

}  // namespace kmqt
