// Pure ALU operations of the 286 for byte and word operands: each returns the result and the
// lazy flags it leaves. No CPU state, no memory; only flags.h.
#pragma once
#include <cstdint>
#include <type_traits>

#include "platform/cpu/flags.h"

namespace kmqt::cpu::alu {

// Always inlined: the interpreter loop is too big for GCC to inline these on its own.
#define KMQT_ALU_INLINE [[gnu::always_inline]] inline

template <class T>
constexpr unsigned kBits = sizeof(T) * 8;
template <class T>
constexpr uint32_t kSign = 1u << (kBits<T> - 1);

template <class T>
struct Out {
    T v;
    LazyFlags f;
};

template <class T>
KMQT_ALU_INLINE uint32_t sx(T v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<std::make_signed_t<T>>(v)));
}

// Flags of a result whose CF, OF and AF are given.
template <class T>
KMQT_ALU_INLINE LazyFlags result(T v, bool cf, bool of, uint32_t af_bit = 0) {
    return {sx(v), LazyFlags::pack(cf, of, af_bit)};
}

// a + b + carry. a ^ b ^ (full-width sum) is the carry into every bit, bit W being the carry
// out: shifted so that bit W lands on bit 31 it gives CF there and, one below, the carry into
// the sign bit, which is CF^OF. Bit 4 is AF.
template <class T>
KMQT_ALU_INLINE Out<T> add(T a, T b, uint32_t carry) {
    uint32_t sum = uint32_t(a) + b + carry;
    uint32_t ci = uint32_t(a) ^ b ^ sum;
    return {T(sum), {sx(T(sum)), (ci << (31 - kBits<T>)) | (ci & LazyFlags::kAuxAF)}};
}

// a - b - borrow: the same with borrows (a wrapped difference has bit W set on a borrow out).
template <class T>
KMQT_ALU_INLINE Out<T> sub(T a, T b, uint32_t borrow) {
    uint32_t diff = uint32_t(a) - b - borrow;
    uint32_t bi = uint32_t(a) ^ b ^ diff;
    return {T(diff), {sx(T(diff)), (bi << (31 - kBits<T>)) | (bi & LazyFlags::kAuxAF)}};
}

// AND, OR, XOR, TEST: CF = OF = 0. AF is undefined; the 286 leaves it clear.
template <class T>
KMQT_ALU_INLINE Out<T> logic(T r) {
    return {r, {sx(r), 0}};
}

// INC and DEC keep CF.
template <class T>
KMQT_ALU_INLINE Out<T> inc(T a, const LazyFlags& old) {
    T r = static_cast<T>(a + 1);
    uint32_t cf = old.aux & LazyFlags::kAuxCF;
    uint32_t of = (r == kSign<T>) ? LazyFlags::kAuxCF : 0;
    return {r, {sx(r), cf | ((cf ^ of) >> 1) | ((r & 0xF) == 0 ? LazyFlags::kAuxAF : 0)}};
}
template <class T>
KMQT_ALU_INLINE Out<T> dec(T a, const LazyFlags& old) {
    T r = static_cast<T>(a - 1);
    uint32_t cf = old.aux & LazyFlags::kAuxCF;
    uint32_t of = (a == kSign<T>) ? LazyFlags::kAuxCF : 0;
    return {r, {sx(r), cf | ((cf ^ of) >> 1) | ((r & 0xF) == 0xF ? LazyFlags::kAuxAF : 0)}};
}

// The eight shift/rotate operations of the C0/C1/D0-D3 groups, by the /reg field.
enum class Shift : uint8_t { Rol, Ror, Rcl, Rcr, Shl, Shr, Sal, Sar };

// `count` is already masked to 5 bits and nonzero. The microcode shifts one bit per step, so
// CF is the last bit shifted out and OF follows the one-bit rule applied to the last step.
// Rotates leave SF ZF PF AF alone; shifts set SF ZF PF from the result and clear AF.
template <class T>
KMQT_ALU_INLINE Out<T> shift(Shift op, T a, unsigned count, const LazyFlags& old) {
    constexpr unsigned W = kBits<T>;
    constexpr uint32_t mask = (1u << W) - 1;
    uint32_t v = a;
    uint32_t r;
    bool cf;
    switch (op) {
        case Shift::Rol: {
            unsigned c = count & (W - 1);
            r = ((v << c) | (v >> ((W - c) & (W - 1)))) & mask;
            cf = r & 1;
            bool of = ((r >> (W - 1)) & 1) ^ cf;
            return {T(r), {old.res, (old.aux & 0x94) | LazyFlags::pack(cf, of, 0)}};
        }
        case Shift::Ror: {
            unsigned c = count & (W - 1);
            r = ((v >> c) | (v << ((W - c) & (W - 1)))) & mask;
            cf = (r >> (W - 1)) & 1;
            bool of = cf ^ ((r >> (W - 2)) & 1);
            return {T(r), {old.res, (old.aux & 0x94) | LazyFlags::pack(cf, of, 0)}};
        }
        case Shift::Rcl: {
            unsigned c = count % (W + 1);
            uint64_t x = (uint64_t(old.cf()) << W) | v;
            uint64_t y = ((x << c) | (x >> (W + 1 - c))) & ((uint64_t(1) << (W + 1)) - 1);
            r = uint32_t(y) & mask;
            cf = (y >> W) & 1;
            bool of = ((r >> (W - 1)) & 1) ^ cf;
            return {T(r), {old.res, (old.aux & 0x94) | LazyFlags::pack(cf, of, 0)}};
        }
        case Shift::Rcr: {
            unsigned c = count % (W + 1);
            uint64_t x = (uint64_t(old.cf()) << W) | v;
            uint64_t y = ((x >> c) | (x << (W + 1 - c))) & ((uint64_t(1) << (W + 1)) - 1);
            r = uint32_t(y) & mask;
            cf = (y >> W) & 1;
            bool of = ((r >> (W - 1)) ^ (r >> (W - 2))) & 1;
            return {T(r), {old.res, (old.aux & 0x94) | LazyFlags::pack(cf, of, 0)}};
        }
        case Shift::Shl:
        case Shift::Sal: {
            r = count < W ? (v << count) & mask : 0;
            cf = count <= W ? (v >> (W - count)) & 1 : 0;
            bool of = ((r >> (W - 1)) & 1) ^ cf;
            return {T(r), result(T(r), cf, of)};
        }
        case Shift::Shr: {
            r = count < W ? v >> count : 0;
            cf = count <= W ? (v >> (count - 1)) & 1 : 0;
            bool of = count == 1 ? (v >> (W - 1)) & 1 : 0;
            return {T(r), result(T(r), cf, of)};
        }
        case Shift::Sar:
        default: {
            int32_t s = static_cast<int32_t>(sx(a));
            unsigned c = count < W ? count : W;
            r = static_cast<uint32_t>(s >> c) & mask;
            cf = (s >> (c - 1)) & 1;
            return {T(r), result(T(r), cf, false)};
        }
    }
}

// MUL: the double-width product; CF = OF = upper half nonzero.
template <class T>
struct Wide {
    T lo, hi;
    LazyFlags f;
};
template <class T>
KMQT_ALU_INLINE Wide<T> mul(T a, T b) {
    uint32_t p = uint32_t(a) * b;
    T lo = T(p), hi = T(p >> kBits<T>);
    bool c = hi != 0;
    return {lo, hi, result(lo, c, c)};
}
// IMUL: CF = OF = the product does not fit the lower half sign-extended.
template <class T>
KMQT_ALU_INLINE Wide<T> imul(T a, T b) {
    using S = std::make_signed_t<T>;
    int32_t p = int32_t(S(a)) * int32_t(S(b));
    T lo = T(p), hi = T(uint32_t(p) >> kBits<T>);
    bool c = p != int32_t(S(lo));
    return {lo, hi, result(lo, c, c)};
}

}  // namespace kmqt::cpu::alu
