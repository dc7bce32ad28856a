// The debugger's watchpoints: linear ranges that stop the machine after the instruction that
// wrote, read or accessed them. Writes are seen exactly, by the CPU or host code, through the
// memory's watched pages (the CPU writes those pages the slow way); host reads the same way; the
// CPU's reads are worked out from each instruction's operands before it runs, which needs a look
// at every instruction while a read or access watch is set.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pc/machine.h"

namespace kmqt::debug {

enum class WatchKind : uint8_t { Write = 2, Read = 3, Access = 4 };  // as Z2, Z3, Z4 number them

struct WatchHit {
    WatchKind kind;
    uint32_t addr;  // the first address of the range the access touched
};

class Watchpoints final : public pc::MemoryWatcher {
public:
    explicit Watchpoints(pc::Machine& m);
    ~Watchpoints();
    Watchpoints(const Watchpoints&) = delete;
    Watchpoints& operator=(const Watchpoints&) = delete;

    static constexpr uint32_t kMaxLength = 0x10000;
    static constexpr size_t kMaxWatches = 64;
    // False when the range is empty, too long, beyond memory or one too many.
    bool add(WatchKind kind, uint32_t addr, uint32_t len);
    bool remove(WatchKind kind, uint32_t addr, uint32_t len);
    void clear();
    bool empty() const { return watches_.empty(); }
    // A read or access watch is set: the CPU's reads must be looked for instruction by
    // instruction.
    bool reads_watched() const { return reads_; }

    // The instruction at CS:IP is about to run: does it read a watched range?
    void before_instruction(const cpu::Cpu& c);
    // The hit since the last take(), if any.
    std::optional<WatchHit> take();
    // While quiet, accesses are not hits (the debugger's own writes).
    void set_quiet(bool on) { quiet_ = on; }
    bool quiet() const { return quiet_; }

    void accessed(uint32_t addr, uint32_t n, bool write) override;

private:
    struct Watch {
        WatchKind kind;
        uint32_t addr, len;
    };
    void hit(WatchKind kind, uint32_t addr);
    void pages(const Watch& w, bool on);
    void check(uint32_t addr, uint32_t n, bool write);

    pc::Machine& m_;
    std::vector<Watch> watches_;
    bool reads_ = false;
    bool quiet_ = false;
    std::optional<WatchHit> hit_;
};

}  // namespace kmqt::debug
