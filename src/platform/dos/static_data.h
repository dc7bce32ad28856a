// The program's static data by offset in its data segment: fields of an offset table (the work
// area, the setup editor's block), read and written as bytes, words and double words. Part of
// the C runtime's door; the one helper both tables use.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/dos/crt.h"

namespace kmqt::crt::statics {

// A field of a fixed layout: where it starts and how many bytes it takes.
struct Field {
    uint16_t offset;
    uint16_t size;
};

// Whether the fields follow each other without gaps from `begin` to `end`.
template <size_t N>
constexpr bool contiguous(const Field (&layout)[N], uint16_t begin, uint16_t end) {
    uint16_t at = begin;
    for (Field f : layout) {
        if (f.offset != at) return false;
        at = static_cast<uint16_t>(at + f.size);
    }
    return at == end;
}

inline FarPtr at(uint16_t off) { return data(off); }
inline uint8_t get8(uint16_t off) { return peek8(at(off)); }
inline uint16_t get16(uint16_t off) { return peek16(at(off)); }
inline uint32_t get32(uint16_t off) { return peek32(at(off)); }
inline void put8(uint16_t off, uint8_t v) { poke8(at(off), v); }
inline void put16(uint16_t off, uint16_t v) { poke16(at(off), v); }
inline void put32(uint16_t off, uint32_t v) { poke32(at(off), v); }
// Element i of a field.
inline uint8_t get8(Field f, uint16_t i) { return get8(static_cast<uint16_t>(f.offset + i)); }
inline void put8(Field f, uint16_t i, uint8_t v) { put8(static_cast<uint16_t>(f.offset + i), v); }

}  // namespace kmqt::crt::statics
