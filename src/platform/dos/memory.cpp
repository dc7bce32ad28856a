// DOS memory blocks (48h-4Ah, 58h): a chain of memory control blocks in guest memory from the
// first free paragraph to the top of base memory. Guest code can overwrite the chain; every walk
// is bounded and a broken chain is reported as error 7, never followed.
#include <cstring>
#include <vector>

#include "platform/dos/dos_state.h"

namespace kmqt::dos {

namespace {

// Each operation on the chain reads it whole from guest memory with walk(), works on that vector
// and writes the changed control blocks back; only mem_top is remembered on the host side, so
// arena_init has to run first. Allocation and resizing merge free neighbours with coalesce() and
// then cut the block to size with split(). Freeing just clears the owner and leaves the merging to
// those two. int21_memory maps the guest's registers onto these calls and their error codes onto
// carry and AX.
struct Mcb {
    uint16_t seg = 0;  // of the control block; the block itself starts one paragraph later
    uint8_t sig = 0;   // 'M', or 'Z' for the last
    // 0 marks a free block; blocks from 48h carry the current PSP.
    uint16_t owner = 0;
    uint16_t size = 0;  // paragraphs
};

Mcb read_mcb(pc::Machine& m, uint16_t seg) {
    Mcb b;
    b.seg = seg;
    b.sig = m.mem.peek8({seg, 0});
    b.owner = m.mem.peek16({seg, 1});
    b.size = m.mem.peek16({seg, 3});
    return b;
}

// Touches only the first five bytes; the rest of the control paragraph stays as the guest left it.
void write_mcb(pc::Machine& m, const Mcb& b) {
    m.mem.poke8({b.seg, 0}, b.sig);
    m.mem.poke16({b.seg, 1}, b.owner);
    m.mem.poke16({b.seg, 3}, b.size);
}

// 32 bits wide so a damaged size cannot wrap: seg 9000h with size FFFFh ends at 19000h and fails
// the check in walk(), where 16 bits would give 9000h again and loop forever.
uint32_t end_of(const Mcb& b) { return uint32_t{b.seg} + 1 + b.size; }

// Fills `out` in address order. On false it may hold the part read so far, so callers must not use
// it.
bool walk(pc::Machine& m, std::vector<Mcb>& out) {
    const uint16_t top = state(m).mem_top;
    out.clear();
    uint32_t seg = kFirstMcb;
    while (seg < top) {
        Mcb b = read_mcb(m, static_cast<uint16_t>(seg));
        if ((b.sig != 'M' && b.sig != 'Z') || end_of(b) > top) return false;
        out.push_back(b);
        if (b.sig == 'Z') return true;
        seg = end_of(b);
    }
    // Ran up to mem_top without meeting a 'Z' block.
    return false;
}

// Joins runs of free blocks, as DOS does when it looks for room.
void coalesce(pc::Machine& m, std::vector<Mcb>& chain) {
    std::vector<Mcb> out;
    for (const Mcb& b : chain) {
        if (!out.empty() && out.back().owner == 0 && b.owner == 0) {
            // The swallowed control block becomes usable space too: free blocks of 10h and 20h
            // paragraphs join into one of 31h.
            out.back().size = static_cast<uint16_t>(out.back().size + 1 + b.size);
            // If the swallowed block was the last, the joined one now carries the 'Z'.
            out.back().sig = b.sig;
            write_mcb(m, out.back());
        } else {
            out.push_back(b);
        }
    }
    chain = std::move(out);
}

// Cuts `b` to `paras`, the rest becoming a free block behind it.
void split(pc::Machine& m, Mcb& b, uint16_t paras) {
    if (b.size > paras) {
        Mcb rest;
        rest.seg = static_cast<uint16_t>(b.seg + 1 + paras);
        rest.sig = b.sig;
        rest.owner = 0;
        // One paragraph goes to the new control block: cutting 100h to 40h leaves BFh. A surplus
        // of one paragraph leaves a free block of size 0.
        rest.size = static_cast<uint16_t>(b.size - paras - 1);
        write_mcb(m, rest);
        b.sig = 'M';
        b.size = paras;
    }
    write_mcb(m, b);
}

uint16_t largest_free(const std::vector<Mcb>& chain) {
    uint16_t best = 0;
    for (const Mcb& b : chain)
        if (b.owner == 0 && b.size > best) best = b.size;
    return best;
}

// The pointer leads into `chain`, so coalesce() has to run before this, not after.
Mcb* find_block(std::vector<Mcb>& chain, uint16_t seg) {
    for (Mcb& b : chain)
        if (static_cast<uint16_t>(b.seg + 1) == seg) return &b;
    return nullptr;
}

}  // namespace

void arena_init(pc::Machine& m, uint16_t top) {
    state(m).mem_top = top;
    Mcb b;
    b.seg = kFirstMcb;
    b.sig = 'Z';
    // Less one for the control block itself, so that end_of() is exactly `top`. `top` must lie
    // above kFirstMcb.
    b.size = static_cast<uint16_t>(top - kFirstMcb - 1);
    write_mcb(m, b);
}

// First fit. Returns the segment of the block, not of its control block, or 0 with `error` set;
// `largest` is filled only when no block is big enough.
uint16_t arena_alloc(pc::Machine& m, uint16_t paras, uint16_t owner, uint16_t& error, uint16_t& largest) {
    std::vector<Mcb> chain;
    largest = 0;
    if (!walk(m, chain)) {
        error = kErrArena;
        return 0;
    }
    coalesce(m, chain);
    for (Mcb& b : chain) {
        if (b.owner != 0 || b.size < paras) continue;
        split(m, b, paras);
        // Owner 0 would leave the block marked free, so DOS itself stands in.
        b.owner = owner ? owner : kDosOwner;
        // split() has already written this block, but still with owner 0.
        write_mcb(m, b);
        error = kErrNone;
        return static_cast<uint16_t>(b.seg + 1);
    }
    largest = largest_free(chain);
    error = kErrMemory;
    return 0;
}

uint16_t arena_free(pc::Machine& m, uint16_t seg) {
    std::vector<Mcb> chain;
    if (!walk(m, chain)) return kErrArena;
    Mcb* b = find_block(chain, seg);
    if (!b) return kErrBlock;
    b->owner = 0;
    write_mcb(m, *b);
    return kErrNone;
}

// Resizes in place and never moves the block. When it cannot grow enough, its size stays unchanged
// and `largest` tells how far it could go.
uint16_t arena_resize(pc::Machine& m, uint16_t seg, uint16_t paras, uint16_t& largest) {
    std::vector<Mcb> chain;
    largest = 0;
    if (!walk(m, chain)) return kErrArena;
    coalesce(m, chain);
    Mcb* b = find_block(chain, seg);
    if (!b) return kErrBlock;
    if (b->owner == 0) return kErrBlock;
    if (paras > b->size) {
        Mcb* next = b + 1 < chain.data() + chain.size() ? b + 1 : nullptr;
        uint32_t room = b->size;
        // coalesce() has joined all free runs, so looking at one neighbour is enough. Its control
        // block counts as room: 10h next to a free 20h gives 31h.
        if (b->sig == 'M' && next && next->owner == 0) room += 1u + next->size;
        if (paras > room) {
            largest = static_cast<uint16_t>(room);
            return kErrMemory;
        }
        if (room > b->size) {
            // Takes in the whole neighbour first; split() then hands back the surplus and writes
            // the result to guest memory.
            b->size = static_cast<uint16_t>(room);
            b->sig = next->sig;
        }
    }
    split(m, *b, paras);
    return kErrNone;
}

// Takes the segment of the block and steps back to its control block, without checking that it
// belongs to the chain.
void arena_set_owner(pc::Machine& m, uint16_t seg, uint16_t owner) {
    uint16_t mcb = static_cast<uint16_t>(seg - 1);
    m.mem.poke16({mcb, 1}, owner);
}

// Copies the control paragraphs only, not the contents of the blocks. A broken chain gives an
// empty list.
std::vector<ArenaBlock> arena_blocks(pc::Machine& m) {
    std::vector<Mcb> chain;
    std::vector<ArenaBlock> out;
    if (!walk(m, chain)) return out;
    for (const Mcb& b : chain) {
        ArenaBlock a;
        a.seg = b.seg;
        std::memcpy(a.paragraph.data(), m.mem.data() + pc::linear(b.seg, 0), a.paragraph.size());
        out.push_back(a);
    }
    return out;
}

void arena_put_back(pc::Machine& m, const std::vector<ArenaBlock>& blocks) {
    for (const ArenaBlock& a : blocks) m.mem.load(pc::linear(a.seg, 0), a.paragraph.data(), a.paragraph.size());
}

bool int21_memory(pc::Machine& m, uint8_t fn) {
    cpu::Registers& r = m.cpu.r;
    uint16_t error = kErrNone, largest = 0;
    switch (fn) {
        case 0x48: {
            uint16_t seg = arena_alloc(m, r.bx, state(m).psp, error, largest);
            if (error) {
                fail(m, error);
                // BX is the largest size available, so a request for FFFFh paragraphs, which can
                // never fit, serves to ask for it.
                r.bx = largest;
                return true;
            }
            r.ax = seg;
            succeed(m);
            return true;
        }
        case 0x49: error = arena_free(m, r.es); break;
        case 0x4A:
            error = arena_resize(m, r.es, r.bx, largest);
            if (error == kErrMemory) {
                fail(m, error);
                r.bx = largest;
                return true;
            }
            break;
        case 0x58:  // allocation strategy: first fit is the only one
            if (r.al() == 0) {
                r.ax = 0;
            } else if (r.al() != 1) {
                error = kErrFunction;
            }
            break;
        default: return false;
    }
    if (error)
        fail(m, error);
    else
        succeed(m);
    return true;
}

}  // namespace kmqt::dos
