// Operand forms and small instructions shared by the interpreter's translation units: ALU on
// r/m, MOV, XCHG, PUSH/POP, jumps. Builds on access.h and alu.h, nothing outside the core.
#pragma once
#include "platform/cpu/access.h"
#include "platform/cpu/alu.h"
#include "platform/cpu/rules.h"

namespace kmqt::cpu {

// ADD OR ADC SBB AND SUB XOR CMP by their encoding number; sets the flags.
template <class T>
KMQT_INLINE T Cpu::alu(unsigned op, T a, T b) {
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

// The same without flags, for the decoded blocks' lean handlers (ADC and SBB read CF).
template <class T>
KMQT_INLINE T Cpu::alu_value(unsigned op, T a, T b) {
    switch (op & 7) {
        case 0: return static_cast<T>(a + b);
        case 1: return static_cast<T>(a | b);
        case 2: return static_cast<T>(a + b + lf_.cf());
        case 3: return static_cast<T>(a - b - lf_.cf());
        case 4: return static_cast<T>(a & b);
        case 5: return static_cast<T>(a - b);
        case 6: return static_cast<T>(a ^ b);
        default: return a;  // CMP
    }
}

// And with CF alone: the other flags are left as they are, no longer true (nobody reads
// them). A sum's carry is bit W of the full-width sum, a difference's borrow its sign.
template <class T>
KMQT_INLINE T Cpu::alu_carry(unsigned op, T a, T b) {
    constexpr unsigned W = sizeof(T) * 8;
    uint32_t x;
    switch (op & 7) {
        case 0:
            x = uint32_t(a) + b;
            lf_.aux = x << (31 - W);
            return static_cast<T>(x);
        case 2:
            x = uint32_t(a) + b + lf_.cf();
            lf_.aux = x << (31 - W);
            return static_cast<T>(x);
        case 3:
            x = uint32_t(a) - b - lf_.cf();
            lf_.aux = x & LazyFlags::kAuxCF;
            return static_cast<T>(x);
        case 5:
            x = uint32_t(a) - b;
            lf_.aux = x & LazyFlags::kAuxCF;
            return static_cast<T>(x);
        case 7: lf_.aux = (uint32_t(a) - b) & LazyFlags::kAuxCF; return a;
        default: lf_.aux = 0; return alu_value<T>(op, a, b);  // OR AND XOR clear CF
    }
}

// op r/m, reg
template <class T, unsigned Op>
KMQT_INLINE void Cpu::alu_rm_reg(Hot& h) {
    ModRM m = modrm(h);
    T b = reg<T>(m.reg);
    if (!m.mem) {
        T v = alu<T>(Op, reg<T>(m.rm), b);
        if (Op != 7) set_reg<T>(m.rm, v);
        clk(h, clocks::alu_rr);
        return;
    }
    if (word_at_limit<T>(m)) return fault(h, 13);
    T v = alu<T>(Op, rd<T>(m.lin), b);
    if (Op != 7) wr<T>(m.lin, v);
    clk(h, clocks::alu_mr(Op == 7));
}

// op reg, r/m
template <class T, unsigned Op>
KMQT_INLINE void Cpu::alu_reg_rm(Hot& h) {
    ModRM m = modrm(h);
    if (word_at_limit<T>(m)) return fault(h, 13);
    T b = get_rm<T>(m);
    T v = alu<T>(Op, reg<T>(m.reg), b);
    if (Op != 7) set_reg<T>(m.reg, v);
    clk(h, m.mem ? clocks::alu_rm : clocks::alu_rr);
}

// op AL/AX, imm
template <class T, unsigned Op>
KMQT_INLINE void Cpu::alu_acc_imm(Hot& h) {
    T b;
    if constexpr (sizeof(T) == 1)
        b = fetch8(h);
    else
        b = fetch16(h);
    T v = alu<T>(Op, reg<T>(0), b);
    if (Op != 7) set_reg<T>(0, v);
    clk(h, clocks::alu_ri);
}

// 80-83: op r/m, imm (83 sign-extends a byte)
template <class T>
KMQT_INLINE void Cpu::group1(Hot& h, bool sx8) {
    ModRM m = modrm(h);
    T b;
    if (sizeof(T) == 1 || sx8)
        b = static_cast<T>(static_cast<int8_t>(fetch8(h)));
    else
        b = fetch16(h);
    if (!m.mem) {
        T v = alu<T>(m.reg, reg<T>(m.rm), b);
        if (m.reg != 7) set_reg<T>(m.rm, v);
        clk(h, clocks::alu_ri);
        return;
    }
    if (word_at_limit<T>(m)) return fault(h, 13);
    T v = alu<T>(m.reg, rd<T>(m.lin), b);
    if (m.reg != 7) wr<T>(m.lin, v);
    clk(h, clocks::alu_mi(m.reg == 7));
}

template <class T>
KMQT_INLINE void Cpu::test_rm_reg(Hot& h) {
    ModRM m = modrm(h);
    if (word_at_limit<T>(m)) return fault(h, 13);
    lf_ = alu::logic<T>(static_cast<T>(get_rm<T>(m) & reg<T>(m.reg))).f;
    clk(h, m.mem ? clocks::test_rm : clocks::test_rr);
}

template <class T>
KMQT_INLINE void Cpu::xchg_rm_reg(Hot& h) {
    ModRM m = modrm(h);
    if (word_at_limit<T>(m)) return fault(h, 13);
    T a = get_rm<T>(m);
    set_rm<T>(m, reg<T>(m.reg));
    set_reg<T>(m.reg, a);
    clk(h, m.mem ? clocks::xchg_rm : clocks::xchg_rr);
}

template <class T>
KMQT_INLINE void Cpu::mov_rm_reg(Hot& h) {
    ModRM m = modrm(h);
    if (word_at_limit<T>(m)) return fault(h, 13);
    set_rm<T>(m, reg<T>(m.reg));
    clk(h, m.mem ? clocks::mov_mr : clocks::mov_rr);
}

template <class T>
KMQT_INLINE void Cpu::mov_reg_rm(Hot& h) {
    ModRM m = modrm(h);
    if (word_at_limit<T>(m)) return fault(h, 13);
    set_reg<T>(m.reg, get_rm<T>(m));
    clk(h, m.mem ? clocks::mov_rm : clocks::mov_rr);
}

// C6/C7: only /0 is MOV; the 286 rejects the other /reg values with #6.
template <class T>
KMQT_INLINE void Cpu::mov_rm_imm(Hot& h) {
    ModRM m = modrm(h);
    T v;
    if constexpr (sizeof(T) == 1)
        v = fetch8(h);
    else
        v = fetch16(h);
    if (m.reg != 0) return fault(h, 6);
    if (word_at_limit<T>(m)) return fault(h, 13);
    set_rm<T>(m, v);
    clk(h, m.mem ? clocks::mov_mi : clocks::mov_ri);
}

// A0-A3: MOV between the accumulator and a direct offset in the data segment.
template <class T>
KMQT_INLINE void Cpu::mov_acc_moffs(Hot& h, bool to_mem) {
    uint16_t off = fetch16(h);
    if (sizeof(T) == 2 && word_at_segment_end(off)) return fault(h, 13);
    uint32_t lin = data_base_ + off;
    if (to_mem)
        wr<T>(lin, reg<T>(0));
    else
        set_reg<T>(0, rd<T>(lin));
    clk(h, to_mem ? clocks::mov_acc_store : clocks::mov_acc_load);
}

KMQT_INLINE void Cpu::jcc(Hot& h, bool cond) {
    int8_t d = static_cast<int8_t>(fetch8(h));
    if (cond) {
        h.ip = static_cast<uint16_t>(h.ip + d);
        clk(h, clocks::jcc_taken);
    } else {
        clk(h, clocks::jcc_not);
    }
}

// The Jcc conditions by the low nibble of 70h-7Fh.
KMQT_INLINE bool Cpu::condition(unsigned cc) const {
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

template <class T>
KMQT_INLINE void Cpu::test_acc_imm(Hot& h) {
    T b;
    if constexpr (sizeof(T) == 1)
        b = fetch8(h);
    else
        b = fetch16(h);
    lf_ = alu::logic<T>(static_cast<T>(reg<T>(0) & b)).f;
    clk(h, clocks::test_ri);
}

KMQT_INLINE void Cpu::set_cf(bool c) {
    if (lf_.cf() != c) lf_.aux ^= LazyFlags::kAuxCF | LazyFlags::kAuxCFxOF;  // OF stays
}

KMQT_INLINE void Cpu::inc_dec_reg(Hot& h, unsigned op) {
    uint16_t& d = r.w[op & 7];
    d = (op & 8) ? alu_result(alu::dec<uint16_t>(d, lf_)) : alu_result(alu::inc<uint16_t>(d, lf_));
    clk(h, clocks::inc_r);
}

// 286: PUSH SP pushes SP as it was before the push; the 8086 pushed the decremented value.
KMQT_INLINE void Cpu::push_reg(Hot& h, unsigned i) {
    if (!stack_room(h, 1)) return;
    uint16_t v = r.w[i];
    push(v);
    clk(h, clocks::push);
}

KMQT_INLINE void Cpu::pop_reg(Hot& h, unsigned i) {
    if (!stack_avail(h, 1)) return;
    uint16_t v = pop();
    r.w[i] = v;  // POP SP: the popped value wins over the increment
    clk(h, clocks::pop);
}

KMQT_INLINE void Cpu::push_imm(Hot& h, uint16_t v) {
    if (!stack_room(h, 1)) return;
    push(v);
    clk(h, clocks::push);
}

KMQT_INLINE void Cpu::push_seg(Hot& h, unsigned s) {
    if (!stack_room(h, 1)) return;
    push(r.s[s]);
    clk(h, clocks::push);
}

KMQT_INLINE void Cpu::pop_seg(Hot& h, unsigned s) {
    if (!stack_avail(h, 1)) return;
    load_seg(s, pop());
    clk(h, clocks::pop);
}

KMQT_INLINE void Cpu::call_near(Hot& h) {
    uint16_t disp = fetch16(h);
    if (!stack_room(h, 1)) return;
    push(h.ip);
    h.ip = static_cast<uint16_t>(h.ip + disp);
    clk(h, clocks::call);
}

KMQT_INLINE void Cpu::ret_near(Hot& h, uint16_t release) {
    if (!stack_avail(h, 1)) return;
    h.ip = pop();
    r.sp = static_cast<uint16_t>(r.sp + release);
    clk(h, clocks::ret);
}

// LOOP family and JCXZ: `cond` already includes the CX update.
KMQT_INLINE void Cpu::loop(Hot& h, bool cond) {
    int8_t d = static_cast<int8_t>(fetch8(h));
    if (cond) {
        h.ip = static_cast<uint16_t>(h.ip + d);
        clk(h, clocks::loop_taken);
    } else {
        clk(h, clocks::loop_not);
    }
}

// 286: LEA of a register operand has no address to load: #6.
KMQT_INLINE void Cpu::lea(Hot& h) {
    ModRM m = modrm(h);
    if (!m.mem) return fault(h, 6);
    r.w[m.reg] = m.off;
    clk(h, clocks::lea);
}

// 286: 8C/8E with /reg 4-7 name no segment register and raise #6, and so does MOV CS, r/m:
// the 8086 loaded CS (a jump nobody wanted).
KMQT_INLINE void Cpu::mov_rm_sreg(Hot& h) {
    ModRM m = modrm(h);
    if (m.reg > 3) return fault(h, 6);
    if (word_at_limit<uint16_t>(m)) return fault(h, 13);
    set_rm<uint16_t>(m, r.s[m.reg]);
    clk(h, m.mem ? clocks::mov_m_sreg : clocks::mov_r_sreg);
}

KMQT_INLINE void Cpu::mov_sreg_rm(Hot& h) {
    ModRM m = modrm(h);
    if (m.reg > 3 || m.reg == CS) return fault(h, 6);
    if (word_at_limit<uint16_t>(m)) return fault(h, 13);
    load_seg(m.reg, get_rm<uint16_t>(m));
    clk(h, m.mem ? clocks::mov_sreg_m : clocks::mov_sreg_r);
}

KMQT_INLINE void Cpu::load_seg(unsigned s, uint16_t v) {
    r.s[s] = v;
    base_[s] = uint32_t(v) << 4;
    if (s == CS) {
        code_view();
    } else if (s == SS) {
        // MOV SS / POP SS hold off interrupts for one instruction so SP can follow.
        if (!prefixed()) stack_base_ = base_[SS];
        shadow_ = true;
        event();
    } else if (s == DS && !prefixed()) {
        data_base_ = base_[DS];
    }
}

// C0/C1 (count imm8), D0/D1 (count 1), D2/D3 (count CL).
template <class T>
KMQT_INLINE void Cpu::shift_group(Hot& h, unsigned kind) {
    ModRM m = modrm(h);
    unsigned count = kind == 0 ? 1 : kind == 1 ? r.cl() : fetch8(h);
    // 286: the count is taken mod 32, which bounds the time one instruction can take.
    count &= 31;
    if (word_at_limit<T>(m)) return fault(h, 13);
    if (kind == 0)
        clk(h, m.mem ? clocks::shift1_m : clocks::shift1_r);
    else
        clk(h, (m.mem ? clocks::shiftn_m : clocks::shiftn_r) + count);
    if (count == 0) return;
    auto o = alu::shift<T>(static_cast<alu::Shift>(m.reg), get_rm<T>(m), count, lf_);
    lf_ = o.f;
    set_rm<T>(m, o.v);
}

}  // namespace kmqt::cpu
