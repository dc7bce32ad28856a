// The instruction trace: one line per instruction (CS:IP, its bytes, its disassembly and the
// registers it changed), interrupts, exceptions and host calls marked, notes of the caller's
// (a module call beginning) between them, and a limit on lines with a note where it stopped.
// Fed by the session step by step; writes to a file it is given.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/cpu/debug.h"
#include "platform/pc/machine.h"

namespace kmqt::debug {

class CpuTrace {
public:
    // `limit`: lines at most (0: no limit).
    CpuTrace(pc::Machine& m, std::FILE* out, uint64_t limit);
    CpuTrace(const CpuTrace&) = delete;
    CpuTrace& operator=(const CpuTrace&) = delete;

    void step(const cpu::Cpu& c, cpu::Tracer::Event event, uint8_t vector);
    // A line of its own, "-- TEXT --", after the instruction before it.
    void note(const std::string& text);
    // The instruction told last is written now (the trace pauses, or ends).
    void flush();
    // The limit was reached: the trace has said so and takes no more lines.
    bool full() const { return full_; }
    uint64_t lines() const { return lines_; }

private:
    void line(const std::string& text);
    void finish_pending(const cpu::Registers& after, uint16_t flags);

    pc::Machine& m_;
    std::FILE* out_;
    uint64_t limit_;
    uint64_t lines_ = 0;
    bool full_ = false;
    // The instruction told last, written once what it changed is known.
    bool pending_ = false;
    std::string text_;
    cpu::Registers before_{};
    uint16_t flags_ = 0;
};

}  // namespace kmqt::debug
