// The module interface's two vocabularies: the mode a module is entered in (BX) and the
// result it hands back (AX). Plain constants; nothing here depends on the machine.
#pragma once
#include <cstdint>

namespace kmqt {

constexpr uint16_t mode_identify = 1;     // fill the record's testnum and testdesc
constexpr uint16_t mode_run = 2;          // one pass, no interrogation took place
constexpr uint16_t mode_run_halt = 3;     // one pass after interrogation, halt on each error
constexpr uint16_t mode_run_nohalt = 4;   // one pass after interrogation, no halting
constexpr uint16_t mode_interrogate = 5;  // ask the operator, once per run before the passes

constexpr uint16_t result_ok = 0;
constexpr uint16_t result_error = 1;  // the error's text is in msgbuf
constexpr uint16_t result_stop = 2;   // end the run

}  // namespace kmqt
