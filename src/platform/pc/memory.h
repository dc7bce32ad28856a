// Physical memory of the virtual PC: the flat image the CPU reads, the map of directly writable
// pages, ROM and injected memory faults. Knows nothing of BIOS or DOS.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu/bus.h"
#include "platform/pc/guest.h"

namespace kmqt::cpu {
class Cpu;
}

namespace kmqt::pc {

// Told of accesses to the pages Memory::watch_page() marks (a debugger's watchpoints): every
// write, by the CPU or host code, once it is done, and every read by host code (the CPU reads
// memory directly, unseen).
class MemoryWatcher {
public:
    virtual void accessed(uint32_t addr, uint32_t n, bool write) = 0;

protected:
    ~MemoryWatcher() = default;
};

// A memory cell whose bits do not hold what is written: bits in `stuck_ones` always read 1,
// bits in `stuck_zeros` always read 0.
struct StuckBits {
    uint32_t addr = 0;
    uint8_t stuck_ones = 0;
    uint8_t stuck_zeros = 0;
};

class Memory {
public:
    static constexpr uint32_t kSize = cpu::Bus::kMemorySize;
    static constexpr uint32_t kPage = 1u << cpu::Bus::kPageShift;

    Memory();
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // The image the CPU reads. Host code writes through the calls below, never through this.
    uint8_t* data() { return mem_; }
    const uint8_t* data() const { return mem_; }
    const uint8_t* page_map() const { return writable_.data(); }

    // Makes [begin, end) plain RAM; everything else starts out as absent memory (reads 0,
    // writes ignored). Both bounds are page aligned.
    void map_ram(uint32_t begin, uint32_t end);
    // Makes [begin, end) read-only (ROM): writes from the CPU are ignored.
    void map_rom(uint32_t begin, uint32_t end);
    // Makes [begin, end) absent again: reads give 0, writes are lost.
    void unmap(uint32_t begin, uint32_t end);
    bool is_ram(uint32_t addr) const { return kind_[(addr & (kSize - 1)) / kPage] == Kind::Ram; }

    // Host access by physical address. write8() obeys the map like a CPU write; load() writes
    // anywhere (ROM images, test set-up).
    uint8_t read8(uint32_t addr) const {
        addr &= kSize - 1;
        if (watcher_ && watched_[addr / kPage]) [[unlikely]]
            watcher_->accessed(addr, 1, false);
        return mem_[addr];
    }
    uint16_t read16(uint32_t addr) const { return static_cast<uint16_t>(read8(addr) | (read8(addr + 1) << 8)); }
    uint32_t read32(uint32_t addr) const { return read16(addr) | (uint32_t{read16(addr + 2)} << 16); }
    void write8(uint32_t addr, uint8_t value);
    void write16(uint32_t addr, uint16_t value) {
        write8(addr, static_cast<uint8_t>(value));
        write8(addr + 1, static_cast<uint8_t>(value >> 8));
    }
    void load(uint32_t addr, const void* bytes, size_t n);
    // Writes n bytes as write8() of each in turn would: in one copy where every page is plain
    // writable RAM (the common case: a screen's rows), else byte by byte through the map.
    void write_block(uint32_t addr, const uint8_t* bytes, size_t n);
    void fill(uint32_t addr, uint8_t value, size_t n);

    // Segment:offset conveniences (offsets wrap inside the segment, as the CPU's do).
    uint8_t peek8(FarPtr p) const { return read8(p.lin()); }
    uint16_t peek16(FarPtr p) const { return static_cast<uint16_t>(peek8(p) | (peek8(p + 1) << 8)); }
    void poke8(FarPtr p, uint8_t v) { write8(p.lin(), v); }
    void poke16(FarPtr p, uint16_t v) {
        poke8(p, static_cast<uint8_t>(v));
        poke8(p + 1, static_cast<uint8_t>(v >> 8));
    }
    // NUL-terminated text at p, at most `max` bytes (the offset wraps like the CPU's).
    std::string peek_string(FarPtr p, size_t max = 0xFFFF) const;
    // Writes the text and its NUL.
    void poke_string(FarPtr p, const std::string& s);

    // The slow write path: ROM, absent memory and stuck bits.
    void write_slow(uint32_t addr, uint8_t value);

    // Every write made here from now on is reported to `cpu` (Cpu::host_wrote()), so code
    // it decoded from those bytes is checked again before it runs: the machine's host code
    // writes guest memory only through this class.
    void report_writes_to(cpu::Cpu* cpu) { cpu_ = cpu; }

    void add_stuck_bits(const StuckBits& fault);
    void clear_faults();
    const std::vector<StuckBits>& stuck_bits() const { return stuck_; }

    // Bytes whose parity is wrong: every read of one is a parity error. The page map marks the
    // pages that hold one (null while there are none), for the CPU to report its reads there.
    void add_parity_error(uint32_t addr);
    void clear_parity_errors();
    bool bad_parity(uint32_t addr) const;
    const std::vector<uint32_t>& parity_errors() const { return parity_; }
    const uint8_t* parity_pages() const { return parity_.empty() ? nullptr : parity_pages_.data(); }

    // Debugging: accesses to a watched page are told to the watcher (null: nobody); the CPU
    // writes such a page through write_slow(). Pages are counted: each watch_page(p, true)
    // wants its watch_page(p, false).
    void set_watcher(MemoryWatcher* watcher) { watcher_ = watcher; }
    void watch_page(uint32_t page, bool on);

private:
    enum class Kind : uint8_t { Absent, Ram, Rom };
    void refresh_page(uint32_t page);

    void wrote(uint32_t addr, size_t n);
    void watched_write(uint32_t addr, size_t n);

    uint8_t* mem_;
    cpu::Cpu* cpu_ = nullptr;
    std::vector<uint8_t> writable_;  // what the CPU sees: 1 = write directly
    std::vector<Kind> kind_;
    std::vector<StuckBits> stuck_;
    std::vector<uint32_t> parity_;
    std::vector<uint8_t> parity_pages_;
    MemoryWatcher* watcher_ = nullptr;
    std::vector<uint16_t> watched_;  // per page: how many watches want it
};

}  // namespace kmqt::pc
