// The loop: decoded blocks (uops.inc) where it can, else the interpreter, a threaded dispatch
// over the first opcode byte with one line per opcode. Groups with a /reg sub-switch live in
// groups.cpp, string instructions in strings.cpp. Bus access only.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/cpu/ops.h"
#include "platform/cpu/translate.h"

namespace kmqt::cpu {

using u8 = uint8_t;
using u16 = uint16_t;

// Prefixes only set state for the instruction that follows; they are not instruction
// boundaries. Fetches the next opcode byte into `op`; false when the instruction faulted.
KMQT_INLINE bool Cpu::prefix(Hot& h, uint8_t& op) {
    switch (op) {
        case 0x26: data_base_ = stack_base_ = base_[ES]; break;
        case 0x2E: data_base_ = stack_base_ = base_[CS]; break;
        case 0x36: data_base_ = stack_base_ = base_[SS]; break;
        case 0x3E: data_base_ = stack_base_ = base_[DS]; break;
        case 0xF2:
        case 0xF3: rep_ = u8(op); break;
        default: break;  // LOCK: the bus is ours alone anyway
    }
    if (!prefixed()) {
        hold(kPrefixed);
        prefix_count_ = 0;
    }
    // 286 (a decision the captures confirm): an instruction longer than 10 bytes, counted from
    // its first prefix with ModRM, displacement and immediate, raises #13 before any of it
    // runs, with the first prefix's IP pushed. Only prefixes make one that long: without
    // them the longest is 6 bytes, so the length is decoded once, at the fifth prefix, and
    // the count goes on however many prefixes follow. (The block engine leaves instructions
    // with five prefixes or more to this: block_decode.cpp.)
    if (++prefix_count_ == 5 && insn_length(h.start) > 10) {
        fault(h, 13);
        return false;
    }
    op = fetch8(h);
    return true;
}

// Fixups are per-instruction state (prefixes, a redirected fetch, one instruction left to
// the interpreter, a store into the running block) that the loop's `slow` path undoes after
// the instruction. A zero limit sends the instruction's NEXT there, so the instructions
// without fixups never check for them.
KMQT_INLINE void Cpu::hold(Fixup f) {
    if (!fixups_) held_limit_ = limit_;
    limit_ = 0;
    fixups_ |= f;
}

KMQT_INLINE void Cpu::end_fixups(Hot& h) {
    if (fixups_ & kPrefixed) {
        rep_ = 0;
        data_base_ = base_[DS];
        stack_base_ = base_[SS];
    }
    if (fixups_ & kRedirected) h.code = reinterpret_cast<uintptr_t>(mem_ + base_[CS]);
    fixups_ = 0;
    limit_ = held_limit_;
}

// An instruction the flat fetch cannot serve: copies its bytes, each through the A20 mask
// and with IP wrapping, into fetch_buf_ and points h.code there. False when it faulted.
KMQT_INLINE bool Cpu::redirect(Hot& h) {
    // 286: an instruction may not run past offset FFFFh of CS (#13).
    if (h.ip + insn_length(h.ip) > 0x10000) {
        fault(h, 13);
        return false;
    }
    for (unsigned k = 0; k < sizeof fetch_buf_; ++k) fetch_buf_[k] = rd8(base_[CS] + static_cast<uint16_t>(h.ip + k));
    hold(kRedirected);
    h.code = reinterpret_cast<uintptr_t>(fetch_buf_) - h.ip;
    return true;
}

// The block's bytes still what it was decoded from? The last page of memory has nothing
// readable after it, so blocks there compare bytewise.
KMQT_INLINE bool Cpu::block_current(const Block& b) const {
    if (b.phys < Bus::kMemorySize - 0x1000) [[likely]]
        return b.same_bytes(mem_ + b.phys);
    return std::memcmp(mem_ + b.phys, b.bytes, b.nbytes) == 0;
}

// A linked block not checked in this epoch: still the bytes at `linear`? Out of line, since
// every exit of every uop has a copy of the link code.
[[gnu::noinline]] bool Cpu::recheck(Block& b, uint32_t linear) {
    if (debug_pages_ && bp_pages_[linear >> Bus::kPageShift]) return false;  // breakpoints: the loop looks
    if (b.phys != (linear & mask_) || !block_current(b)) return false;
    b.epoch = epoch_;
    mark_code(b);
    return true;
}

// Stores from uops: a store into decoded code (a new epoch), perhaps the running block's
// own bytes, ends the block after this instruction, so the next one is looked up afresh. A
// store may reach a device (write_slow), which sees the cycle count at the instruction's
// start (`now`): uops publish it only here. Either way the limit drops to zero, which the
// uop checks after the store.
template <class T>
KMQT_INLINE void Cpu::block_store(uint64_t now, uint32_t lin, T v) {
    cycles_ = now;
    uint64_t epoch = epoch_;
    wr<T>(lin, v);
    if (epoch_ != epoch) [[unlikely]]
        hold(kStale);
}

KMQT_INLINE void Cpu::block_push(uint64_t now, uint16_t v) {
    r.sp = static_cast<uint16_t>(r.sp - 2);
    block_store<uint16_t>(now, base_[SS] + r.sp, v);
}

template <class T>
bool Cpu::translated_store(uint64_t now, uint32_t lin, T v) {
    block_store<T>(now, lin, v);
    return limit_ == 0;
}
template bool Cpu::translated_store<uint8_t>(uint64_t, uint32_t, uint8_t);
template bool Cpu::translated_store<uint16_t>(uint64_t, uint32_t, uint16_t);

// Self-modifying code: a page whose blocks had to be decoded again kSmcStrikes times runs
// through the interpreter, a window of kSmcWindow cycles at a time, for the next kSmcCool
// windows started on it; then blocks are tried again. Code that rewrites itself then costs
// what the interpreter costs, plus a decode now and then.
constexpr uint8_t kSmcStrikes = 4;
constexpr uint16_t kSmcCool = 125;  // 512K cycles of windows

inline bool Cpu::smc_page(uint32_t phys) {
    if (!smc_cooling_) [[likely]]
        return false;
    uint16_t& cool = smc_cool_[phys >> Bus::kPageShift];
    if (!cool) return false;
    if (--cool == 0) {
        smc_strikes_[phys >> Bus::kPageShift] = 0;
        --smc_cooling_;
    }
    ++stats_.smc_fallbacks;
    return true;
}

inline void Cpu::smc_strike(uint32_t phys) {
    ++stats_.stale;
    uint32_t page = phys >> Bus::kPageShift;
    if (++smc_strikes_[page] >= kSmcStrikes) {
        if (!smc_cool_[page]) ++smc_cooling_;
        smc_cool_[page] = kSmcCool;
    }
}

// The loop. Code runs as decoded blocks (block.h, block_decode.cpp, uops.inc) wherever it can; an
// instruction the decoder leaves alone runs through the interpreter's opcode table, one at a
// time (pages whose code keeps changing, a window at a time). IP, the cycle count and the
// code segment view live in registers (h) while the loop runs; out-of-line code gets them
// through cold(). The cycle count a device called back during an instruction sees is the
// count at that instruction's start (the interpreter publishes it at each instruction, uops
// before each store); instructions() is brought up to date when the loop ends.
//
// Both dispatches are threaded: every handler ends in its own copy of the jump to the next
// (NEXT, UNEXT), so each indirect jump sees the previous instruction as context.
//
// The loop is built twice: with the block engine, and as the interpreter alone (blocks off,
// and the windows of a page whose code keeps changing). In one function the uops' state
// would be live across every indirect jump and crowd the interpreter's out of the host's
// registers.
//
// After a host call a slice with blocks starts with a short window of the interpreter alone:
// from the host call back to the next (the stub's IRET, a loop, the INT) the few instructions
// cost less interpreted than looked up as blocks, and other code goes on in blocks after it.
void Cpu::execute() {
    if (!blocks_on_) return loop_interpreter();
    if (after_host_call_) {
        after_host_call_ = false;
        uint64_t limit = limit_;
        limit_ = std::min<uint64_t>(limit, cycles_ + kEntryWindow);
        loop_interpreter();
        if (!limit_) return;  // an event ended the window: the slice ends here
        limit_ = limit;
    }
    loop_blocks();
}

#define KMQT_BLOCKS 1
void Cpu::loop_blocks() {
#include "platform/cpu/loop.inc"
}
#undef KMQT_BLOCKS

#define KMQT_BLOCKS 0
void Cpu::loop_interpreter() {
#include "platform/cpu/loop.inc"
}
#undef KMQT_BLOCKS

}  // namespace kmqt::cpu
