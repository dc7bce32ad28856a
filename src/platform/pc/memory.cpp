// Physical memory: a lazily committed 16 MB image with a per-page kind.
#include "platform/pc/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/cpu/cpu.h"

namespace kmqt::pc {

// Holds the guest's physical memory in one anonymous mapping and decides, page by page, how a
// write is carried out. The page's kind, its stuck bits and its watch count combine into one
// writable flag: set, a write stores directly; clear, it takes the slow path, which sorts out the
// reason. Once the bytes are stored, the CPU is told of the change through wrote(), and a watcher
// hears of accesses to watched pages. Parity errors are kept apart, as a list of addresses with a
// flag per page.
Memory::Memory()
    : writable_(kSize / kPage, 0),
      kind_(kSize / kPage, Kind::Absent),
      parity_pages_(kSize / kPage, 0),
      watched_(kSize / kPage, 0) {
    // Anonymous mappings are zero and cost nothing until touched.
    void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mem_ = static_cast<uint8_t*>(p);
}

Memory::~Memory() { munmap(mem_, kSize); }

// Both bounds are divided down to whole pages and the end is exclusive, so a range that ends
// inside a page leaves that page as it was. Pages past the top are ignored. The contents stay
// untouched.
void Memory::map_ram(uint32_t begin, uint32_t end) {
    for (uint32_t page = begin / kPage; page < end / kPage && page < kSize / kPage; ++page) {
        kind_[page] = Kind::Ram;
        refresh_page(page);
    }
}

void Memory::map_rom(uint32_t begin, uint32_t end) {
    for (uint32_t page = begin / kPage; page < end / kPage && page < kSize / kPage; ++page) {
        kind_[page] = Kind::Rom;
        refresh_page(page);
    }
}

void Memory::unmap(uint32_t begin, uint32_t end) {
    for (uint32_t page = begin / kPage; page < end / kPage && page < kSize / kPage; ++page) {
        kind_[page] = Kind::Absent;
        std::memset(mem_ + page * kPage, 0, kPage);
        // The zeroed bytes may have been code, so the CPU must hear of them as of any other write.
        wrote(page * kPage, kPage);
        refresh_page(page);
    }
}

void Memory::wrote(uint32_t addr, size_t n) {
    if (!cpu_ || n == 0) return;
    // With 16 MB, two bytes at FFFFFF are reported as one byte at FFFFFF and one at 0.
    for (size_t done = 0; done < n;) {  // in pieces that do not wrap past the top
        uint32_t at = static_cast<uint32_t>((addr + done) & (kSize - 1));
        size_t piece = std::min<size_t>(n - done, kSize - at);
        cpu_->host_wrote(at, static_cast<uint32_t>(piece));
        done += piece;
    }
}

void Memory::refresh_page(uint32_t page) {
    bool faulty =
        std::any_of(stuck_.begin(), stuck_.end(), [page](const StuckBits& f) { return f.addr / kPage == page; });
    // Must be recomputed after any change to the kind, the stuck bits or the watch count, or
    // writes would bypass the slow path that handles them.
    writable_[page] = kind_[page] == Kind::Ram && !faulty && !watched_[page];
}

// Watches are counted, so a page watched twice stays on the slow path until both are taken off.
// Taking off one too many does nothing.
void Memory::watch_page(uint32_t page, bool on) {
    page &= kSize / kPage - 1;
    if (on)
        ++watched_[page];
    else if (watched_[page])
        --watched_[page];
    refresh_page(page);
}

void Memory::watched_write(uint32_t addr, size_t n) {
    if (!watcher_) [[likely]]
        return;
    for (size_t done = 0; done < n;) {  // page by page
        uint32_t at = static_cast<uint32_t>((addr + done) & (kSize - 1));
        size_t piece = std::min<size_t>(n - done, kPage - at % kPage);
        if (watched_[at / kPage]) watcher_->accessed(at, static_cast<uint32_t>(piece), true);
        done += piece;
    }
}

void Memory::write8(uint32_t addr, uint8_t value) {
    addr &= kSize - 1;
    if (writable_[addr / kPage]) {
        mem_[addr] = value;
        wrote(addr, 1);
    } else {
        write_slow(addr, value);
    }
}

void Memory::write_slow(uint32_t addr, uint8_t value) {
    addr &= kSize - 1;
    if (kind_[addr / kPage] == Kind::Ram) {
        // Ones are forced before zeros: 0F with stuck ones 80 and stuck zeros 01 is stored as 8E.
        // A bit named in both reads as zero.
        for (const StuckBits& f : stuck_)
            if (f.addr == addr) value = static_cast<uint8_t>((value | f.stuck_ones) & ~f.stuck_zeros);
        mem_[addr] = value;
        wrote(addr, 1);
    }
    // A write that ROM or absent memory lost is an access all the same.
    if (watcher_ && watched_[addr / kPage]) [[unlikely]]
        watcher_->accessed(addr, 1, true);
}

void Memory::write_block(uint32_t addr, const uint8_t* bytes, size_t n) {
    addr &= kSize - 1;
    // An empty block must not get as far as the page loop, where addr + n - 1 would fall below
    // addr. A block that wraps past the top goes byte by byte.
    bool direct = n > 0 && addr + n <= kSize;
    for (uint32_t page = addr / kPage; direct && page <= (addr + n - 1) / kPage; ++page) direct = writable_[page];
    if (!direct) {
        for (size_t i = 0; i < n; ++i) write8(static_cast<uint32_t>(addr + i), bytes[i]);
        return;
    }
    std::memcpy(mem_ + addr, bytes, n);
    wrote(addr, n);
}

// Stores whatever the page's kind, so ROM contents can be put in place this way.
void Memory::load(uint32_t addr, const void* bytes, size_t n) {
    const auto* src = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; ++i) mem_[(addr + i) & (kSize - 1)] = src[i];
    wrote(addr, n);
    watched_write(addr, n);
}

void Memory::fill(uint32_t addr, uint8_t value, size_t n) {
    for (size_t i = 0; i < n; ++i) mem_[(addr + i) & (kSize - 1)] = value;
    wrote(addr, n);
    watched_write(addr, n);
}

std::string Memory::peek_string(FarPtr p, size_t max) const {
    std::string s;
    for (size_t i = 0; i < max; ++i) {
        uint8_t c = peek8(p + static_cast<uint16_t>(i));
        if (c == 0) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// Writes one byte more than the string's length, for the terminating zero.
void Memory::poke_string(FarPtr p, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) poke8(p + static_cast<uint16_t>(i), static_cast<uint8_t>(s[i]));
    poke8(p + static_cast<uint16_t>(s.size()), 0);
}

void Memory::add_stuck_bits(const StuckBits& fault) {
    stuck_.push_back(fault);
    uint32_t addr = fault.addr & (kSize - 1);
    // The cell shows the fault at once, not only after the next write.
    if (kind_[addr / kPage] == Kind::Ram)
        mem_[addr] = static_cast<uint8_t>((mem_[addr] | fault.stuck_ones) & ~fault.stuck_zeros);
    wrote(addr, 1);
    refresh_page(addr / kPage);
}

void Memory::clear_faults() {
    std::vector<StuckBits> old;
    // The list is emptied first because refresh_page() searches it. Bytes already altered keep
    // their value until they are written again.
    old.swap(stuck_);
    for (const StuckBits& f : old) refresh_page((f.addr & (kSize - 1)) / kPage);
}

void Memory::add_parity_error(uint32_t addr) {
    addr &= kSize - 1;
    if (!bad_parity(addr)) parity_.push_back(addr);
    parity_pages_[addr / kPage] = 1;
}

void Memory::clear_parity_errors() {
    // The list tells which page flags to clear, so it is emptied last.
    for (uint32_t a : parity_) parity_pages_[a / kPage] = 0;
    parity_.clear();
}

bool Memory::bad_parity(uint32_t addr) const {
    addr &= kSize - 1;
    // The page flag spares the search of the list for pages without an error.
    return parity_pages_[addr / kPage] && std::find(parity_.begin(), parity_.end(), addr) != parity_.end();
}

}  // namespace kmqt::pc
