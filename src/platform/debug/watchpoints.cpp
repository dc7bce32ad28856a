// Watchpoints over the memory's watched pages and the instructions' operands.
#include "platform/debug/watchpoints.h"

#include <algorithm>

#include "platform/debug/disassembler.h"
#include "platform/debug/where.h"

namespace kmqt::debug {

Watchpoints::Watchpoints(pc::Machine& m) : m_(m) { m_.mem.set_watcher(this); }

Watchpoints::~Watchpoints() {
    clear();
    m_.mem.set_watcher(nullptr);
}

// A watch covers the pages of its range, at the addresses as the CPU sees them with the A20
// gate open (linear = physical).
void Watchpoints::pages(const Watch& w, bool on) {
    for (uint32_t page = w.addr / pc::Memory::kPage; page <= (w.addr + w.len - 1) / pc::Memory::kPage; ++page)
        m_.mem.watch_page(page, on);
}

bool Watchpoints::add(WatchKind kind, uint32_t addr, uint32_t len) {
    if (len == 0 || len > kMaxLength || addr >= pc::Memory::kSize || pc::Memory::kSize - addr < len) return false;
    for (const Watch& w : watches_)
        if (w.kind == kind && w.addr == addr && w.len == len) return true;  // set already
    if (watches_.size() >= kMaxWatches) return false;
    watches_.push_back({kind, addr, len});
    pages(watches_.back(), true);
    reads_ = reads_ || kind != WatchKind::Write;
    return true;
}

bool Watchpoints::remove(WatchKind kind, uint32_t addr, uint32_t len) {
    auto it = std::find_if(watches_.begin(), watches_.end(),
                           [&](const Watch& w) { return w.kind == kind && w.addr == addr && w.len == len; });
    if (it == watches_.end()) return false;
    pages(*it, false);
    watches_.erase(it);
    reads_ = std::any_of(watches_.begin(), watches_.end(), [](const Watch& w) { return w.kind != WatchKind::Write; });
    return true;
}

void Watchpoints::clear() {
    for (const Watch& w : watches_) pages(w, false);
    watches_.clear();
    reads_ = false;
    hit_.reset();
}

void Watchpoints::hit(WatchKind kind, uint32_t addr) {
    if (hit_) return;  // the first access of the instruction tells
    hit_ = WatchHit{kind, addr};
    m_.cpu.request_exit();  // after this instruction (outside a run: at the next)
}

void Watchpoints::check(uint32_t addr, uint32_t n, bool write) {
    if (quiet_) return;
    for (const Watch& w : watches_) {
        if (write ? w.kind == WatchKind::Read : w.kind == WatchKind::Write) continue;
        if (addr < w.addr + w.len && w.addr < addr + n) {
            hit(w.kind, std::max(addr, w.addr));
            return;
        }
    }
}

void Watchpoints::accessed(uint32_t addr, uint32_t n, bool write) { check(addr, n, write); }

void Watchpoints::before_instruction(const cpu::Cpu& c) {
    if (!reads_) return;
    const CodeBytes code = code_at(m_, pc::linear(c.r.cs, c.r.ip));
    for (const MemoryAccess& a : memory_accesses(code.b, code.n, c.r, c.flags())) {
        if (!a.read) continue;
        // Byte by byte where the offset wraps at the segment's end.
        const uint32_t base = uint32_t(a.seg) << 4, size = std::min<uint32_t>(a.size, 0x10000);
        if (uint32_t(a.off) + size <= 0x10000) {
            check(base + a.off, size, false);
        } else {
            check(base + a.off, 0x10000 - a.off, false);
            check(base, a.off + size - 0x10000, false);
        }
    }
}

std::optional<WatchHit> Watchpoints::take() {
    std::optional<WatchHit> h = hit_;
    hit_.reset();
    return h;
}

}  // namespace kmqt::debug
