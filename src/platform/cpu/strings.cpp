// String instructions MOVS CMPS STOS LODS SCAS INS OUTS, with REP/REPE/REPNE. A long REP
// pauses between elements for interrupts, the trap flag and the end of the budget, and resumes
// from its first prefix. Core-internal; Bus access only.
#include <algorithm>
#include <cstring>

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
    return cycles_ >= end_ || exit_requested_ || (fl_ & kTF) || ((fl_ & kIF) && bus_.irq_pending) ||
           (bus_.nmi_pending && !in_nmi_);
}

// One element: kDone, or the string whose word at offset FFFFh faulted.
// 286: the index register of an access steps as the access starts, so a faulting access
// leaves its register advanced (and a REP's CX counted), while a later access of the same
// element never happens. CMPS fetches ES:DI before DS:SI.
template <class T, unsigned K>
inline Cpu::StringFault Cpu::string_step() {
    constexpr bool W = sizeof(T) == 2;
    uint16_t d = (fl_ & kDF) ? uint16_t(-int(sizeof(T))) : uint16_t(sizeof(T));
    auto src = [&](T& v) {
        uint16_t off = r.si;
        r.si = static_cast<uint16_t>(off + d);
        if (W && word_at_segment_end(off)) return fault(13), false;
        v = rd<T>(data_base_ + off);
        return true;
    };
    auto dst_off = [&](uint16_t& off) {
        off = r.di;
        r.di = static_cast<uint16_t>(off + d);
        if (W && word_at_segment_end(off)) return fault(13), false;
        return true;
    };
    T a, b;
    uint16_t off;
    switch (K) {
        case StrOp::Movs:
            if (!src(a)) return kSourceFault;
            if (!dst_off(off)) return kDestinationFault;
            wr<T>(base_[ES] + off, a);
            break;
        case StrOp::Cmps:
            if (!dst_off(off)) return kDestinationFault;
            b = rd<T>(base_[ES] + off);
            if (!src(a)) return kSourceFault;
            lf_ = alu::sub<T>(a, b, 0).f;
            break;
        case StrOp::Stos:
            if (!dst_off(off)) return kDestinationFault;
            wr<T>(base_[ES] + off, reg<T>(0));
            break;
        case StrOp::Lods:
            if (!src(a)) return kSourceFault;
            set_reg<T>(0, a);
            break;
        case StrOp::Scas:
            if (!dst_off(off)) return kDestinationFault;
            lf_ = alu::sub<T>(reg<T>(0), rd<T>(base_[ES] + off), 0).f;
            break;
        case StrOp::Ins:
            if constexpr (W)
                a = bus_.in16(r.dx);
            else
                a = bus_.in8(r.dx);
            after_bus_call();
            if (!dst_off(off)) return kDestinationFault;
            wr<T>(base_[ES] + off, a);
            break;
        case StrOp::Outs:
            if (!src(a)) return kSourceFault;
            if constexpr (W)
                bus_.out16(r.dx, a);
            else
                bus_.out8(r.dx, a);
            after_bus_call();
            break;
    }
    return kDone;
}

// Elements a string can advance by from `off` in direction `down` without leaving its 64 KB
// segment or its 4 KB physical page (at `phys`), the last element included.
template <class T>
static uint32_t room(uint16_t off, uint32_t phys, bool down) {
    constexpr uint32_t S = sizeof(T);
    if (!down) {
        uint32_t seg = (0x10000u - off) / S;
        uint32_t page = (0x1000u - (phys & 0xFFF)) / S;
        return seg < page ? seg : page;
    }
    if (S == 2 && word_at_segment_end(off)) return 0;
    uint32_t seg = off / S + 1;
    uint32_t page = (phys & 0xFFF) / S + 1;
    if (S == 2 && (phys & 0xFFF) == 0xFFF) return 0;  // the word straddles the page end
    return seg < page ? seg : page;
}

// DI, and SI with `source`, on by `bytes` in the direction DF gives, within the segment.
inline void Cpu::string_advance(uint32_t bytes, bool down, bool source) {
    uint16_t delta = static_cast<uint16_t>(bytes);
    if (down) delta = static_cast<uint16_t>(-delta);
    if (source) r.si = static_cast<uint16_t>(r.si + delta);
    r.di = static_cast<uint16_t>(r.di + delta);
}

// REP MOVS/STOS in blocks: as many elements at once as stay within one page and one segment
// on both sides, the writable pages and the budget, with element-by-element semantics kept
// where source and destination overlap. Returns the elements done (0: take one slowly).
template <class T, unsigned K>
uint32_t Cpu::string_block(uint32_t budget) {
    constexpr uint32_t S = sizeof(T);
    bool down = fl_ & kDF;
    uint32_t dst = (base_[ES] + r.di) & mask_;
    uint32_t n = std::min<uint32_t>(r.cx, budget);
    n = std::min(n, room<T>(r.di, dst, down));
    uint32_t src = 0;
    if constexpr (K == StrOp::Movs) {
        if (checked_) return 0;  // the bus hears of each byte read
        src = (data_base_ + r.si) & mask_;
        n = std::min(n, room<T>(r.si, src, down));
    }
    if (n == 0 || !writable_[dst >> Bus::kPageShift]) return 0;
    // Lowest addresses of the two ranges.
    uint32_t span = (n - 1) * S;
    uint8_t* d = mem_ + (down ? dst - span : dst);
    for (uint32_t a = uint32_t(d - mem_); a <= uint32_t(d - mem_) + span + S - 1; a += 1u << kCodeLineShift)
        code_written(a);
    code_written(uint32_t(d - mem_) + span + S - 1);
    if constexpr (K == StrOp::Movs) {
        const uint8_t* p = mem_ + (down ? src - span : src);
        uint32_t bytes = n * S;
        bool apart = d + bytes <= p || p + bytes <= d || d == p;
        if (apart) {
            std::memmove(d, p, bytes);
        } else {  // overlapping: repeat the 286's element order
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t k = down ? (n - 1 - i) * S : i * S;
                std::memcpy(d + k, p + k, S);
            }
        }
    } else {
        T v = reg<T>(0);
        if constexpr (S == 1) {
            std::memset(d, v, n);
        } else {
            for (uint32_t i = 0; i < n; ++i) std::memcpy(d + i * S, &v, S);
        }
    }
    string_advance(n * S, down, K == StrOp::Movs);
    r.cx = static_cast<uint16_t>(r.cx - n);
    return n;
}

// REPE/REPNE CMPS and SCAS in bulk: the elements up to the first that ends the repeat (a
// difference for REPE, an equal pair for REPNE), as many as stay within one page and one
// segment on both sides and within the budget, with the flags of the last compare, as one at
// a time would leave them. Returns the elements done (0: take one slowly).
template <class T, unsigned K>
uint32_t Cpu::string_scan(uint32_t budget) {
    constexpr uint32_t S = sizeof(T);
    if (checked_) return 0;  // the bus hears of each byte read
    bool down = fl_ & kDF;
    uint32_t dst = (base_[ES] + r.di) & mask_;
    uint32_t n = std::min<uint32_t>({r.cx, budget, room<T>(r.di, dst, down)});
    uint32_t src = 0;
    if constexpr (K == StrOp::Cmps) {
        src = (data_base_ + r.si) & mask_;
        n = std::min(n, room<T>(r.si, src, down));
    }
    if (n == 0) return 0;
    const bool until_equal = rep_ == 0xF2;
    auto at = [&](uint32_t base, uint32_t k) {
        T v;
        std::memcpy(&v, mem_ + (down ? base - k * S : base + k * S), S);
        return v;
    };
    uint64_t pattern = 0;
    if constexpr (K == StrOp::Scas)
        pattern = uint64_t(reg<T>(0)) * (S == 1 ? 0x0101010101010101u : 0x0001000100010001u);
    uint32_t k = 0;
    // Eight bytes at a time over the run of elements that go on, the last left to the compare.
    constexpr uint32_t kChunk = 8 / S;
    auto load64 = [&](uint32_t a) {
        uint64_t v;
        std::memcpy(&v, mem_ + a, 8);
        return v;
    };
    if (!down && !until_equal) {
        if constexpr (K == StrOp::Cmps) {
            while (k + kChunk < n && load64(src + k * S) == load64(dst + k * S)) k += kChunk;
        } else {
            while (k + kChunk < n && load64(dst + k * S) == pattern) k += kChunk;
        }
    } else if (!down && K == StrOp::Scas && S == 1) {  // REPNE SCASB: the first equal byte
        const void* hit = std::memchr(mem_ + dst, static_cast<uint8_t>(pattern), n);
        k = hit ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - (mem_ + dst)) : n - 1;
    }
    T a, b;
    for (;; ++k) {
        if constexpr (K == StrOp::Cmps)
            a = at(src, k);
        else
            a = reg<T>(0);
        b = at(dst, k);
        if ((a == b) == until_equal || k + 1 == n) break;
    }
    lf_ = alu::sub<T>(a, b, 0).f;
    uint32_t done = k + 1;
    string_advance(done * S, down, K == StrOp::Cmps);
    r.cx = static_cast<uint16_t>(r.cx - done);
    return done;
}

// The elements a REP may run in bulk before it must look at the budget, exactly as one at a
// time would: it pauses after the element that reaches the end of the budget, and after the
// first when it must pause already (an interrupt waiting in an interrupt shadow).
inline uint32_t Cpu::rep_budget(unsigned each) const {
    if (rep_pause()) return 1;
    uint64_t left = cycles_ < end_ ? end_ - cycles_ : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(left ? (left + each - 1) / each : 1, 0x10000));
}

// 286 (a decision, from what hardware captures show): the elements a REP has counted in CX
// when one of its accesses faults on a word at offset FFFFh. The loop counts an element once
// the element's first read is under way, so a read that faults has its own element counted
// (LODS, OUTS, SCAS, the source of MOVS, the DS:SI side of CMPS), except CMPS's first read
// (ES:DI), which comes ahead of the count: a fault there leaves CX as it was. A write faults
// late, once the loop has gone on and counted the next element as well, when there is one
// (MOVS, STOS, INS). The same in the first element and in later ones; the elements done
// before the faulting one are counted already.
constexpr unsigned rep_fault_counted(unsigned op, bool source, uint16_t cx) {
    if (op == StrOp::Cmps && !source) return 0;  // ES:DI, read ahead of the count
    if (source || op == StrOp::Scas) return 1;   // a read: its own element
    return cx > 1 ? 2 : 1;                       // a write: and the next one
}

template <class T, unsigned K>
void Cpu::string_op() {
    const StrTiming& t = kStrTiming[K];
    if (!rep_) {
        if (string_step<T, K>() == kDone) clk(t.once);
        return;
    }
    // A REP the loop paused (its budget spent, an exit asked, an interrupt to take) is taken up
    // again from its start: without its setup cycles again unless an interrupt came between, so
    // where the host cuts the run never shows in the cycles the guest sees.
    if (rep_resumes_)
        rep_resumes_ = false;
    else
        clk(t.setup);
    if (r.cx == 0) return;
    for (;;) {
        // Bulk runs touch no device, so nothing can become pending inside one: checking
        // between them is checking between elements. Single-stepping goes one by one.
        if constexpr (K == StrOp::Movs || K == StrOp::Stos || K == StrOp::Cmps || K == StrOp::Scas) {
            if (!(fl_ & kTF)) {
                uint32_t n;
                if constexpr (K == StrOp::Movs || K == StrOp::Stos)
                    n = string_block<T, K>(rep_budget(t.each));
                else
                    n = string_scan<T, K>(rep_budget(t.each));
                if (n) {
                    clk(n * t.each);
                    if (r.cx == 0) return;
                    if constexpr (K == StrOp::Cmps || K == StrOp::Scas)
                        if (lf_.zf() != (rep_ == 0xF3)) return;
                    if (rep_pause()) {
                        r.ip = start_ip_;
                        rep_resumes_ = true;
                        return;
                    }
                    continue;
                }
            }
        }
        if (StringFault f = string_step<T, K>()) {
            r.cx = static_cast<uint16_t>(r.cx - rep_fault_counted(K, f == kSourceFault, r.cx));
            return;
        }
        --r.cx;
        clk(t.each);
        if (r.cx == 0) return;
        if constexpr (K == StrOp::Cmps || K == StrOp::Scas)
            if (lf_.zf() != (rep_ == 0xF3)) return;
        if (rep_pause()) {
            r.ip = start_ip_;  // resume with all prefixes
            rep_resumes_ = true;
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
