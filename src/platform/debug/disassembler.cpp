// Capstone, opened once in 16-bit mode with operand details, and what its details say about
// memory: explicit operands by their registers, the stack and the vector table by the
// instruction.
#include "platform/debug/disassembler.h"

#include <capstone/capstone.h>

#include <cstdio>

namespace kmqt::debug {

namespace {

// Owns the one Capstone handle. A failed open leaves the handle at 0, which the destructor and
// Decoded test before they use it, so decoding then yields nothing.
class Capstone {
public:
    Capstone() {
        if (cs_open(CS_ARCH_X86, CS_MODE_16, &handle_) != CS_ERR_OK) {
            handle_ = 0;
            return;
        }
        // Without details insn->detail would not be filled in, and memory_accesses reads its
        // operands and prefixes from there.
        cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
    }
    ~Capstone() {
        if (handle_) cs_close(&handle_);
    }
    // A copy would close the same handle twice.
    Capstone(const Capstone&) = delete;
    Capstone& operator=(const Capstone&) = delete;
    csh handle() const { return handle_; }

private:
    csh handle_ = 0;
};

// The static is opened on the first call and shared by every later one; 0 means Capstone could not
// be opened.
csh capstone() {
    static Capstone c;
    return c.handle();
}

// One decoded instruction, freed with its owner.
class Decoded {
public:
    // Decodes at most one instruction from at most 16 bytes. Without a handle, or with bytes that
    // do not decode, count_ stays 0, so get() returns null and the destructor frees nothing.
    Decoded(const uint8_t* bytes, size_t n, uint16_t ip) {
        if (csh h = capstone()) count_ = cs_disasm(h, bytes, n < 16 ? n : 16, ip, 1, &insn_);
    }
    ~Decoded() {
        if (count_) cs_free(insn_, count_);
    }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    const cs_insn* get() const { return count_ ? insn_ : nullptr; }

private:
    cs_insn* insn_ = nullptr;
    size_t count_ = 0;
};

// Capstone's word and segment registers as the CPU numbers them (AX CX DX BX SP BP SI DI;
// ES CS SS DS); -1 for none.
int word_register(x86_reg reg) {
    // The results index Registers::w in memory_accesses. An operand without a base or index falls
    // to the default, and -1 there means nothing is added.
    switch (reg) {
        case X86_REG_AX: return 0;
        case X86_REG_CX: return 1;
        case X86_REG_DX: return 2;
        case X86_REG_BX: return 3;
        case X86_REG_SP: return 4;
        case X86_REG_BP: return 5;
        case X86_REG_SI: return 6;
        case X86_REG_DI: return 7;
        default: return -1;
    }
}

int segment_register(x86_reg reg) {
    switch (reg) {
        case X86_REG_ES: return 0;
        case X86_REG_CS: return 1;
        case X86_REG_SS: return 2;
        case X86_REG_DS: return 3;
        default: return -1;
    }
}

// The segment override of the instruction, or -1.
int segment_override(const cs_x86& x) {
    // Capstone keeps the segment override in the second prefix slot; the first holds REP and its
    // like.
    switch (x.prefix[1]) {
        case X86_PREFIX_ES: return 0;
        case X86_PREFIX_CS: return 1;
        case X86_PREFIX_SS: return 2;
        case X86_PREFIX_DS: return 3;
        default: return -1;
    }
}

}  // namespace

std::string hex_bytes(const uint8_t* bytes, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        // Four chars hold the longest piece: a space, two digits and the terminating zero.
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

Instruction disassemble(const uint8_t* bytes, size_t n, uint16_t ip) {
    Decoded d(bytes, n, ip);
    const cs_insn* insn = d.get();
    // The empty Instruction has length 0, which tells the caller that nothing was decoded.
    if (!insn) return {};
    Instruction out;
    out.length = insn->size;
    out.text = insn->mnemonic;
    if (insn->op_str[0]) out.text += std::string(" ") + insn->op_str;
    return out;
}

// Works from the registers as they stand before the instruction runs. Explicit memory operands
// come first, then what the opcode implies; PUSH of a memory operand thus gives two entries, the
// read and the stack write.
std::vector<MemoryAccess> memory_accesses(const uint8_t* bytes, size_t n, const cpu::Registers& r, uint16_t flags) {
    Decoded d(bytes, n, r.ip);
    const cs_insn* insn = d.get();
    std::vector<MemoryAccess> out;
    if (!insn) return out;
    const cs_x86& x = insn->detail->x86;
    const bool rep = x.prefix[0] == X86_PREFIX_REP || x.prefix[0] == X86_PREFIX_REPNE;
    const int override_seg = segment_override(x);
    // A REP string's elements all, from the first in the direction DF says.
    const uint32_t elements = rep ? r.cx : 1;
    // REP with CX = 0 runs no element and so touches no memory.
    if (rep && elements == 0) return out;
    const bool down = flags & cpu::kDF;
    for (int i = 0; i < x.op_count; ++i) {
        const cs_x86_op& o = x.operands[i];
        if (o.type != X86_OP_MEM || !(o.access & (CS_AC_READ | CS_AC_WRITE))) continue;
        const int base = word_register(o.mem.base), index = word_register(o.mem.index);
        int seg = segment_register(o.mem.segment);
        // The operand's own segment wins, then the override prefix, then the default: SS (2) for a
        // base of BP or SP, DS (3) for the rest.
        if (seg < 0) seg = override_seg >= 0 ? override_seg : (base == 5 || base == 4) ? 2 : 3;
        uint16_t off = static_cast<uint16_t>(o.mem.disp);
        // Sums are cut to 16 bits, so offsets wrap within the segment: displacement -2 is FFFEh,
        // and with BP = 0100h gives 00FEh.
        if (base >= 0) off = static_cast<uint16_t>(off + r.w[base]);
        if (index >= 0) off = static_cast<uint16_t>(off + r.w[index]);
        uint32_t size = o.size ? o.size : 1;
        if (insn->id == X86_INS_LES || insn->id == X86_INS_LDS) size = 4;  // a far pointer
        if (elements > 1) {
            // Moves the start to the lowest address. Four words going down from 0100h start at
            // 0100h - 3 * 2 = 00FAh and span 8 bytes.
            if (down) off = static_cast<uint16_t>(off - (elements - 1) * size);
            size *= elements;
        }
        out.push_back({r.s[seg], off, size, (o.access & CS_AC_READ) != 0, (o.access & CS_AC_WRITE) != 0});
    }
    // The stack grows down, so the stretch starts at the new SP: with SP = 0100h a two-byte push
    // writes 00FEh-00FFh.
    auto push = [&](uint32_t bytes_pushed) {
        out.push_back({r.ss, static_cast<uint16_t>(r.sp - bytes_pushed), bytes_pushed, false, true});
    };
    auto pop = [&](uint32_t bytes_popped) { out.push_back({r.ss, r.sp, bytes_popped, true, false}); };
    // An interrupt pushes FLAGS, CS and IP, six bytes, then reads its four-byte vector from
    // segment 0: INT 21h reads at 0084h.
    auto vector = [&](uint8_t v) {
        push(6);
        out.push_back({0, static_cast<uint16_t>(4u * v), 4, true, false});
    };
    switch (insn->id) {
        case X86_INS_PUSH: push(2); break;
        case X86_INS_PUSHF: push(2); break;
        case X86_INS_PUSHAW: push(16); break;
        case X86_INS_POP: pop(2); break;
        case X86_INS_POPF: pop(2); break;
        case X86_INS_POPAW: pop(16); break;
        case X86_INS_CALL: push(2); break;
        case X86_INS_LCALL: push(4); break;
        case X86_INS_RET: pop(2); break;
        case X86_INS_RETF: pop(4); break;
        case X86_INS_IRET: pop(6); break;
        case X86_INS_INT: vector(static_cast<uint8_t>(x.operands[0].imm)); break;
        case X86_INS_INT3: vector(3); break;
        case X86_INS_INT1: vector(1); break;
        case X86_INS_INTO:
            // INTO interrupts only when OF is set; otherwise it touches no memory.
            if (flags & cpu::kOF) vector(4);
            break;
        case X86_INS_ENTER: push(2); break;
        // LEAVE copies BP to SP before it pops, so the word comes from SS:BP, not from the current
        // SP.
        case X86_INS_LEAVE: out.push_back({r.ss, r.bp, 2, true, false}); break;
        case X86_INS_XLATB: {
            const int seg = override_seg >= 0 ? override_seg : 3;
            // The table index is AL alone, hence the mask on AX; BX + AL wraps at 16 bits.
            out.push_back({r.s[seg], static_cast<uint16_t>(r.bx + (r.ax & 0xFF)), 1, true, false});
            break;
        }
        default: break;
    }
    return out;
}

}  // namespace kmqt::debug
