// Inline memory, stack, register and ModRM access for the interpreter's translation units.
// Private to the CPU core: reads go straight to Bus::mem, writes honour Bus::page_writable.
#pragma once
#include <bit>
#include <cstring>
#include <type_traits>

#include "platform/cpu/cpu.h"
#include "platform/cpu/rules.h"

namespace kmqt::cpu {

// The interpreter loop is one big function; GCC would otherwise leave these small helpers
// out of line, paying a call per operand.
#define KMQT_INLINE [[gnu::always_inline]] inline

static_assert(std::endian::native == std::endian::little, "guest words are read in place");

// A decoded ModRM byte. For memory operands `off` is the offset in the segment and `lin` the
// linear address (segment base + offset, before the A20 mask).
struct Cpu::ModRM {
    uint8_t reg;
    uint8_t rm;
    bool mem;
    uint16_t off;
    uint32_t lin;
};

KMQT_INLINE uint16_t Cpu::rd16(uint32_t lin) const {
    uint32_t a = lin & mask_;
    if (checked_) [[unlikely]] {
        note_read(a);
        note_read((lin + 1) & mask_);
    }
    if ((a & 0xFFF) != 0xFFF) {  // both bytes in one page: the mask treats them alike
        uint16_t v;
        std::memcpy(&v, mem_ + a, 2);
        return v;
    }
    return static_cast<uint16_t>(mem_[a] | (mem_[(lin + 1) & mask_] << 8));
}

KMQT_INLINE void Cpu::wr8(uint32_t lin, uint8_t v) {
    uint32_t a = lin & mask_;
    code_written(a);
    if (writable_[a >> Bus::kPageShift]) [[likely]]
        mem_[a] = v;
    else
        write_slow(a, v);
}

KMQT_INLINE void Cpu::wr16(uint32_t lin, uint16_t v) {
    uint32_t a = lin & mask_;
    if ((a & 0xFFF) != 0xFFF && writable_[a >> Bus::kPageShift]) [[likely]] {
        code_written(a);
        std::memcpy(mem_ + a, &v, 2);
        return;
    }
    wr8(lin, static_cast<uint8_t>(v));
    wr8(lin + 1, static_cast<uint8_t>(v >> 8));
}

template <class T>
KMQT_INLINE T Cpu::rd(uint32_t lin) const {
    if constexpr (sizeof(T) == 1)
        return rd8(lin);
    else
        return rd16(lin);
}

template <class T>
KMQT_INLINE void Cpu::wr(uint32_t lin, T v) {
    if constexpr (sizeof(T) == 1)
        wr8(lin, v);
    else
        wr16(lin, v);
}

// The 286's six-byte prefetch queue is not modelled: code written just ahead of IP is seen
// by the next instruction (decoded blocks keep to this too, see block_store()).
//
// The loop fetches through h.code: CS:0000 as one host address, valid for the whole segment
// when the A20 mask cannot split it; the instructions near the segment end, and all of them
// when the mask does split it, are first copied into fetch_buf_ (see redirect()).
KMQT_INLINE Cpu::Hot Cpu::hot() const {
    uintptr_t code = (fixups_ & kRedirected) ? reinterpret_cast<uintptr_t>(fetch_buf_) - start_ip_ : code_base_;
    return {r.ip, start_ip_, code_iplim_, cycles_, code};
}

// Recomputed whenever CS or the A20 mask changes.
inline void Cpu::code_view() {
    bool flat = mask_ == 0xFFFFFF || base_[CS] + 0xFFFF < 0x100000;
    code_base_ = reinterpret_cast<uintptr_t>(mem_ + base_[CS]);
    code_iplim_ = static_cast<uint16_t>(flat ? 0xFFF7 : 0);
}

template <class H>
KMQT_INLINE uint8_t Cpu::fetch8(H& h) {
    if constexpr (std::is_same_v<H, Hot>)
        return *reinterpret_cast<const uint8_t*>(h.code + h.ip++);
    else
        return mem_[(base_[CS] + h.ip++) & mask_];
}

template <class H>
KMQT_INLINE uint16_t Cpu::fetch16(H& h) {
    if constexpr (std::is_same_v<H, Hot>) {
        uint16_t v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(h.code + h.ip), 2);
        h.ip = static_cast<uint16_t>(h.ip + 2);
        return v;
    } else {
        uint16_t lo = fetch8(h);
        return static_cast<uint16_t>(lo | (fetch8(h) << 8));
    }
}

// Out-of-line code sees IP and the cycle count in the members; the loop's copies follow.
template <class F>
KMQT_INLINE void Cpu::cold(Hot& h, F f) {
    sync(h);
    f();
    h = hot();
}

inline void Cpu::sync(const Hot& h) {
    r.ip = h.ip;
    start_ip_ = h.start;
    cycles_ = h.cyc;
}

template <class H>
KMQT_INLINE void Cpu::fault(H& h, uint8_t vector) {
    if constexpr (std::is_same_v<H, Hot>)
        cold(h, [&] { fault(vector); });
    else
        fault(vector);
}

template <class T>
KMQT_INLINE T& Cpu::reg(unsigned i) {
    if constexpr (sizeof(T) == 1)
        return r.b(i);
    else
        return r.w[i];
}

// Register writes go through here (see Registers::set_b).
template <class T>
KMQT_INLINE void Cpu::set_reg(unsigned i, T v) {
    if constexpr (sizeof(T) == 1)
        r.set_b(i, v);
    else
        r.w[i] = v;
}

// The stack limits (rules.h): else #13.
template <class H>
KMQT_INLINE bool Cpu::stack_room(H& h, unsigned words) {
    if (stack_room_ok(r.sp, words)) [[likely]]
        return true;
    fault(h, 13);
    return false;
}
template <class H>
KMQT_INLINE bool Cpu::stack_avail(H& h, unsigned words) {
    if (stack_avail_ok(r.sp, words)) [[likely]]
        return true;
    fault(h, 13);
    return false;
}
KMQT_INLINE void Cpu::push(uint16_t v) {
    r.sp = static_cast<uint16_t>(r.sp - 2);
    wr16(base_[SS] + r.sp, v);
}
KMQT_INLINE uint16_t Cpu::pop() {
    uint16_t v = rd16(base_[SS] + r.sp);
    r.sp = static_cast<uint16_t>(r.sp + 2);
    return v;
}

inline Cpu::ModRM Cpu::modrm() {
    Cur h = cur();
    return modrm(h);
}

template <class H>
KMQT_INLINE Cpu::ModRM Cpu::modrm(H& h) {
    uint8_t b = fetch8(h);
    ModRM m;
    m.reg = (b >> 3) & 7;
    m.rm = b & 7;
    unsigned mod = b >> 6;
    if (mod == 3) {
        m.mem = false;
        m.off = 0;
        m.lin = 0;
        return m;
    }
    m.mem = true;
    if (direct_address(b)) return m.off = fetch16(h), m.lin = data_base_ + m.off, m;
    const AddressForm& f = kAddressForms[b & 7];
    uint32_t base = f.stack ? stack_base_ : data_base_;
    uint16_t off = static_cast<uint16_t>(r.w[f.base] + (f.indexed ? r.w[f.index] : 0));
    if (mod == 1)
        off = static_cast<uint16_t>(off + static_cast<int8_t>(fetch8(h)));
    else if (mod == 2)
        off = static_cast<uint16_t>(off + fetch16(h));
    m.off = off;
    m.lin = base + off;
    return m;
}

template <class T>
KMQT_INLINE bool Cpu::word_at_limit(const ModRM& m) const {
    return sizeof(T) == 2 && m.mem && word_at_segment_end(m.off);
}

template <class T>
KMQT_INLINE T Cpu::get_rm(const ModRM& m) {
    return m.mem ? rd<T>(m.lin) : reg<T>(m.rm);
}

template <class T>
KMQT_INLINE void Cpu::set_rm(const ModRM& m, T v) {
    if (m.mem)
        wr<T>(m.lin, v);
    else
        set_reg<T>(m.rm, v);
}

}  // namespace kmqt::cpu
