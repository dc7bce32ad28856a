// Opcodes whose ModRM /reg field picks the operation (shifts, grp3, grp4/5, 0Fh, ESC) and the
// instruction-length decoder behind the 10-byte and code-limit checks. Core-internal.

#include "platform/cpu/host_call.h"
#include "platform/cpu/ops.h"

namespace kmqt::cpu {

// 286 IDIV (a decision, from what hardware captures show): the division runs on magnitudes,
// W steps of shift and subtract with the quotient's bits shifted into the low half of the
// dividend. The overflow test before the steps compares the dividend's high half as it
// stands, signed, with the divisor's magnitude: a negative dividend always passes it, and its
// steps then lose the bits shifted out of the top (a quotient that does not fit comes back
// wrong instead of faulting, when what is left fits). After the steps #0 follows only for a
// quotient magnitude above 80h (8000h): -128 is a result, and so is +128, which comes back as
// 80h. The remainder takes the dividend's sign. False: #0. (The block engine leaves IDIV here.)
template <class T>
static bool idiv_steps(uint32_t dividend, T divisor, T& quotient, T& remainder) {
    constexpr unsigned W = sizeof(T) * 8;
    constexpr uint64_t kMask = (uint64_t(1) << W) - 1;
    constexpr uint64_t kTop = uint64_t(1) << (2 * W - 1);
    uint64_t n = dividend & (2 * kTop - 1);
    bool negative = n & kTop, divisor_negative = divisor >> (W - 1);
    uint64_t mag = negative ? (2 * kTop - n) & (2 * kTop - 1) : n;
    uint64_t d = divisor_negative ? (uint64_t(1) << W) - divisor : divisor;
    if (!negative && (n >> W) >= d) return false;
    uint64_t rem = (mag >> W) & kMask, q = mag & kMask;
    for (unsigned i = 0; i < W; ++i) {
        rem = ((rem << 1) | (q >> (W - 1))) & kMask;  // the bit shifted out of the top is lost
        q = (q << 1) & kMask;
        if (rem >= d) {
            rem -= d;
            q |= 1;
        }
    }
    if (q > (uint64_t(1) << (W - 1))) return false;
    quotient = static_cast<T>(negative != divisor_negative ? 0 - q : q);
    remainder = static_cast<T>(negative ? 0 - rem : rem);
    return true;
}

// F6/F7: TEST NOT NEG MUL IMUL DIV IDIV (/1 is an alias of TEST).
template <class T>
void Cpu::group3() {
    constexpr bool W = sizeof(T) == 2;
    ModRM m = modrm();
    if (m.reg < 2) {
        T imm;
        if constexpr (W)
            imm = fetch16();
        else
            imm = fetch8();
        if (word_at_limit<T>(m)) return fault(13);
        lf_ = alu::logic<T>(static_cast<T>(get_rm<T>(m) & imm)).f;
        clk(m.mem ? clocks::test_rm : clocks::test_ri);
        return;
    }
    if (word_at_limit<T>(m)) return fault(13);
    T src = get_rm<T>(m);
    switch (m.reg) {
        case 2:  // NOT: flags unchanged
            set_rm<T>(m, static_cast<T>(~src));
            clk(m.mem ? clocks::inc_m : clocks::inc_r);
            break;
        case 3: {  // NEG
            auto o = alu::sub<T>(0, src, 0);
            lf_ = o.f;
            set_rm<T>(m, o.v);
            clk(m.mem ? clocks::inc_m : clocks::inc_r);
            break;
        }
        case 4:
        case 5: {  // MUL, IMUL
            auto p = m.reg == 4 ? alu::mul<T>(reg<T>(0), src) : alu::imul<T>(reg<T>(0), src);
            lf_ = p.f;
            if constexpr (W) {
                r.ax = p.lo;
                r.dx = p.hi;
                clk(m.mem ? 24 : 21);
            } else {
                r.ax = static_cast<uint16_t>(p.lo | (p.hi << 8));
                clk(m.mem ? 16 : 13);
            }
            break;
        }
        case 6: {  // DIV: #0 on a zero divisor or a quotient too wide, as a restartable fault
            uint32_t n = W ? (uint32_t(r.dx) << 16 | r.ax) : r.ax;
            if (src == 0 || n / src > T(~T(0))) return fault(0);
            T q = static_cast<T>(n / src), rem = static_cast<T>(n % src);
            if constexpr (W)
                r.ax = q, r.dx = rem;
            else
                r.ax = static_cast<uint16_t>(q | (rem << 8));
            clk(W ? (m.mem ? 25 : 22) : (m.mem ? 17 : 14));
            break;
        }
        default: {  // IDIV
            uint32_t n = W ? (uint32_t(r.dx) << 16 | r.ax) : r.ax;
            if (src == 0) return fault(0);
            T q, rem;
            if (!idiv_steps<T>(n, src, q, rem)) return fault(0);
            if constexpr (W)
                r.ax = q, r.dx = rem;
            else
                r.ax = static_cast<uint16_t>(q | (rem << 8));
            clk(W ? (m.mem ? 28 : 25) : (m.mem ? 20 : 17));
            break;
        }
    }
}
template void Cpu::group3<uint8_t>();
template void Cpu::group3<uint16_t>();

// FE: INC/DEC r/m8. FF: INC/DEC, CALL/JMP near and far, PUSH r/m16. Other /reg values: #6.
void Cpu::group45(bool word) {
    ModRM m = modrm();
    if (!word && m.reg > 1) return fault(6);
    if (word && m.reg == 7) return fault(6);
    if (!word) {
        uint8_t a = get_rm<uint8_t>(m);
        set_rm<uint8_t>(m, alu_result(m.reg ? alu::dec<uint8_t>(a, lf_) : alu::inc<uint8_t>(a, lf_)));
        clk(m.mem ? clocks::inc_m : clocks::inc_r);
        return;
    }
    // 286 (a decision the captures confirm): CALL FAR and JMP FAR through a register have no
    // far pointer to load. #6 comes before anything is pushed; the frame is the exception's
    // alone, with the IP of the first prefix. (The block engine leaves FF /3 and /5 to this.)
    if ((m.reg == 3 || m.reg == 5) && !m.mem) return fault(6);
    if (m.reg == 3 || m.reg == 5) {
        uint16_t off, seg;
        if (!read_pair(m, off, seg)) return;
        if (m.reg == 3) {
            if (!stack_room(2)) return;
            push(r.cs);
            push(r.ip);
            clk(17);
        } else {
            clk(16);
        }
        load_seg(CS, seg);
        r.ip = off;
        return;
    }
    if (word_at_limit<uint16_t>(m)) return fault(13);
    uint16_t a = get_rm<uint16_t>(m);
    switch (m.reg) {
        case 0:
            set_rm<uint16_t>(m, alu_result(alu::inc<uint16_t>(a, lf_)));
            clk(m.mem ? clocks::inc_m : clocks::inc_r);
            break;
        case 1:
            set_rm<uint16_t>(m, alu_result(alu::dec<uint16_t>(a, lf_)));
            clk(m.mem ? clocks::inc_m : clocks::inc_r);
            break;
        case 2:  // CALL r/m16
            if (!stack_room(1)) return;
            push(r.ip);
            r.ip = a;
            clk(m.mem ? clocks::call_m : clocks::call);
            break;
        case 4:
            r.ip = a;
            clk(m.mem ? clocks::jmp_m : clocks::jmp);
            break;  // JMP r/m16
        default:    // PUSH r/m16 (PUSH SP pushes the value before the push, as 54h does)
            if (!stack_room(1)) return;
            push(a);
            clk(m.mem ? clocks::push_m : clocks::push);
            break;
    }
}

// Descriptor-table registers as SGDT/SIDT store them: limit, 24-bit base, and FFh in the
// sixth byte (the 286 has no base bits 24-31).
void Cpu::store_table(const ModRM& m, uint16_t limit, uint32_t base) {
    uint32_t seg = m.lin - m.off;
    uint8_t bytes[6] = {uint8_t(limit),     uint8_t(limit >> 8), uint8_t(base),
                        uint8_t(base >> 8), uint8_t(base >> 16), 0xFF};
    for (unsigned i = 0; i < 6; ++i) wr8(seg + uint16_t(m.off + i), bytes[i]);
}

void Cpu::load_table(const ModRM& m, uint16_t& limit, uint32_t& base) {
    uint32_t seg = m.lin - m.off;
    uint8_t b[5];
    for (unsigned i = 0; i < 5; ++i) b[i] = rd8(seg + uint16_t(m.off + i));
    limit = static_cast<uint16_t>(b[0] | b[1] << 8);
    base = uint32_t(b[2]) | uint32_t(b[3]) << 8 | uint32_t(b[4]) << 16;
}

void Cpu::exec_0f() {
    uint32_t at = base_[CS] + static_cast<uint16_t>(r.ip - 1);  // linear address of the 0Fh
    uint8_t op = fetch8();
    switch (op) {
        case 0x00:  // SLDT STR LLDT LTR VERR VERW: not recognised in real mode
        case 0x02:  // LAR
        case 0x03:  // LSL
            return fault(6);
        case 0x01: {  // SGDT SIDT LGDT LIDT SMSW LMSW
            ModRM m = modrm();
            if (m.reg < 4 && !m.mem) return fault(6);
            switch (m.reg) {
                case 0:
                    store_table(m, gdt_limit_, gdt_base_);
                    clk(11);
                    return;
                case 1:
                    store_table(m, idt_limit_, idt_base_);
                    clk(12);
                    return;
                case 2:
                    load_table(m, gdt_limit_, gdt_base_);
                    clk(11);
                    return;
                case 3:
                    load_table(m, idt_limit_, idt_base_);
                    clk(12);
                    return;  // moves real-mode IVT
                case 4:
                    if (word_at_limit<uint16_t>(m)) return fault(13);
                    set_rm<uint16_t>(m, msw_);
                    clk(m.mem ? 3 : 2);
                    return;
                case 6: {
                    if (word_at_limit<uint16_t>(m)) return fault(13);
                    uint16_t v = get_rm<uint16_t>(m);
                    if (v & 1 & ~msw_) return unsupported("LMSW sets PE: protected mode is not supported");
                    msw_ = static_cast<uint16_t>((msw_ & 0xFFF1) | (v & 0xE));  // PE cannot be cleared
                    clk(m.mem ? 6 : 3);
                    return;
                }
                default: return fault(6);
            }
        }
        case 0x05:  // LOADALL fills the hidden descriptor caches: nothing of real mode as kept here
            return unsupported("LOADALL is not supported");
        case 0x06:  // CLTS
            msw_ &= static_cast<uint16_t>(~0x8);
            clk(2);
            return;
        case kHostCallOp1:
            if (in_host_window(at)) {
                host_call_ = fetch16();
                clk(4);
                stop(Stop::HostCall);
                return;
            }
            return fault(6);
        default: return fault(6);
    }
}

// D8-DF. There is no coprocessor: with EM or TS set the 286 signals #7, otherwise the
// instruction only computes (and limit-checks) its operand address.
void Cpu::exec_esc() {
    if (msw_ & 0xC) return fault(7);
    ModRM m = modrm();
    if (m.mem && word_at_segment_end(m.off)) return fault(13);
    clk(9);
}

namespace {

// Bit 0: has ModRM; bits 1-3: immediate bytes.
// clang-format off
constexpr uint8_t M = 1;
constexpr uint8_t I1 = 2, I2 = 4, I3 = 6, I4 = 8;
constexpr uint8_t kForm[256] = {
    // 0x00
    M, M, M, M, I1, I2, 0, 0, M, M, M, M, I1, I2, 0, 0,
    M, M, M, M, I1, I2, 0, 0, M, M, M, M, I1, I2, 0, 0,
    M, M, M, M, I1, I2, 0, 0, M, M, M, M, I1, I2, 0, 0,
    M, M, M, M, I1, I2, 0, 0, M, M, M, M, I1, I2, 0, 0,
    // 0x40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, M, M, 0, 0, 0, 0, I2, M | I2, I1, M | I1, 0, 0, 0, 0,
    I1, I1, I1, I1, I1, I1, I1, I1, I1, I1, I1, I1, I1, I1, I1, I1,
    // 0x80
    M | I1, M | I2, M | I1, M | I1, M, M, M, M, M, M, M, M, M, M, M, M,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, I4, 0, 0, 0, 0, 0,
    I2, I2, I2, I2, 0, 0, 0, 0, I1, I2, 0, 0, 0, 0, 0, 0,
    I1, I1, I1, I1, I1, I1, I1, I1, I2, I2, I2, I2, I2, I2, I2, I2,
    // 0xC0
    M | I1, M | I1, I2, 0, M, M, M | I1, M | I2, I3, 0, I2, 0, 0, I1, 0, 0,
    M, M, M, M, I1, I1, 0, 0, M, M, M, M, M, M, M, M,
    I1, I1, I1, I1, I1, I1, I1, I1, I2, I2, I4, I1, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, M, M, 0, 0, 0, 0, 0, 0, M, M,
};
// clang-format on

bool is_prefix(uint8_t b) {
    switch (b) {
        case 0x26:
        case 0x2E:
        case 0x36:
        case 0x3E:
        case 0xF0:
        case 0xF1:
        case 0xF2:
        case 0xF3: return true;
        default: return false;
    }
}

}  // namespace

// Length in bytes of the instruction at CS:ip, prefixes included (capped at 16).
unsigned Cpu::insn_length(uint16_t ip) const {
    auto at = [&](unsigned k) { return rd8(base_[CS] + static_cast<uint16_t>(ip + k)); };
    unsigned n = 0;
    while (n < 16 && is_prefix(at(n))) ++n;
    if (n >= 16) return n;
    uint8_t op = at(n++);
    uint8_t form;
    if (op == 0x0F) {
        uint8_t op2 = at(n++);
        form = op2 <= 3 ? M : op2 == 0xFF ? I2 : 0;
    } else {
        form = kForm[op];
    }
    unsigned imm = (form >> 1) & 7;
    if (form & M) {
        uint8_t b = at(n++);
        n += displacement_bytes(b);
        if ((op == 0xF6 || op == 0xF7) && ((b >> 3) & 7) < 2) imm = op == 0xF6 ? 1 : 2;
    }
    return n + imm;
}

}  // namespace kmqt::cpu
