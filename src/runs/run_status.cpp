// The status line from the progress notes beside the work area and the counts in diagcom.
// Guest memory a module may have scribbled on: every field is checked before it is shown.
#include "runs/run_status.h"

#include <cstdio>

#include "base/module_modes.h"
#include "base/workarea.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

// Builds a one-line progress report from notes kept in guest memory. The dialogue stores the pass
// numbers, and the pass runner calls progress_call before and after each module call, so the line
// is empty between calls. run_status_line only reads these notes and adds up the slots' counters,
// and it bounds the slot number and the table length before using them as an index.
struct ModeName {
    uint16_t mode;
    const char* name;
};
constexpr ModeName kModeNames[] = {
    {mode_identify, "identify"},     {mode_run, "no interrogation"},      {mode_run_halt, "halting on errors"},
    {mode_run_nohalt, "no halting"}, {mode_interrogate, "interrogating"},
};
constexpr size_t kFilenmBytes = 9;

// The fixed text at the end means a mode byte outside the table still gives the %s of the status
// line a string.
const char* mode_name(uint16_t mode) {
    for (const ModeName& m : kModeNames)
        if (m.mode == mode) return m.name;
    return "unknown mode";
}

uint16_t field(int slot, uint16_t f) { return static_cast<uint16_t>(wa::slot_offset(slot) + f); }

// The module's file name as the loader stored it, printable ASCII only.
std::string file_name(int slot) {
    std::string name = crt::peek_string(wa::at(field(slot, wa::rec::filenm)), kFilenmBytes - 1);
    // Bytes from 80h up become question marks whether char is signed or not: they are either
    // negative or above 7Eh.
    for (char& c : name)
        if (c < 0x20 || c > 0x7E) c = '?';
    return name;
}

}  // namespace

void progress_pass(uint16_t pass, uint16_t passes) {
    wa::put16(wa::progress::pass, pass);
    wa::put16(wa::progress::passes, passes);
}

void progress_call(int slot, uint16_t mode) {
    // Stored one higher so that 0 can mean no call: slot 3 is noted as 4, and -1 becomes 0.
    // run_status_line subtracts the 1 again.
    wa::put8(wa::progress::slot, static_cast<uint8_t>(slot < 0 ? 0 : slot + 1));
    wa::put8(wa::progress::mode, static_cast<uint8_t>(mode));
}

std::string run_status_line() {
    const int slot = wa::get8(wa::progress::slot) - 1;
    if (slot < 0 || slot >= wa::kSlots) return {};
    const uint16_t mode = wa::get8(wa::progress::mode);
    const uint16_t pass = wa::get16(wa::progress::pass), passes = wa::get16(wa::progress::passes);
    // Wider than the 16-bit counters they sum: two slots at 40000 passes each give 80000.
    unsigned long done = 0, errors = 0;
    const unsigned registered = wa::get16(wa::testindex.offset);
    for (int i = 0; i < wa::kSlots && static_cast<unsigned>(i) < registered; ++i) {
        done += wa::get16(field(i, wa::rec::passes));
        errors += wa::get16(field(i, wa::rec::errors));
    }
    const int number = static_cast<int8_t>(wa::get8(field(slot, wa::rec::testnum)));
    char where[48];
    if (mode == mode_interrogate || pass == 0)
        std::snprintf(where, sizeof where, "before the passes");
    else if (passes == kProgressContinuous)
        std::snprintf(where, sizeof where, "pass %u (continuous)", static_cast<unsigned>(pass));
    else
        std::snprintf(where, sizeof where, "pass %u of %u", static_cast<unsigned>(pass), static_cast<unsigned>(passes));
    char line[160];
    std::snprintf(line, sizeof line, "test %d %s  %s  mode %u (%s)  passes %lu  errors %lu", number,
                  file_name(slot).c_str(), where, static_cast<unsigned>(mode), mode_name(mode), done, errors);
    return line;
}

}  // namespace kmqt
