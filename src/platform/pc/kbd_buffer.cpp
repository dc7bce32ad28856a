// Ring arithmetic on guest-owned offsets: whatever a program left in the pointers, keys go only
// into the ring, and a head or tail outside it counts as an empty buffer.
#include "platform/pc/kbd_buffer.h"

#include "platform/pc/bda.h"
#include "platform/pc/memory.h"

namespace kmqt::pc::kbd_buffer {

namespace {

// Finds keys in guest memory through the four ring offsets in the BIOS data area, reading them
// afresh on each call and keeping no state of its own. Reads that change nothing only judge the
// pointers, while get and put first repair them. After that, put writes at the tail and get
// advances the head, so equal pointers mean empty.
struct Ring {
    uint16_t start, end;
};

Ring ring(const Memory& mem) {
    Ring r{mem.peek16(bda::at(bda::kKbdStart)), mem.peek16(bda::at(bda::kKbdEnd))};
    // Falls back to the standard ring unless there is room for two whole words: with one slot kept
    // free, a single-word ring could hold nothing.
    if (r.start >= r.end || r.end - r.start < 4 || ((r.end - r.start) & 1)) r = {bda::kKbdBuffer, bda::kKbdBufferEnd};
    return r;
}

bool in_ring(const Ring& r, uint16_t p) { return p >= r.start && p < r.end && !((p - r.start) & 1); }

bool pointers_valid(const Memory& mem) {
    const Ring r = ring(mem);
    return in_ring(r, mem.peek16(bda::at(bda::kKbdHead))) && in_ring(r, mem.peek16(bda::at(bda::kKbdTail)));
}

// Spoiled pointers: start again with an empty ring.
void repair(Memory& mem) {
    if (pointers_valid(mem)) return;
    const uint16_t start = ring(mem).start;
    mem.poke16(bda::at(bda::kKbdHead), start);
    mem.poke16(bda::at(bda::kKbdTail), start);
}

// Wraps at the exclusive end: in a ring 1Eh-3Eh, 3Ch + 2 = 3Eh becomes 1Eh.
uint16_t advance(const Ring& r, uint16_t p) {
    p = static_cast<uint16_t>(p + 2);
    return p >= r.end || p < r.start ? r.start : p;
}

}  // namespace

bool empty(const Memory& mem) {
    return !pointers_valid(mem) || mem.peek16(bda::at(bda::kKbdHead)) == mem.peek16(bda::at(bda::kKbdTail));
}

std::optional<uint16_t> peek(const Memory& mem) {
    // Also covers spoiled pointers, so the head dereferenced below lies inside the ring.
    if (empty(mem)) return std::nullopt;
    return mem.peek16(bda::at(mem.peek16(bda::at(bda::kKbdHead))));
}

std::optional<uint16_t> get(Memory& mem) {
    repair(mem);
    std::optional<uint16_t> key = peek(mem);
    if (key) mem.poke16(bda::at(bda::kKbdHead), advance(ring(mem), mem.peek16(bda::at(bda::kKbdHead))));
    return key;
}

bool put(Memory& mem, uint16_t key) {
    repair(mem);
    const Ring r = ring(mem);
    const uint16_t tail = mem.peek16(bda::at(bda::kKbdTail));
    const uint16_t next = advance(r, tail);
    // Filling the last slot would make tail equal head, which reads as empty; the key is refused
    // and memory stays unchanged.
    if (next == mem.peek16(bda::at(bda::kKbdHead))) return false;
    mem.poke16(bda::at(tail), key);
    mem.poke16(bda::at(bda::kKbdTail), next);
    return true;
}

// Equal pointers read as empty even when both lie outside the ring; the next put repairs them.
void flush(Memory& mem) { mem.poke16(bda::at(bda::kKbdHead), mem.peek16(bda::at(bda::kKbdTail))); }

void reset(Memory& mem) {
    mem.poke16(bda::at(bda::kKbdStart), bda::kKbdBuffer);
    mem.poke16(bda::at(bda::kKbdEnd), bda::kKbdBufferEnd);
    mem.poke16(bda::at(bda::kKbdHead), bda::kKbdBuffer);
    mem.poke16(bda::at(bda::kKbdTail), bda::kKbdBuffer);
}

}  // namespace kmqt::pc::kbd_buffer
