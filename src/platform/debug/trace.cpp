// Trace lines: the instruction's text is taken before it runs, what it changed once the next
// step shows it (after a host call, what the host did too).
#include "platform/debug/trace.h"

#include <cstdio>

#include "platform/debug/where.h"
#include "platform/pc/stop.h"

namespace kmqt::debug {

namespace {

constexpr const char* kRegisterNames[] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"};
constexpr const char* kSegmentNames[] = {"ES", "CS", "SS", "DS"};

// "AX=1234 SP=FFFA FLAGS=0246": the registers that differ, IP aside (the next line shows it).
std::string changes(const cpu::Registers& a, uint16_t fa, const cpu::Registers& b, uint16_t fb) {
    std::string s;
    char item[16];
    for (int i = 0; i < 8; ++i)
        if (a.w[i] != b.w[i]) {
            std::snprintf(item, sizeof item, " %s=%04X", kRegisterNames[i], b.w[i]);
            s += item;
        }
    for (int i = 0; i < 4; ++i)
        if (a.s[i] != b.s[i]) {
            std::snprintf(item, sizeof item, " %s=%04X", kSegmentNames[i], b.s[i]);
            s += item;
        }
    if (fa != fb) {
        std::snprintf(item, sizeof item, " FLAGS=%04X", fb);
        s += item;
    }
    return s.empty() ? s : s.substr(1);
}

// The PC's interrupt lines by vector: IRQ 0-7 at 08h-0Fh, 8-15 at 70h-77h.
std::string interrupt_name(uint8_t v) {
    char b[48];
    if (v >= 0x08 && v <= 0x0F)
        std::snprintf(b, sizeof b, "interrupt %02Xh (IRQ %d)", v, v - 0x08);
    else if (v >= 0x70 && v <= 0x77)
        std::snprintf(b, sizeof b, "interrupt %02Xh (IRQ %d)", v, v - 0x70 + 8);
    else
        std::snprintf(b, sizeof b, "interrupt %02Xh", v);
    return b;
}

}  // namespace

CpuTrace::CpuTrace(pc::Machine& m, std::FILE* out, uint64_t limit) : m_(m), out_(out), limit_(limit) {}

void CpuTrace::line(const std::string& text) {
    if (full_) return;
    if (limit_ && lines_ >= limit_) {
        std::fprintf(out_, "-- the trace stops here: %llu lines, as --cpu-trace-limit says; the machine ran on --\n",
                     static_cast<unsigned long long>(lines_));
        full_ = true;
        return;
    }
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    ++lines_;
}

void CpuTrace::finish_pending(const cpu::Registers& after, uint16_t flags) {
    if (!pending_) return;
    pending_ = false;
    std::string s = text_;
    const std::string ch = changes(before_, flags_, after, flags);
    if (!ch.empty()) {
        if (s.size() < 64) s.append(64 - s.size(), ' ');
        s += " " + ch;
    }
    line(s);
}

void CpuTrace::step(const cpu::Cpu& c, cpu::Tracer::Event event, uint8_t vector) {
    if (full_) return;
    using E = cpu::Tracer::Event;
    if (event == E::Instruction) {
        finish_pending(c.r, c.flags());
        text_ = instruction_text(m_, c.r.cs, c.r.ip);
        before_ = c.r;
        flags_ = c.flags();
        pending_ = true;
        return;
    }
    // An interrupt or exception was delivered: the instruction before it ended as its frame
    // tells.
    const pc::Where w = pc::where_before_interrupt(c, m_.mem.data());
    finish_pending(w.r, w.flags);
    char b[96];
    if (event == E::Interrupt) {
        line("-- " + interrupt_name(vector) + " --");
    } else if (event == E::Exception) {
        std::snprintf(b, sizeof b, "-- exception %02Xh --", vector);
        line(b);
    } else {
        std::snprintf(b, sizeof b, "-- host code calls INT %02Xh --", vector);
        line(b);
    }
}

void CpuTrace::note(const std::string& text) {
    flush();
    line("-- " + text + " --");
}

void CpuTrace::flush() {
    if (pending_) finish_pending(m_.cpu.r, m_.cpu.flags());
    std::fflush(out_);
}

}  // namespace kmqt::debug
