// The debugger's parts a run asks for on its command line: the GDB stub (--gdb), the instruction
// trace (--cpu-trace) and the coverage of a module's listing (--coverage). Set up before the
// machine starts (a bad port or file is a usage error), attached to each machine the run starts,
// told of module calls and of the run's end. Nothing of it exists when none is asked for.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace kmqt::debug {
class Session;
class GdbStub;
class CpuTrace;
class Coverage;
}  // namespace kmqt::debug

namespace kmqt::app {

struct DebugOptions {
    std::string gdb;                   // [HOST:]PORT; empty: no stub
    std::string cpu_trace;             // the trace file; empty: no trace
    bool trace_modules_only = false;   // lines only while a module call runs
    std::string trace_start;           // a place: lines from the first instruction there on
    std::string trace_stop;            // a place: no lines from the first instruction there on
    uint64_t trace_limit = 1'000'000;  // lines at most; 0: no limit
    std::string coverage;              // a module's listing (nasm -l) to annotate; empty: none
    bool any() const { return !gdb.empty() || !cpu_trace.empty() || !coverage.empty(); }
};

// A mistake in these options, for "kmqt: MESSAGE" and exit status 2.
struct DebugSetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A place as the command line names it: SEG:OFF or a linear address in hexadecimal (12345,
// 12345h, 0x12345), or for kmqt module +OFF, an offset into the module's image.
struct Place {
    bool in_module = false;
    uint32_t value = 0;
};
// Throws DebugSetupError naming `option` when `text` is none of those.
Place parse_place(const std::string& option, const std::string& text, bool module_offsets);

class Debugging {
public:
    // Opens the trace file, reads the listing and listens on the stub's port.
    Debugging(const DebugOptions& options, bool module_command);
    ~Debugging();
    Debugging(const Debugging&) = delete;
    Debugging& operator=(const Debugging&) = delete;

    // Says on standard error where the stub listens, and waits for a debugger (no stub:
    // nothing to wait for).
    void wait_for_debugger();
    // A machine starts: the session goes on it (before anything runs there).
    void attach(pc::Machine& m);
    // The machine holds for the debugger before its next instruction.
    void hold_now();
    // ... before the first instruction at `linear`.
    void hold_at(uint32_t linear);
    // The module's image lies at `base`, `size` bytes: +OFF places and the coverage count
    // there.
    void module_loaded(uint32_t base, const std::vector<uint8_t>& image);
    // A module call begins or ended.
    void module_call(bool entering, const std::string& module, uint16_t mode);
    // The machine goes: the session leaves it (breakpoints kept for the next).
    void detach();
    // The coverage's listing written back annotated (what it did, for standard output), or
    // nothing without --coverage. Throws DebugSetupError when the listing cannot be written.
    std::string write_coverage(const std::string& what);
    // The run ended with `status`: a debugger waiting hears it, the trace is flushed.
    void finish(int status);

    debug::Session* session() { return session_.get(); }

private:
    void trace_gate();

    DebugOptions o_;
    bool module_command_;
    std::unique_ptr<debug::GdbStub> stub_;
    std::FILE* trace_file_ = nullptr;
    std::unique_ptr<debug::CpuTrace> trace_;
    std::string listing_;
    std::unique_ptr<debug::Coverage> coverage_;
    std::vector<uint8_t> image_;
    std::unique_ptr<debug::Session> session_;
    std::vector<uint32_t> breakpoints_;  // carried from one machine to the next (--reboot)
    std::optional<Place> start_, stop_;
    bool started_ = true, stopped_ = false, in_call_ = false;
    uint32_t module_base_ = 0;
    bool module_known_ = false;
};

}  // namespace kmqt::app
