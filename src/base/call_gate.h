// The call gate into a test module: the far call on the shell's stack, and the guard that
// keeps a misbehaving module from taking the program down with it.
#pragma once
#include <cstdint>
#include <string>

#include "base/module_modes.h"

namespace kmqt {

// Enters the module image at startseg + startoff/16 : 0000 in `mode`, with DX = `record` (the
// offset of a diagrec in the work area), and returns the module's AX. The stack holds, from the
// top, the far return address, the work-area segment and the shell's data segment.
//
// The call is the C runtime's far call (crt::far_call): after every call, returned or stopped,
// its guard puts back what the module left otherwise of what the program relies on (the
// interrupt vector table, the interrupt controllers' masks, levels left in service, the keyboard
// controller's command byte).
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

// The name the gate reports a faulting module by. Callers set it before every call (the
// loader from the file name, the pass runner from the slot's filenm); it stays until changed.
void xfer_set_module_name(const std::string& name);

// How a stopped module is reported: by default on the screen, with a wait for a key.
using FaultReporter = void (*)(const std::string& module, const std::string& why, uint16_t cs, uint16_t ip);
void xfer_set_fault_reporter(FaultReporter reporter);
void report_fault_on_screen(const std::string& module, const std::string& why, uint16_t cs, uint16_t ip);

}  // namespace kmqt
