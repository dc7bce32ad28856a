// Ring arithmetic on guest-owned offsets: whatever a program left in the pointers, every access
// stays inside segment 0040h and nothing loops.
#include "platform/pc/kbd_buffer.h"

#include "platform/pc/bda.h"
#include "platform/pc/memory.h"

namespace kmqt::pc::kbd_buffer {

namespace {

struct Ring {
    uint16_t start, end;
};

Ring ring(const Memory& mem) {
    Ring r{mem.peek16(bda::at(bda::kKbdStart)), mem.peek16(bda::at(bda::kKbdEnd))};
    if (r.start >= r.end || r.end - r.start < 4) r = {bda::kKbdBuffer, bda::kKbdBufferEnd};
    return r;
}

uint16_t advance(const Ring& r, uint16_t p) {
    p = static_cast<uint16_t>(p + 2);
    return p >= r.end || p < r.start ? r.start : p;
}

}  // namespace

bool empty(const Memory& mem) { return mem.peek16(bda::at(bda::kKbdHead)) == mem.peek16(bda::at(bda::kKbdTail)); }

std::optional<uint16_t> peek(const Memory& mem) {
    if (empty(mem)) return std::nullopt;
    return mem.peek16(bda::at(mem.peek16(bda::at(bda::kKbdHead))));
}

std::optional<uint16_t> get(Memory& mem) {
    std::optional<uint16_t> key = peek(mem);
    if (key) mem.poke16(bda::at(bda::kKbdHead), advance(ring(mem), mem.peek16(bda::at(bda::kKbdHead))));
    return key;
}

bool put(Memory& mem, uint16_t key) {
    const Ring r = ring(mem);
    const uint16_t tail = mem.peek16(bda::at(bda::kKbdTail));
    const uint16_t next = advance(r, tail);
    if (next == mem.peek16(bda::at(bda::kKbdHead))) return false;
    mem.poke16(bda::at(tail), key);
    mem.poke16(bda::at(bda::kKbdTail), next);
    return true;
}

void flush(Memory& mem) { mem.poke16(bda::at(bda::kKbdHead), mem.peek16(bda::at(bda::kKbdTail))); }

void reset(Memory& mem) {
    mem.poke16(bda::at(bda::kKbdStart), bda::kKbdBuffer);
    mem.poke16(bda::at(bda::kKbdEnd), bda::kKbdBufferEnd);
    mem.poke16(bda::at(bda::kKbdHead), bda::kKbdBuffer);
    mem.poke16(bda::at(bda::kKbdTail), bda::kKbdBuffer);
}

}  // namespace kmqt::pc::kbd_buffer
