// Lazy arithmetic flags: the last result and a packed carry word, from which each of CF PF AF ZF
// SF OF is a couple of bit operations. Pure values; depends on nothing but <cstdint>.
#pragma once
#include <cstdint>

namespace kmqt::cpu {

// Measured against eager flags: an ALU op stores two words instead of building six flags, and
// the common consumers (Jcc on ZF/CF, ADC, INC) read one of them directly.
//   res: the result sign-extended to 32 bits.  ZF = res == 0, SF = bit 31, PF from bits 0-7.
//   aux: bit 31 CF, bit 30 CF^OF, bit 4 AF, bit 7 SF correction, bit 2 PF correction.
// The corrections are zero after any ALU op; they only let set_flags() store combinations no
// single result could produce (ZF with SF, ZF without PF). Bits 8-29 of aux are don't-care
// (leftovers of the carry vector) and never read.
struct LazyFlags {
    uint32_t res = 1;
    uint32_t aux = 0;

    static constexpr uint32_t kAuxCF = 0x80000000u, kAuxCFxOF = 0x40000000u;
    static constexpr uint32_t kAuxAF = 0x10, kAuxSF = 0x80, kAuxPF = 0x04;

    bool cf() const { return aux >> 31; }
    bool of() const { return ((aux ^ (aux << 1)) >> 31) != 0; }
    bool zf() const { return res == 0; }
    bool sf() const { return ((res ^ (aux << 24)) >> 31) != 0; }
    bool af() const { return (aux & kAuxAF) != 0; }
    bool pf() const { return ((parity_even(res) ^ aux) & kAuxPF) != 0; }

    // 0x04 when the low byte has an even number of one bits.
    static uint32_t parity_even(uint32_t v) {
        v &= 0xFF;
        v ^= v >> 4;
        return (0x9669u >> (v & 0xF)) << 2 & kAuxPF;
    }

    // The six arithmetic flags in their FLAGS positions.
    uint16_t word() const {
        uint32_t f = (aux >> 31) | ((parity_even(res) ^ aux) & kAuxPF) | (aux & kAuxAF) | (res == 0 ? 0x40u : 0u) |
                     (((res >> 24) ^ aux) & kAuxSF) | (((aux ^ (aux << 1)) >> 20) & 0x800u);
        return static_cast<uint16_t>(f);
    }

    // Stores the six arithmetic flags of a FLAGS value.
    void set_word(uint16_t v) {
        bool z = v & 0x40;
        res = z ? 0u : 1u;  // 0 has even parity, 1 odd; neither has the sign bit
        uint32_t pf_natural = z ? kAuxPF : 0u;
        uint32_t cf = v & 1u, of = (v >> 11) & 1u;
        aux = (cf << 31) | ((cf ^ of) << 30) | (v & kAuxAF) | (v & kAuxSF) | ((v & kAuxPF) ^ pf_natural);
    }

    // An aux word from explicit CF and OF and an AF bit (0 or kAuxAF).
    static uint32_t pack(bool cf, bool of, uint32_t af_bit) {
        return (uint32_t(cf) << 31) | (uint32_t(cf ^ of) << 30) | af_bit;
    }
};

}  // namespace kmqt::cpu
