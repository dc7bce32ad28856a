// Decodes runs of the common instructions into uops (block.h) for the loop's block engine:
// on past conditional branches, through forward jumps, with compare-and-branch pairs fused,
// a trace for each branch target inside the block, and lean handlers where flags go unread;
// the first instruction it does not know, or a transfer, ends a trace. Reads guest memory
// only; the semantics stay in the handlers, the timings in rules.h.
#include <algorithm>
#include <cstring>

#include "platform/cpu/ops.h"

namespace kmqt::cpu {
namespace {

using K = UopKind;
constexpr K kNone = K::Count;

enum : uint8_t { AX, CX, DX, BX, SP, BP, SI, DI };
enum : uint8_t { RR8, RR16, MR8, MR16, RM8, RM16, RI8, RI16, MI8, MI16 };  // KMQT_ALU_UOPS order

K alu_kind(unsigned op, unsigned form) { return static_cast<K>(static_cast<unsigned>(K::AluRR8_0) + op * 10 + form); }
K plus(K k, unsigned n) { return static_cast<K>(static_cast<unsigned>(k) + n); }

// A byte load into a register: the low or the high half of its word (`reg` then names the
// word), so the handler does not work that out on every run.
K load_byte(Uop& u) {
    if (u.reg < 4) return K::MovRM8L;
    u.reg &= 3;
    return K::MovRM8H;
}

struct Reader {
    const uint8_t* p;
    unsigned n;
    unsigned pos = 0;
    bool ok = true;
    uint8_t u8() {
        if (pos >= n) {
            ok = false;
            return 0;
        }
        return p[pos++];
    }
    uint16_t u16() {
        uint16_t lo = u8();
        return static_cast<uint16_t>(lo | (u8() << 8));
    }
    uint16_t s8() { return static_cast<uint16_t>(static_cast<int8_t>(u8())); }
};

// ModRM into the uop's reg/rm or address fields, by the address forms of rules.h (as the
// interpreter's Cpu::modrm() in access.h); the segment follows the default (SS for
// BP-based addresses) unless `seg` overrides it. True for a memory operand.
bool modrm(Reader& rd, Uop& u, int seg) {
    uint8_t b = rd.u8();
    unsigned mod = b >> 6, rm = b & 7;
    u.reg = (b >> 3) & 7;
    u.rm = static_cast<uint8_t>(rm);
    if (mod == 3) return false;
    const AddressForm& f = kAddressForms[rm];
    u.base = f.base;
    u.index = f.index;
    u.mbase = 0xFFFF;
    u.mindex = f.indexed ? 0xFFFF : 0;
    uint8_t def = f.stack ? 2 : 3;  // SS : DS
    if (direct_address(b)) {
        u.disp = rd.u16();
        u.base = 0;
        u.mbase = 0;
        def = 3;
    } else if (mod == 1) {
        u.disp = rd.s8();
    } else if (mod == 2) {
        u.disp = rd.u16();
    }
    u.seg = static_cast<uint8_t>(seg >= 0 ? seg : def);
    return true;
}

// A direct offset (A0-A3): an address of the displacement alone.
void direct(Reader& rd, Uop& u, int seg) {
    u.disp = rd.u16();
    u.seg = static_cast<uint8_t>(seg >= 0 ? seg : 3);
}

// One instruction into `u`; kNone when the block engine leaves it to the interpreter.
// `ends` is set for control transfers.
K decode_one(Reader& rd, Uop& u, bool& ends) {
    int seg = -1;
    unsigned prefixes = 0;
    uint8_t op;
    for (;;) {
        op = rd.u8();
        if (op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E)
            seg = (op >> 3) & 3;
        else if (op == 0xF0 || op == 0xF1 || op == 0xF2 || op == 0xF3) {
        }  // no string ops here
        else
            break;
        // Four prefixes and the longest instruction make 10 bytes: from the fifth on the
        // interpreter applies the 286's 10-byte limit (Cpu::prefix()).
        if (++prefixes >= 5) return kNone;
    }
    if (!rd.ok) return kNone;
    // One line per opcode where it fits.
    // clang-format off
    if (op < 0x40 && (op & 7) < 6) {  // ALU
        unsigned alu = op >> 3;
        bool cmp = alu == 7;
        switch (op & 7) {
        case 0:
        case 1: {
            bool w = op & 1;
            bool mem = modrm(rd, u, seg);
            u.cyc = mem ? clocks::alu_mr(cmp) : clocks::alu_rr;
            return alu_kind(alu, mem ? (w ? MR16 : MR8) : (w ? RR16 : RR8));
        }
        case 2:
        case 3: {
            bool w = op & 1;
            bool mem = modrm(rd, u, seg);
            u.cyc = mem ? clocks::alu_rm : clocks::alu_rr;
            if (!mem) std::swap(u.reg, u.rm);  // destination in rm, source in reg
            return alu_kind(alu, mem ? (w ? RM16 : RM8) : (w ? RR16 : RR8));
        }
        case 4: u.rm = AX; u.imm = rd.u8(); u.cyc = clocks::alu_ri; return alu_kind(alu, RI8);
        default: u.rm = AX; u.imm = rd.u16(); u.cyc = clocks::alu_ri; return alu_kind(alu, RI16);
        }
    }
    switch (op) {
    case 0x06: case 0x0E: case 0x16: case 0x1E: u.reg = (op >> 3) & 3; u.cyc = clocks::push; return K::PushSeg;
    case 0x07: case 0x1F: u.reg = (op >> 3) & 3; u.cyc = clocks::pop; return K::PopSeg;
    case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
        u.rm = op & 7; u.cyc = clocks::inc_r; return K::IncR16;
    case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
        u.rm = op & 7; u.cyc = clocks::inc_r; return K::DecR16;
    case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
        u.rm = op & 7; u.cyc = clocks::push; return K::PushR16;
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
        u.rm = op & 7; u.cyc = clocks::pop; return K::PopR16;
    case 0x68: u.imm = rd.u16(); u.cyc = clocks::push; return K::PushImm;
    case 0x6A: u.imm = rd.s8(); u.cyc = clocks::push; return K::PushImm;
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
    case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F:
        u.imm = rd.s8(); u.cyc = clocks::jcc_not; return plus(K::Jcc0, op & 15);  // not taken: on in the block
    case 0x80: case 0x81: case 0x82: case 0x83: {
        bool w = op & 1;
        bool mem = modrm(rd, u, seg);
        u.imm = (op == 0x81) ? rd.u16() : (op == 0x83) ? rd.s8() : rd.u8();
        u.cyc = mem ? clocks::alu_mi(u.reg == 7) : clocks::alu_ri;
        return alu_kind(u.reg, mem ? (w ? MI16 : MI8) : (w ? RI16 : RI8));
    }
    case 0x84: case 0x85: {
        bool w = op & 1;
        bool mem = modrm(rd, u, seg);
        u.cyc = mem ? clocks::test_rm : clocks::test_rr;
        return mem ? (w ? K::TestRM16 : K::TestRM8) : (w ? K::TestRR16 : K::TestRR8);
    }
    case 0x86: case 0x87:
        if (modrm(rd, u, seg)) return kNone;
        u.cyc = clocks::xchg_rr;
        return op & 1 ? K::XchgRR16 : K::XchgRR8;
    case 0x88: case 0x89: {
        bool mem = modrm(rd, u, seg);
        u.cyc = mem ? clocks::mov_mr : clocks::mov_rr;
        return mem ? (op & 1 ? K::MovMR16 : K::MovMR8) : (op & 1 ? K::MovRR16 : K::MovRR8);
    }
    case 0x8A: case 0x8B: {
        bool mem = modrm(rd, u, seg);
        u.cyc = mem ? clocks::mov_rm : clocks::mov_rr;
        if (!mem) std::swap(u.reg, u.rm);
        return mem ? (op & 1 ? K::MovRM16 : load_byte(u)) : (op & 1 ? K::MovRR16 : K::MovRR8);
    }
    case 0x8C: {
        bool mem = modrm(rd, u, seg);
        if (u.reg > 3) return kNone;
        u.cyc = mem ? clocks::mov_m_sreg : clocks::mov_r_sreg;
        return mem ? K::MovMSeg : K::MovRSeg;
    }
    case 0x8D:
        if (!modrm(rd, u, seg)) return kNone;
        u.cyc = clocks::lea;
        return K::Lea;
    case 0x8E: {
        bool mem = modrm(rd, u, seg);
        if (u.reg != 0 && u.reg != 3) return kNone;  // CS, SS (shadow) and no-such: interpreter
        u.cyc = mem ? clocks::mov_sreg_m : clocks::mov_sreg_r;
        return mem ? K::MovSegM : K::MovSegR;
    }
    case 0x90: u.cyc = clocks::nop; return K::Nop;
    case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
        u.rm = op & 7; u.reg = AX; u.cyc = clocks::xchg_rr; return K::XchgRR16;
    case 0x98: u.cyc = clocks::convert; return K::Cbw;
    case 0x99: u.cyc = clocks::convert; return K::Cwd;
    case 0xA0: direct(rd, u, seg); u.reg = AX; u.cyc = clocks::mov_acc_load; return load_byte(u);
    case 0xA1: direct(rd, u, seg); u.reg = AX; u.cyc = clocks::mov_acc_load; return K::MovRM16;
    case 0xA2: direct(rd, u, seg); u.reg = AX; u.cyc = clocks::mov_acc_store; return K::MovMR8;
    case 0xA3: direct(rd, u, seg); u.reg = AX; u.cyc = clocks::mov_acc_store; return K::MovMR16;
    case 0xA8: u.rm = AX; u.imm = rd.u8(); u.cyc = clocks::test_ri; return K::TestRI8;
    case 0xA9: u.rm = AX; u.imm = rd.u16(); u.cyc = clocks::test_ri; return K::TestRI16;
    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
        u.rm = op & 7; u.imm = rd.u8(); u.cyc = clocks::mov_ri; return K::MovRI8;
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
        u.rm = op & 7; u.imm = rd.u16(); u.cyc = clocks::mov_ri; return K::MovRI16;
    case 0xC0: case 0xC1: {
        if (modrm(rd, u, seg)) return kNone;
        u.imm = rd.u8();
        u.cyc = static_cast<uint8_t>(clocks::shiftn_r + (u.imm & 31));
        return op & 1 ? K::ShiftR16_I : K::ShiftR8_I;
    }
    case 0xC2: u.imm = rd.u16(); u.cyc = clocks::ret; ends = true; return K::Ret;
    case 0xC3: u.imm = 0; u.cyc = clocks::ret; ends = true; return K::Ret;
    case 0xCD: u.imm = rd.u8(); ends = true; return K::Int;
    case 0xCF: ends = true; return K::Iret;
    case 0xC6: case 0xC7: {
        bool mem = modrm(rd, u, seg);
        u.imm = op & 1 ? rd.u16() : rd.u8();
        if (u.reg != 0) return kNone;
        u.cyc = mem ? clocks::mov_mi : clocks::mov_ri;
        return mem ? (op & 1 ? K::MovMI16 : K::MovMI8) : (op & 1 ? K::MovRI16 : K::MovRI8);
    }
    case 0xD0: case 0xD1:
        if (modrm(rd, u, seg)) return kNone;
        u.cyc = clocks::shift1_r;
        return op & 1 ? K::ShiftR16_1 : K::ShiftR8_1;
    case 0xD2: case 0xD3:
        if (modrm(rd, u, seg)) return kNone;
        u.cyc = clocks::shiftn_r;  // plus CL, known only when it runs
        return op & 1 ? K::ShiftR16_CL : K::ShiftR8_CL;
    case 0xE0: u.imm = rd.s8(); u.cyc = clocks::loop_not; return K::Loopnz;
    case 0xE1: u.imm = rd.s8(); u.cyc = clocks::loop_not; return K::Loopz;
    case 0xE2: u.imm = rd.s8(); u.cyc = clocks::loop_not; return K::Loop;
    case 0xE3: u.imm = rd.s8(); u.cyc = clocks::loop_not; return K::Jcxz;
    case 0xE8: u.imm = rd.u16(); ends = true; return K::CallNear;
    case 0xE9: u.imm = rd.u16(); ends = true; return K::Jmp;
    case 0xEB: u.imm = rd.s8(); ends = true; return K::Jmp;
    case 0xF5: u.cyc = clocks::flag; return K::Cmc;
    case 0xF6: case 0xF7: {
        bool w = op & 1;
        if (modrm(rd, u, seg)) return kNone;
        switch (u.reg) {
        case 0: case 1: u.imm = w ? rd.u16() : rd.u8(); u.cyc = clocks::test_ri; return w ? K::TestRI16 : K::TestRI8;
        case 2: u.cyc = clocks::inc_r; return w ? K::NotR16 : K::NotR8;
        case 3: u.cyc = clocks::inc_r; return w ? K::NegR16 : K::NegR8;
        default: return kNone;
        }
    }
    case 0xF8: u.cyc = clocks::flag; return K::Clc;
    case 0xF9: u.cyc = clocks::flag; return K::Stc;
    case 0xFA: u.cyc = clocks::cli; return K::Cli;
    case 0xFC: u.cyc = clocks::flag; return K::Cld;
    case 0xFD: u.cyc = clocks::flag; return K::Std;
    case 0xFE: {
        bool mem = modrm(rd, u, seg);
        if (u.reg > 1) return kNone;
        u.cyc = mem ? clocks::inc_m : clocks::inc_r;
        return u.reg ? (mem ? K::DecM8 : K::DecR8) : (mem ? K::IncM8 : K::IncR8);
    }
    case 0xFF: {
        bool mem = modrm(rd, u, seg);
        switch (u.reg) {
        case 0: u.cyc = mem ? clocks::inc_m : clocks::inc_r; return mem ? K::IncM16 : K::IncR16;
        case 1: u.cyc = mem ? clocks::inc_m : clocks::inc_r; return mem ? K::DecM16 : K::DecR16;
        case 2: u.cyc = mem ? clocks::call_m : clocks::call; ends = true; return mem ? K::CallM16 : K::CallR16;
        case 4: u.cyc = mem ? clocks::jmp_m : clocks::jmp; ends = true; return mem ? K::JmpM16 : K::JmpR16;
        case 6: u.cyc = mem ? clocks::push_m : clocks::push; return mem ? K::PushM16 : K::PushR16;
        default: return kNone;  // far CALL/JMP (their #6 through a register: group45()), /7
        }
    }
    default:
        return kNone;
    }
    // clang-format on
}

// A register compare, test or count followed by JZ/JNZ rel8 runs as one uop of both: flags
// and branch in one dispatch, the commonest pair in loops. The branch goes into the fields a
// register form leaves free: its displacement in `disp`, 1 for JNZ in `index`. The pair
// still counts as two instructions and the budget may end between them.
K fuse_branch(K kind, Uop& u, const uint8_t* bytes, unsigned avail) {
    unsigned j = u.next;
    if (j + 1 >= avail || (bytes[j] != 0x74 && bytes[j] != 0x75)) return kind;
    K fused;
    if (kind == K::DecR16 && bytes[j] == 0x75)
        fused = K::DecJnz16;
    else if (kind == K::TestRI8) {
        fused = K::TestJz8;
        u.rm = static_cast<uint8_t>(((u.rm & 3) << 1) | (u.rm >> 2));  // the byte's offset in r.w
    } else if (kind == K::AluRR16_7)
        fused = K::CmpJz16;
    else if (kind == K::AluRI16_7)
        fused = K::CmpImmJz16;
    else
        return kind;
    u.disp = static_cast<uint16_t>(static_cast<int8_t>(bytes[j + 1]));
    u.index = bytes[j] & 1;
    u.next = static_cast<uint8_t>(j + 2);
    u.cyc = static_cast<uint8_t>(u.cyc + clocks::jcc_not);  // both halves, the branch not taken
    return fused;
}

// --- Flags nobody reads ----------------------------------------------------------------
// Most ALU results' flags are overwritten by the next instruction before anything reads
// them. Going backwards through the block, the decoder tracks which flags are still to be
// read and gives such instructions a lean handler: N leaves the flags alone, C computes only
// CF (the carry a following ADC, SBB or INC/DEC chain passes on), T computes a fused pair's
// flags only when its branch is taken. Wherever control may leave the block (a branch taken,
// its end, a store that may reach a device, an instruction that may fault) every flag counts
// as read: what the interpreter, an interrupt or the host sees there is always exact.
enum : uint8_t { kFC = 1, kFP = 2, kFA = 4, kFZ = 8, kFS = 16, kFO = 32, kFAll = 63 };

struct FlagUse {
    uint8_t reads = 0;    // flags it reads
    uint8_t writes = 0;   // flags it may write
    uint8_t kills = 0;    // flags it always writes without reading
    bool exits = false;   // control may leave the block after it (or instead of going on)
    bool faults = false;  // it may fault before it has done anything
};

constexpr uint8_t kCondReads[8] = {kFO, kFC, kFZ, kFC | kFZ, kFS, kFP, kFS | kFO, kFZ | kFS | kFO};

FlagUse flag_use(K k, const Uop& u) {
    unsigned v = static_cast<unsigned>(k);
    FlagUse f;
    if (v >= static_cast<unsigned>(K::AluRR8_0) && v <= static_cast<unsigned>(K::AluMI16_7)) {
        unsigned rel = v - static_cast<unsigned>(K::AluRR8_0);
        unsigned op = rel / 10, form = rel % 10;
        f.writes = kFAll;
        f.reads = op == 2 || op == 3 ? kFC : 0;  // ADC, SBB
        f.kills = static_cast<uint8_t>(kFAll & ~f.reads);
        bool store = (form == MR8 || form == MR16 || form == MI8 || form == MI16) && op != 7;
        f.exits = store;
        f.faults = form == MR16 || form == RM16 || form == MI16;
        return f;
    }
    // clang-format off
    switch (k) {
    case K::TestRR8: case K::TestRR16: case K::TestRI8: case K::TestRI16: case K::NegR8: case K::NegR16:
        f.writes = f.kills = kFAll;
        return f;
    case K::TestRM8: f.writes = f.kills = kFAll; return f;
    case K::TestRM16: f.writes = f.kills = kFAll; f.faults = true; return f;
    case K::IncR8: case K::IncR16: case K::DecR8: case K::DecR16:
        f.writes = f.kills = kFAll & ~kFC;  // CF is kept
        return f;
    case K::IncM8: case K::DecM8: f.writes = kFAll & ~kFC; f.exits = true; return f;
    case K::IncM16: case K::DecM16: f.writes = kFAll & ~kFC; f.exits = f.faults = true; return f;
    case K::ShiftR8_1: case K::ShiftR16_1: case K::ShiftR8_I: case K::ShiftR16_I: {
        auto op = static_cast<alu::Shift>(u.reg);
        bool rotate = op == alu::Shift::Rol || op == alu::Shift::Ror || op == alu::Shift::Rcl || op == alu::Shift::Rcr;
        f.writes = rotate ? kFC | kFO : kFAll;
        f.reads = op == alu::Shift::Rcl || op == alu::Shift::Rcr ? kFC : 0;
        bool counted = (k == K::ShiftR8_1 || k == K::ShiftR16_1) || (u.imm & 31) != 0;
        f.kills = counted ? static_cast<uint8_t>(f.writes & ~f.reads) : 0;  // a count of 0 writes none
        return f;
    }
    case K::ShiftR8_CL: case K::ShiftR16_CL: {  // CL may be 0: nothing is surely written
        auto op = static_cast<alu::Shift>(u.reg);
        f.writes = kFAll;
        f.reads = op == alu::Shift::Rcl || op == alu::Shift::Rcr ? kFC : 0;
        return f;
    }
    case K::Clc: case K::Stc: f.writes = f.kills = kFC; return f;
    case K::Cmc: f.reads = f.writes = kFC; return f;
    case K::MovRR8: case K::MovRR16: case K::MovRM8L: case K::MovRM8H: case K::MovRI8: case K::MovRI16: case K::NotR8:
    case K::NotR16: case K::XchgRR8: case K::XchgRR16: case K::Lea: case K::Cbw: case K::Cwd: case K::Nop:
    case K::Cld: case K::Std: case K::Cli: case K::MovSegR: case K::MovRSeg:
        return f;
    case K::MovRM16: case K::MovSegM: case K::PopR16: case K::PopSeg: f.faults = true; return f;
    case K::MovMR8: case K::MovMI8: f.exits = true; return f;
    case K::MovMR16: case K::MovMI16: case K::MovMSeg: case K::PushR16: case K::PushImm: case K::PushM16:
    case K::PushSeg:
        f.exits = f.faults = true;
        return f;
    case K::Jcc0: case K::Jcc1: case K::Jcc2: case K::Jcc3: case K::Jcc4: case K::Jcc5: case K::Jcc6:
    case K::Jcc7: case K::Jcc8: case K::Jcc9: case K::JccA: case K::JccB: case K::JccC: case K::JccD:
    case K::JccE: case K::JccF:
        f.reads = kCondReads[(v - static_cast<unsigned>(K::Jcc0)) >> 1];
        f.exits = true;
        return f;
    case K::Loop: case K::Jcxz: f.exits = true; return f;
    case K::Loopz: case K::Loopnz: f.reads = kFZ; f.exits = true; return f;
    case K::DecJnz16: f.writes = f.kills = kFAll & ~kFC; f.exits = true; return f;
    case K::TestJz8: case K::CmpJz16: case K::CmpImmJz16: f.writes = f.kills = kFAll; f.exits = true; return f;
    default:  // transfers, INT, IRET: the block ends here
        f.reads = kFAll;
        f.exits = f.faults = true;
        return f;
    }
    // clang-format on
}

// The handler for `k` when only the flags in `need` are read after it (`fall`: after a fused
// pair's branch not taken).
K lean_kind(K k, uint8_t need, uint8_t fall) {
    unsigned v = static_cast<unsigned>(k);
    if (v >= static_cast<unsigned>(K::AluRR8_0) && v <= static_cast<unsigned>(K::AluMI16_7)) {
        unsigned rel = v - static_cast<unsigned>(K::AluRR8_0);
        unsigned op = rel / 10, form = rel % 10;
        unsigned lean;
        switch (form) {
            case RR8: lean = 0; break;
            case RR16: lean = 1; break;
            case RI8: lean = 2; break;
            case RI16: lean = 3; break;
            default: return k;
        }
        if (need & ~kFC) return k;
        if (need) lean += 4;  // CF only
        return static_cast<K>(static_cast<unsigned>(K::AluRR8N_0) + op * 8 + lean);
    }
    if (need) {
        if (fall) return k;
        switch (k) {
            case K::DecJnz16: return K::DecJnz16T;
            case K::TestJz8: return K::TestJz8T;
            case K::CmpJz16: return K::CmpJz16T;
            case K::CmpImmJz16: return K::CmpImmJz16T;
            default: return k;
        }
    }
    switch (k) {
        case K::IncR8: return K::IncR8N;
        case K::IncR16: return K::IncR16N;
        case K::DecR8: return K::DecR8N;
        case K::DecR16: return K::DecR16N;
        case K::ShiftR8_1: return K::ShiftR8_1N;
        case K::ShiftR16_1: return K::ShiftR16_1N;
        case K::ShiftR8_I: return K::ShiftR8_IN;
        case K::ShiftR16_I: return K::ShiftR16_IN;
        default: return k;
    }
}

// Picks the lean handlers of a decoded block's uops, their kinds in `kinds`.
void lean_flags(Uop* uops, const K* kinds, unsigned n, const void* const* labels) {
    uint8_t live = kFAll;  // read after the last uop: the block ends there
    for (unsigned i = n; i-- > 0;) {
        Uop& u = uops[i];
        FlagUse f = flag_use(kinds[i], u);
        uint8_t after = f.exits ? uint8_t(kFAll) : live;
        K k = lean_kind(kinds[i], static_cast<uint8_t>(after & f.writes), static_cast<uint8_t>(live & f.writes));
        u.run = labels[static_cast<unsigned>(k)];
        live = f.faults ? uint8_t(kFAll) : static_cast<uint8_t>(f.reads | (after & ~f.kills));
    }
}

// A branch's target as an offset in the block, for the kinds that may branch within it.
bool branch_target(K k, const Uop& u, int& target) {
    unsigned v = static_cast<unsigned>(k);
    bool jcc = v >= static_cast<unsigned>(K::Jcc0) && v <= static_cast<unsigned>(K::JccF);
    if (jcc || k == K::Jmp || k == K::Loop || k == K::Loopz || k == K::Loopnz || k == K::Jcxz) {
        target = u.next + static_cast<int16_t>(u.imm);
        return true;
    }
    if (k == K::DecJnz16 || k == K::TestJz8 || k == K::CmpJz16 || k == K::CmpImmJz16) {
        target = u.next + static_cast<int16_t>(u.disp);
        return true;
    }
    return false;
}

}  // namespace

// Decodes the run at CS:ip (linear, physical) into `b`: the trace from the entry, then one for
// each target of a branch taken to the bytes copied, as long as uops and traces last. The
// bytes are copied first and decoded from the copy, so what was decoded is exactly what later
// entries compare against.
void Cpu::decode(Block& b, uint32_t linear, uint16_t ip, uint32_t phys, const void* const* labels) {
    b.key = Block::key_of(linear, ip);
    b.phys = phys;
    b.epoch = epoch_;
    b.ntranslated = 0;
    ++stats_.decodes;
    unsigned avail = std::min<unsigned>({0x1000u - (phys & 0xFFF), Block::kMaxBytes, 0x10000u - ip});
    std::memcpy(b.bytes, mem_ + phys, avail);
    K kinds[Block::kMaxUops + Block::kMaxTraces];
    int targets[Block::kMaxUops + Block::kMaxTraces];  // trace a branch goes to, -1: out
    unsigned starts[Block::kMaxTraces] = {0};          // byte offset of each trace
    unsigned first[Block::kMaxTraces] = {0};           // and its first uop (n when it has none)
    unsigned ntraces = 1, n = 0, end = 0;
    for (unsigned t = 0; t < ntraces; ++t) {
        unsigned pos = starts[t], head = n;
        unsigned cycles = 0, count = 0, dynamic = 0;  // static totals; CL shift counts at most
        first[t] = n;
        while (n < Block::kMaxUops) {
            Reader rd{b.bytes + pos, avail - pos};
            Uop u{};
            bool ends = false;
            K kind = decode_one(rd, u, ends);
            if (kind == kNone || !rd.ok) break;
            u.at = static_cast<uint8_t>(pos);
            u.next = static_cast<uint8_t>(pos + rd.pos);
            u.jump = Uop::kOut;
            // A jump forward to bytes already copied is decoded through: the trace goes on at
            // its target (the bytes skipped stay part of the block, so it stays one range). It
            // leaves no uop, only its time and its count in those of the uops after it.
            unsigned skip_to = u.next + static_cast<int16_t>(u.imm);
            if (kind == K::Jmp && skip_to > u.next && skip_to < avail) {
                cycles += clocks::jmp;
                ++count;
                pos = skip_to;
                continue;
            }
            K single = kind;
            kind = fuse_branch(kind, u, b.bytes, avail);
            count += kind == single ? 1 : 2;
            if (kind == K::ShiftR8_CL || kind == K::ShiftR16_CL) dynamic += 31;
            // A branch to the bytes copied goes to a trace of its own target.
            int target, tr = -1;
            if (branch_target(kind, u, target) && target >= 0 && unsigned(target) < avail) {
                for (unsigned k = 0; k < ntraces; ++k)
                    if (starts[k] == unsigned(target)) tr = static_cast<int>(k);
                if (tr < 0 && ntraces < Block::kMaxTraces) {
                    starts[ntraces] = static_cast<unsigned>(target);
                    first[ntraces] = Block::kMaxUops;  // not decoded yet
                    tr = static_cast<int>(ntraces++);
                }
            }
            kinds[n] = kind;
            u.kind = static_cast<uint16_t>(kind);
            targets[n] = tr;
            u.before = static_cast<uint16_t>(cycles);
            u.count = static_cast<uint8_t>(count);
            cycles += u.cyc;
            b.uops[n++] = u;
            pos = u.next;
            if (ends) break;
        }
        end = std::max(end, pos);
        if (n == head) {  // nothing here the block engine runs
            first[t] = Block::kMaxUops + Block::kMaxTraces;
            continue;
        }
        lean_flags(b.uops + head, kinds + head, n - head, labels);
        targets[n] = -1;
        Uop& e = b.uops[n++];
        e = Uop{};
        e.at = e.next = static_cast<uint8_t>(pos);
        e.run = labels[static_cast<unsigned>(K::End)];
        e.kind = static_cast<uint16_t>(K::End);
        e.before = static_cast<uint16_t>(cycles);
        e.count = static_cast<uint8_t>(count);
        e.jump = Uop::kOut;
        b.uops[head].tspan = static_cast<uint16_t>(cycles + dynamic);
    }
    if (first[0] != 0) {  // validated over the instruction the interpreter will run
        b.nuops = 0;
        b.span = 0;
        b.uops[0] = Uop{};
        b.uops[0].run = labels[static_cast<unsigned>(K::Leave)];
        b.nbytes = static_cast<uint8_t>(std::min(avail, insn_length(ip)));
        b.seal();
        mark_code(b);
        return;
    }
    for (unsigned i = 0; i < n; ++i) {
        if (targets[i] < 0 || first[targets[i]] >= n) continue;
        b.uops[i].jump = static_cast<uint8_t>(first[targets[i]]);
    }
    b.nuops = static_cast<uint8_t>(n);
    b.span = b.uops[0].tspan;
    b.nbytes = static_cast<uint8_t>(end);
    b.seal();
    mark_code(b);
}

void Cpu::mark_code(const Block& b) {
    uint32_t last = b.phys + (b.nbytes ? b.nbytes - 1 : 0);
    for (uint32_t line = b.phys >> kCodeLineShift; line <= last >> kCodeLineShift; ++line) code_lines_[line] = 1;
}

}  // namespace kmqt::cpu
