// String instructions MOVS CMPS STOS LODS SCAS INS OUTS, with REP/REPE/REPNE. A long REP
// pauses between elements for interrupts, the trap flag and the end of the budget, and resumes
// from its first prefix. Core-internal; Bus access only.
#include "platform/cpu/ops.h"

namespace kmqt::cpu {

namespace StrOp {
enum : unsigned { Movs, Cmps, Stos, Lods, Scas, Ins, Outs };
}

// 286 timings: single element, REP setup, per REP element.
struct StrTiming {
    uint8_t once, setup, each;
};
constexpr StrTiming kStrTiming[] = {
    {5, 5, 4}, {8, 5, 9}, {3, 4, 3}, {5, 5, 4}, {7, 5, 8}, {5, 5, 4}, {5, 5, 4},
};

// Why a REP stops between two elements with CX still nonzero.
inline bool Cpu::rep_pause() const {
    return cycles_ >= end_ || exit_requested_ || (fl_ & kTF) ||
           ((fl_ & kIF) && bus_.irq_pending);
}

// One element. False when it faulted on a word at offset FFFFh of either string.
// 286: the index register of an access steps as the access starts, so a faulting access
// leaves its register advanced (and a REP's CX counted), while a later access of the same
// element never happens. CMPS fetches ES:DI before DS:SI.
template <class T, unsigned K> inline bool Cpu::string_step() {
    constexpr bool W = sizeof(T) == 2;
    uint16_t d = (fl_ & kDF) ? uint16_t(-int(sizeof(T))) : uint16_t(sizeof(T));
    auto src = [&](T& v) {
        uint16_t off = r.si;
        r.si = static_cast<uint16_t>(off + d);
        if (W && off == 0xFFFF) return fault(13), false;
        v = rd<T>(data_base_ + off);
        return true;
    };
    auto dst_off = [&](uint16_t& off) {
        off = r.di;
        r.di = static_cast<uint16_t>(off + d);
        if (W && off == 0xFFFF) return fault(13), false;
        return true;
    };
    T a, b;
    uint16_t off;
    switch (K) {
    case StrOp::Movs:
        if (!src(a) || !dst_off(off)) return false;
        wr<T>(base_[ES] + off, a);
        break;
    case StrOp::Cmps:
        if (!dst_off(off)) return false;
        b = rd<T>(base_[ES] + off);
        if (!src(a)) return false;
        lf_ = alu::sub<T>(a, b, 0).f;
        break;
    case StrOp::Stos:
        if (!dst_off(off)) return false;
        wr<T>(base_[ES] + off, reg<T>(0));
        break;
    case StrOp::Lods:
        if (!src(a)) return false;
        reg<T>(0) = a;
        break;
    case StrOp::Scas:
        if (!dst_off(off)) return false;
        lf_ = alu::sub<T>(reg<T>(0), rd<T>(base_[ES] + off), 0).f;
        break;
    case StrOp::Ins:
        if constexpr (W) a = bus_.in16(r.dx);
        else a = bus_.in8(r.dx);
        after_bus_call();
        if (!dst_off(off)) return false;
        wr<T>(base_[ES] + off, a);
        break;
    case StrOp::Outs:
        if (!src(a)) return false;
        if constexpr (W) bus_.out16(r.dx, a);
        else bus_.out8(r.dx, a);
        after_bus_call();
        break;
    }
    return true;
}

template <class T, unsigned K> void Cpu::string_op() {
    const StrTiming& t = kStrTiming[K];
    if (!rep_) {
        if (string_step<T, K>()) clk(t.once);
        return;
    }
    clk(t.setup);
    if (r.cx == 0) return;
    for (;;) {
        if (!string_step<T, K>()) {
            --r.cx;  // the faulting element is counted, as on the 286
            return;
        }
        --r.cx;
        clk(t.each);
        if (r.cx == 0) return;
        if constexpr (K == StrOp::Cmps || K == StrOp::Scas)
            if (lf_.zf() != (rep_ == 0xF3)) return;
        if (rep_pause()) {
            r.ip = start_ip_;  // resume with all prefixes
            return;
        }
    }
}

void Cpu::exec_string(uint8_t op) {
    switch (op) {
    case 0x6C: return string_op<uint8_t, StrOp::Ins>();    // INSB
    case 0x6D: return string_op<uint16_t, StrOp::Ins>();   // INSW
    case 0x6E: return string_op<uint8_t, StrOp::Outs>();   // OUTSB
    case 0x6F: return string_op<uint16_t, StrOp::Outs>();  // OUTSW
    case 0xA4: return string_op<uint8_t, StrOp::Movs>();   // MOVSB
    case 0xA5: return string_op<uint16_t, StrOp::Movs>();  // MOVSW
    case 0xA6: return string_op<uint8_t, StrOp::Cmps>();   // CMPSB
    case 0xA7: return string_op<uint16_t, StrOp::Cmps>();  // CMPSW
    case 0xAA: return string_op<uint8_t, StrOp::Stos>();   // STOSB
    case 0xAB: return string_op<uint16_t, StrOp::Stos>();  // STOSW
    case 0xAC: return string_op<uint8_t, StrOp::Lods>();   // LODSB
    case 0xAD: return string_op<uint16_t, StrOp::Lods>();  // LODSW
    case 0xAE: return string_op<uint8_t, StrOp::Scas>();   // SCASB
    default: return string_op<uint16_t, StrOp::Scas>();    // SCASW
    }
}

}  // namespace kmqt::cpu
