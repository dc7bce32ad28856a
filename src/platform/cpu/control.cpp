// Stack frames, far transfers, flag and port instructions, BCD adjusts: the opcodes too long
// for one line of the switch and too rare to inline. Core-internal; Bus access only.
#include <cstring>

#include "platform/cpu/ops.h"

namespace kmqt::cpu {

void Cpu::call_far_imm() {
    uint16_t off = fetch16();
    uint16_t seg = fetch16();
    if (!stack_room(2)) return;
    push(r.cs);
    push(r.ip);
    load_seg(CS, seg);
    r.ip = off;
    clk(14);
}

void Cpu::jmp_far_imm() {
    uint16_t off = fetch16();
    uint16_t seg = fetch16();
    load_seg(CS, seg);
    r.ip = off;
    clk(12);
}

void Cpu::ret_far(uint16_t release) {
    if (!stack_avail(2)) return;
    uint16_t ip = pop();
    uint16_t cs = pop();
    load_seg(CS, cs);
    r.ip = ip;
    r.sp = static_cast<uint16_t>(r.sp + release);
    clk(16);
}

void Cpu::iret() {
    if (!stack_avail(3)) return;
    uint16_t ip, cs, fl;
    uint32_t a = (base_[SS] + r.sp) & mask_;
    in_nmi_ = false;
    if (r.sp <= 0xFFFA && (a & 0xFFF) <= 0xFFA && !checked_) [[likely]] {  // the frame in one page: one load
        uint16_t frame[3];
        std::memcpy(frame, mem_ + a, sizeof frame);
        ip = frame[0], cs = frame[1], fl = frame[2];
        r.sp = static_cast<uint16_t>(r.sp + 6);
    } else {
        ip = pop();
        cs = pop();
        fl = pop();
    }
    load_seg(CS, cs);
    r.ip = ip;
    set_flags_word(fl);
    if (bus_.nmi_pending) event();  // an NMI that waited for the end of the handler before
    clk(18);
}

void Cpu::into() {
    if (lf_.of()) {
        clk(25);
        raise(4, r.ip);
    } else {
        clk(3);
    }
}

void Cpu::pushf() {
    if (!stack_room(1)) return;
    push(flags());
    clk(3);
}

void Cpu::popf() {
    if (!stack_avail(1)) return;
    set_flags_word(pop());
    clk(5);
}

void Cpu::sahf() {
    uint16_t f = static_cast<uint16_t>((lf_.word() & 0x0800) | (r.ah() & 0xD5));
    lf_.set_word(f);
    clk(2);
}

void Cpu::sti() {
    if (!(fl_ & kIF)) {
        fl_ |= kIF;
        shadow_ = true;  // the instruction after STI still runs with interrupts held off
        event();
    }
    clk(2);
}

// WAIT with MP and TS set signals #7 so a task switch can save the coprocessor; otherwise
// there is no coprocessor to wait for.
void Cpu::wait() {
    if ((msw_ & 0xA) == 0xA) return fault(7);
    clk(3);
}

void Cpu::pusha() {
    if (!stack_room(8)) return;
    uint16_t sp = r.sp;
    push(r.ax);
    push(r.cx);
    push(r.dx);
    push(r.bx);
    push(sp);
    push(r.bp);
    push(r.si);
    push(r.di);
    clk(17);
}

void Cpu::popa() {
    if (!stack_avail(8)) return;
    r.di = pop();
    r.si = pop();
    r.bp = pop();
    pop();  // the saved SP is skipped
    r.bx = pop();
    r.dx = pop();
    r.cx = pop();
    r.ax = pop();
    clk(19);
}

// Reads the two words of a m16:16 or m16&16 operand. Each word access is checked on its own:
// the second one sits at offset+2, wrapping within the segment.
bool Cpu::read_pair(const ModRM& m, uint16_t& lo, uint16_t& hi) {
    uint32_t base = m.lin - m.off;
    uint16_t off2 = static_cast<uint16_t>(m.off + 2);
    if (word_at_segment_end(m.off) || word_at_segment_end(off2)) {
        fault(13);
        return false;
    }
    lo = rd16(m.lin);
    hi = rd16(base + off2);
    return true;
}

void Cpu::bound() {
    ModRM m = modrm();
    if (!m.mem) return fault(6);
    uint16_t lo, hi;
    if (!read_pair(m, lo, hi)) return;
    int16_t v = static_cast<int16_t>(r.w[m.reg]);
    clk(13);
    if (v < static_cast<int16_t>(lo) || v > static_cast<int16_t>(hi)) fault(5);
}

void Cpu::load_far_ptr(unsigned seg) {
    ModRM m = modrm();
    if (!m.mem) return fault(6);
    uint16_t off, sel;
    if (!read_pair(m, off, sel)) return;
    r.w[m.reg] = off;
    load_seg(seg, sel);
    clk(7);
}

// 8F: /0 is POP r/m16, the rest #6. 286: the pop comes first; a store to a word at offset
// FFFFh then faults with SP already moved, so the exception frame sits two bytes higher.
void Cpu::pop_rm() {
    ModRM m = modrm();
    if (m.reg != 0) return fault(6);
    if (!stack_avail(1)) return;
    uint16_t v = pop();
    if (word_at_limit<uint16_t>(m)) return fault(13);
    set_rm<uint16_t>(m, v);
    clk(5);
}

void Cpu::imul_imm(bool imm8) {
    ModRM m = modrm();
    uint16_t imm = imm8 ? static_cast<uint16_t>(static_cast<int8_t>(fetch8())) : fetch16();
    if (word_at_limit<uint16_t>(m)) return fault(13);
    auto p = alu::imul<uint16_t>(get_rm<uint16_t>(m), imm);
    lf_ = p.f;
    r.w[m.reg] = p.lo;
    clk(m.mem ? 24 : 21);
}

// ENTER: the level is taken mod 32; a nested frame copies level-1 frame pointers from the
// enclosing frame and pushes its own.
void Cpu::enter_frame() {
    uint16_t size = fetch16();
    unsigned level = fetch8() & 31;
    if (!stack_room(level ? level + 1 : 1)) return;
    // The copies read SS:[BP-2], [BP-4], ...: none of them may be the word at FFFFh.
    if ((r.bp & 1) && level > 1 && r.bp < 2 * (level - 1)) return fault(13);
    push(r.bp);
    uint16_t frame = r.sp;
    if (level > 0) {
        for (unsigned i = 1; i < level; ++i) {
            r.bp = static_cast<uint16_t>(r.bp - 2);
            push(rd16(base_[SS] + r.bp));
        }
        push(frame);
    }
    r.bp = frame;
    r.sp = static_cast<uint16_t>(r.sp - size);
    clk(level == 0 ? 11 : level == 1 ? 15 : 12 + 4 * (level - 1));
}

void Cpu::leave() {
    uint16_t sp = r.bp;
    if (word_at_segment_end(sp)) return fault(13);
    r.bp = rd16(base_[SS] + sp);
    r.sp = static_cast<uint16_t>(sp + 2);
    clk(5);
}

// Port access hands control to devices, which may raise an interrupt or move the A20 gate.
uint8_t Cpu::port_in8(uint16_t port) {
    uint8_t v = bus_.in8(port);
    after_bus_call();
    clk(5);
    return v;
}
uint16_t Cpu::port_in16(uint16_t port) {
    uint16_t v = bus_.in16(port);
    after_bus_call();
    clk(5);
    return v;
}
void Cpu::port_out8(uint16_t port, uint8_t v) {
    bus_.out8(port, v);
    after_bus_call();
    clk(3);
}
void Cpu::port_out16(uint16_t port, uint16_t v) {
    bus_.out16(port, v);
    after_bus_call();
    clk(3);
}

// BCD adjusts. OF after DAA/DAS and SF ZF PF OF after AAA/AAS are undefined; these leave
// what the 286 leaves where the vectors show it.
void Cpu::daa() {
    uint8_t al = r.al(), old = al;
    bool cf = lf_.cf(), af = lf_.af();
    if ((al & 0xF) > 9 || af) {
        al = static_cast<uint8_t>(al + 6);
        cf = cf || old > 0xF9;
        af = true;
    }
    if (old > 0x99 || lf_.cf()) {
        al = static_cast<uint8_t>(al + 0x60);
        cf = true;
    } else {
        cf = false;
    }
    r.al() = al;
    lf_ = alu::result<uint8_t>(al, cf, false, af ? LazyFlags::kAuxAF : 0);
    clk(3);
}

void Cpu::das() {
    uint8_t al = r.al(), old = al;
    bool cf = lf_.cf(), af = lf_.af();
    if ((al & 0xF) > 9 || af) {
        al = static_cast<uint8_t>(al - 6);
        cf = cf || old < 6;
        af = true;
    }
    if (old > 0x99 || lf_.cf()) {  // unlike DAA, no else-branch clearing CF: a borrow stays
        al = static_cast<uint8_t>(al - 0x60);
        cf = true;
    }
    r.al() = al;
    lf_ = alu::result<uint8_t>(al, cf, false, af ? LazyFlags::kAuxAF : 0);
    clk(3);
}

// 286: AAA adds 106h to AX as a whole, so a carry out of AL reaches AH (the 8086 added 6 to
// AL and 1 to AH separately).
void Cpu::aaa() {
    bool adj = (r.al() & 0xF) > 9 || lf_.af();
    if (adj) r.ax = static_cast<uint16_t>(r.ax + 0x106);
    r.al() &= 0xF;
    lf_ = alu::result<uint8_t>(r.al(), adj, false, adj ? LazyFlags::kAuxAF : 0);
    clk(3);
}

void Cpu::aas() {
    bool adj = (r.al() & 0xF) > 9 || lf_.af();
    if (adj) {
        r.ax = static_cast<uint16_t>(r.ax - 6);
        r.ah() = static_cast<uint8_t>(r.ah() - 1);
    }
    r.al() &= 0xF;
    lf_ = alu::result<uint8_t>(r.al(), adj, false, adj ? LazyFlags::kAuxAF : 0);
    clk(3);
}

// AAM 0 (a decision, from what hardware captures show): #0, with AX unchanged and the flags
// it leaves, and pushes, fixed whatever AL was: SF and ZF clear, PF set (CF OF AF clear,
// undefined).
void Cpu::aam(uint8_t base) {
    if (base == 0) {
        lf_.set_word(kPF);
        return fault(0);
    }
    uint8_t al = r.al();
    r.ah() = static_cast<uint8_t>(al / base);
    r.al() = static_cast<uint8_t>(al % base);
    lf_ = alu::logic<uint8_t>(r.al()).f;
    clk(16);
}

void Cpu::aad(uint8_t base) {
    uint8_t al = static_cast<uint8_t>(r.al() + r.ah() * base);
    r.ax = al;
    lf_ = alu::logic<uint8_t>(al).f;
    clk(14);
}

}  // namespace kmqt::cpu
