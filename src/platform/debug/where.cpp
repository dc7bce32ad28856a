// The registers and the instruction at CS:IP as text.
#include "platform/debug/where.h"

#include <cstdio>

#include "platform/cpu/host_call.h"
#include "platform/debug/disassembler.h"

namespace kmqt::debug {

namespace {

struct FlagName {
    uint16_t bit;
    const char* name;
};
// The order here is the order of the output, lowest bit first: flags 0x0246 read "PF ZF IF". Bits
// without an entry are dropped.
constexpr FlagName kFlagNames[] = {{cpu::kCF, "CF"}, {cpu::kPF, "PF"}, {cpu::kAF, "AF"},
                                   {cpu::kZF, "ZF"}, {cpu::kSF, "SF"}, {cpu::kTF, "TF"},
                                   {cpu::kIF, "IF"}, {cpu::kDF, "DF"}, {cpu::kOF, "OF"}};

}  // namespace

std::string flags_text(uint16_t flags) {
    std::string s;
    for (const FlagName& f : kFlagNames)
        if (flags & f.bit) s.append(s.empty() ? "" : " ").append(f.name);
    return s;
}

std::string registers_text(const cpu::Registers& r, uint16_t flags) {
    char b[200];
    // Thirteen registers at 8 characters each and 10 for the flags make 114, well inside the
    // buffer.
    std::snprintf(b, sizeof b,
                  "AX=%04X BX=%04X CX=%04X DX=%04X SI=%04X DI=%04X BP=%04X SP=%04X DS=%04X ES=%04X SS=%04X "
                  "CS=%04X IP=%04X FLAGS=%04X",
                  r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.sp, r.ds, r.es, r.ss, r.cs, r.ip, flags);
    return std::string(b) + " (" + flags_text(flags) + ")";
}

CodeBytes code_at(const pc::Machine& m, uint32_t linear) {
    CodeBytes c{};
    const uint8_t* mem = m.mem.data();
    c.n = sizeof c.b;
    // The mask wraps a read past the end of memory to address 0, which needs kSize to be a power
    // of two. All 16 bytes are always filled.
    for (size_t i = 0; i < c.n; ++i) c.b[i] = mem[(linear + i) & (pc::Memory::kSize - 1)];
    return c;
}

std::string instruction_text(const pc::Machine& m, uint16_t seg, uint16_t off) {
    // The bytes as the CPU fetches them: the offset wraps inside the segment.
    CodeBytes c{};
    c.n = sizeof c.b;
    const uint8_t* mem = m.mem.data();
    // The cast does the wrapping: from offset FFFE, the third byte comes from offset 0 of the same
    // segment, where code_at would run on linearly.
    for (size_t i = 0; i < c.n; ++i)
        c.b[i] = mem[(pc::linear(seg, static_cast<uint16_t>(off + i))) & (pc::Memory::kSize - 1)];
    char at[16];
    std::snprintf(at, sizeof at, "%04X:%04X", seg, off);
    std::string bytes, text;
    // Outside the ROM segment the same two opcode bytes go to the disassembler like any others.
    if (c.b[0] == cpu::kHostCallOp0 && c.b[1] == cpu::kHostCallOp1 && seg == pc::Machine::kRomSeg) {
        // Low byte first: 05 01 is call 261.
        const uint16_t call = static_cast<uint16_t>(c.b[2] | c.b[3] << 8);
        bytes = hex_bytes(c.b, cpu::kHostCallBytes);
        text = "(host call " + std::to_string(call);
        // A number with no registered service is shown bare, never looked up.
        if (call < m.host_call_count()) text += ": " + m.host_call_name(call);
        text += ")";
    } else {
        Instruction insn = disassemble(c.b, c.n, off);
        // Length 0 means nothing was decoded, so just the first byte is shown.
        if (insn.length) {
            bytes = hex_bytes(c.b, insn.length);
            text = insn.text;
        } else {
            bytes = hex_bytes(c.b, 1);
            text = "(not an instruction)";
        }
    }
    char line[160];
    // Text too long for the buffer is cut, not overrun.
    std::snprintf(line, sizeof line, "%s  %-20s %s", at, bytes.c_str(), text.c_str());
    return line;
}

// Registers come from the saved w, but the instruction bytes from memory as it is now.
std::string where_text(const pc::Machine& m, const pc::Where& w) {
    return instruction_text(m, w.r.cs, w.r.ip) + "\n" + registers_text(w.r, w.flags);
}

}  // namespace kmqt::debug
