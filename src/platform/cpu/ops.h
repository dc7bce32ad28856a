// Operand forms and small instructions shared by the interpreter's translation units: ALU on
// r/m, MOV, XCHG, PUSH/POP, jumps. Builds on access.h and alu.h, nothing outside the core.
#pragma once
#include "platform/cpu/access.h"
#include "platform/cpu/alu.h"

namespace kmqt::cpu {

// ADD OR ADC SBB AND SUB XOR CMP by their encoding number; sets the flags.
template <class T> inline T Cpu::alu(unsigned op, T a, T b) {
    alu::Out<T> o;
    switch (op & 7) {
    case 0: o = alu::add<T>(a, b, 0); break;
    case 1: o = alu::logic<T>(a | b); break;
    case 2: o = alu::add<T>(a, b, lf_.cf()); break;
    case 3: o = alu::sub<T>(a, b, lf_.cf()); break;
    case 4: o = alu::logic<T>(a & b); break;
    case 5: o = alu::sub<T>(a, b, 0); break;
    case 6: o = alu::logic<T>(a ^ b); break;
    default: o = alu::sub<T>(a, b, 0); break;
    }
    lf_ = o.f;
    return o.v;
}

// op r/m, reg
template <class T, unsigned Op> inline void Cpu::alu_rm_reg() {
    ModRM m = modrm();
    T b = reg<T>(m.reg);
    if (!m.mem) {
        T& d = reg<T>(m.rm);
        T v = alu<T>(Op, d, b);
        if (Op != 7) d = v;
        clk(2);
        return;
    }
    if (word_at_limit<T>(m)) return fault(13);
    T v = alu<T>(Op, rd<T>(m.lin), b);
    if (Op != 7) wr<T>(m.lin, v);
    clk(Op != 7 ? 7 : 6);
}

// op reg, r/m
template <class T, unsigned Op> inline void Cpu::alu_reg_rm() {
    ModRM m = modrm();
    if (word_at_limit<T>(m)) return fault(13);
    T b = get_rm<T>(m);
    T& d = reg<T>(m.reg);
    T v = alu<T>(Op, d, b);
    if (Op != 7) d = v;
    clk(m.mem ? 7 : 2);
}

// op AL/AX, imm
template <class T, unsigned Op> inline void Cpu::alu_acc_imm() {
    T b;
    if constexpr (sizeof(T) == 1) b = fetch8();
    else b = fetch16();
    T& d = reg<T>(0);
    T v = alu<T>(Op, d, b);
    if (Op != 7) d = v;
    clk(3);
}

// 80-83: op r/m, imm (83 sign-extends a byte)
template <class T> inline void Cpu::group1(bool sx8) {
    ModRM m = modrm();
    T b;
    if (sizeof(T) == 1 || sx8) b = static_cast<T>(static_cast<int8_t>(fetch8()));
    else b = fetch16();
    if (!m.mem) {
        T& d = reg<T>(m.rm);
        T v = alu<T>(m.reg, d, b);
        if (m.reg != 7) d = v;
        clk(3);
        return;
    }
    if (word_at_limit<T>(m)) return fault(13);
    T v = alu<T>(m.reg, rd<T>(m.lin), b);
    if (m.reg != 7) wr<T>(m.lin, v);
    clk(m.reg != 7 ? 7 : 6);
}

template <class T> inline void Cpu::test_rm_reg() {
    ModRM m = modrm();
    if (word_at_limit<T>(m)) return fault(13);
    lf_ = alu::logic<T>(static_cast<T>(get_rm<T>(m) & reg<T>(m.reg))).f;
    clk(m.mem ? 6 : 2);
}

template <class T> inline void Cpu::xchg_rm_reg() {
    ModRM m = modrm();
    if (word_at_limit<T>(m)) return fault(13);
    T a = get_rm<T>(m);
    set_rm<T>(m, reg<T>(m.reg));
    reg<T>(m.reg) = a;
    clk(m.mem ? 5 : 3);
}

template <class T> inline void Cpu::mov_rm_reg() {
    ModRM m = modrm();
    if (word_at_limit<T>(m)) return fault(13);
    set_rm<T>(m, reg<T>(m.reg));
    clk(m.mem ? 3 : 2);
}

template <class T> inline void Cpu::mov_reg_rm() {
    ModRM m = modrm();
    if (word_at_limit<T>(m)) return fault(13);
    reg<T>(m.reg) = get_rm<T>(m);
    clk(m.mem ? 5 : 2);
}

// C6/C7: only /0 is MOV; the 286 rejects the other /reg values with #6.
template <class T> inline void Cpu::mov_rm_imm() {
    ModRM m = modrm();
    T v;
    if constexpr (sizeof(T) == 1) v = fetch8();
    else v = fetch16();
    if (m.reg != 0) return fault(6);
    if (word_at_limit<T>(m)) return fault(13);
    set_rm<T>(m, v);
    clk(m.mem ? 3 : 2);
}

// A0-A3: MOV between the accumulator and a direct offset in the data segment.
template <class T> inline void Cpu::mov_acc_moffs(bool to_mem) {
    uint16_t off = fetch16();
    if (sizeof(T) == 2 && off == 0xFFFF) return fault(13);
    uint32_t lin = data_base_ + off;
    if (to_mem) wr<T>(lin, reg<T>(0));
    else reg<T>(0) = rd<T>(lin);
    clk(to_mem ? 3 : 5);
}

inline void Cpu::jcc(bool cond) {
    int8_t d = static_cast<int8_t>(fetch8());
    if (cond) {
        r.ip = static_cast<uint16_t>(r.ip + d);
        clk(8);
    } else {
        clk(3);
    }
}

// The Jcc conditions by the low nibble of 70h-7Fh.
inline bool Cpu::condition(unsigned cc) const {
    bool c;
    switch (cc >> 1) {
    case 0: c = lf_.of(); break;
    case 1: c = lf_.cf(); break;
    case 2: c = lf_.zf(); break;
    case 3: c = lf_.cf() || lf_.zf(); break;
    case 4: c = lf_.sf(); break;
    case 5: c = lf_.pf(); break;
    case 6: c = lf_.sf() != lf_.of(); break;
    default: c = lf_.zf() || (lf_.sf() != lf_.of()); break;
    }
    return c ^ (cc & 1);
}

template <class T> inline void Cpu::test_acc_imm() {
    T b;
    if constexpr (sizeof(T) == 1) b = fetch8();
    else b = fetch16();
    lf_ = alu::logic<T>(static_cast<T>(reg<T>(0) & b)).f;
    clk(3);
}

inline void Cpu::set_cf(bool c) {
    if (lf_.cf() != c) lf_.aux ^= LazyFlags::kAuxCF | LazyFlags::kAuxCFxOF;  // OF stays
}

inline void Cpu::inc_dec_reg(unsigned op) {
    uint16_t& d = r.w[op & 7];
    d = (op & 8) ? alu_result(alu::dec<uint16_t>(d, lf_)) : alu_result(alu::inc<uint16_t>(d, lf_));
    clk(2);
}


// 286: PUSH SP pushes SP as it was before the push; the 8086 pushed the decremented value.
inline void Cpu::push_reg(unsigned i) {
    if (!stack_room(1)) return;
    uint16_t v = r.w[i];
    push(v);
    clk(3);
}

inline void Cpu::pop_reg(unsigned i) {
    if (!stack_avail(1)) return;
    uint16_t v = pop();
    r.w[i] = v;  // POP SP: the popped value wins over the increment
    clk(5);
}

inline void Cpu::push_imm(uint16_t v) {
    if (!stack_room(1)) return;
    push(v);
    clk(3);
}

inline void Cpu::push_seg(unsigned s) {
    if (!stack_room(1)) return;
    push(r.s[s]);
    clk(3);
}

inline void Cpu::pop_seg(unsigned s) {
    if (!stack_avail(1)) return;
    load_seg(s, pop());
    clk(5);
}

inline void Cpu::call_near(uint16_t disp) {
    if (!stack_room(1)) return;
    push(r.ip);
    r.ip = static_cast<uint16_t>(r.ip + disp);
    clk(8);
}

inline void Cpu::ret_near(uint16_t release) {
    if (!stack_avail(1)) return;
    r.ip = pop();
    r.sp = static_cast<uint16_t>(r.sp + release);
    clk(12);
}

// LOOP family and JCXZ: `cond` already includes the CX update.
inline void Cpu::loop(bool cond) {
    int8_t d = static_cast<int8_t>(fetch8());
    if (cond) {
        r.ip = static_cast<uint16_t>(r.ip + d);
        clk(9);
    } else {
        clk(4);
    }
}

// 286: LEA of a register operand has no address to load: #6.
inline void Cpu::lea() {
    ModRM m = modrm();
    if (!m.mem) return fault(6);
    r.w[m.reg] = m.off;
    clk(3);
}

// 286: 8C/8E with /reg 4-7 name no segment register and raise #6, and so does MOV CS, r/m:
// the 8086 loaded CS (a jump nobody wanted).
inline void Cpu::mov_rm_sreg() {
    ModRM m = modrm();
    if (m.reg > 3) return fault(6);
    if (word_at_limit<uint16_t>(m)) return fault(13);
    set_rm<uint16_t>(m, r.s[m.reg]);
    clk(m.mem ? 3 : 2);
}

inline void Cpu::mov_sreg_rm() {
    ModRM m = modrm();
    if (m.reg > 3 || m.reg == CS) return fault(6);
    if (word_at_limit<uint16_t>(m)) return fault(13);
    load_seg(m.reg, get_rm<uint16_t>(m));
    clk(m.mem ? 5 : 2);
}

inline void Cpu::load_seg(unsigned s, uint16_t v) {
    r.s[s] = v;
    base_[s] = uint32_t(v) << 4;
    if (s == SS) {
        // MOV SS / POP SS hold off interrupts for one instruction so SP can follow.
        if (!prefixed_) stack_base_ = base_[SS];
        shadow_ = true;
        event();
    } else if (s == DS && !prefixed_) {
        data_base_ = base_[DS];
    }
}

}  // namespace kmqt::cpu
