// Addresses in the virtual PC: segment:offset pairs, linear addresses and little-endian access
// to guest memory. Host code reads and writes guest structures only through these helpers.
#pragma once
#include <cstdint>

namespace kmqt::pc {

constexpr uint32_t linear(uint16_t seg, uint16_t off) { return (uint32_t{seg} << 4) + off; }

struct FarPtr {
    uint16_t seg = 0;
    uint16_t off = 0;
    constexpr uint32_t lin() const { return linear(seg, off); }
    constexpr FarPtr operator+(uint16_t d) const { return {seg, static_cast<uint16_t>(off + d)}; }
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) { return le16(p) | (uint32_t{le16(p + 2)} << 16); }
inline void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v) {
    put_le16(p, static_cast<uint16_t>(v));
    put_le16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace kmqt::pc
