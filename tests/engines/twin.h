// Two CPUs on flat 16 MB buses of their own, one running an engine under test (decoded blocks,
// or those translated into host code) and one only interpreting, for tests that run the same
// code on both and compare them after every slice of the budget: the interpreter is the
// reference the other engines must match exactly.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/cpu/cpu.h"

namespace kmqt::cpu::test {

// Reads of ports give a fixed pseudo-random sequence; writes to read-only pages, port
// accesses and interrupt acknowledgements are logged, so both CPUs must make the same ones
// in the same order.
class FlatBus final : public Bus {
public:
    explicit FlatBus(uint32_t port_seed = 1) : ram(kMemorySize, 0), pages(kPages, 1), seed_(port_seed) {
        mem = ram.data();
        page_writable = pages.data();
    }
    void write_slow(uint32_t addr, uint8_t v) override { log.push_back(0x80000000u | addr << 8 | v); }
    uint8_t in8(uint16_t port) override {
        seed_ = seed_ * 1103515245u + 12345u;
        log.push_back(0x40000000u | port);
        return static_cast<uint8_t>(seed_ >> 16);
    }
    void out8(uint16_t port, uint8_t v) override { log.push_back(0x20000000u | uint32_t(port) << 8 | v); }
    uint8_t acknowledge_interrupt() override {
        irq_pending = false;
        log.push_back(0x10000000u);
        return 8;
    }
    std::vector<uint8_t> ram;
    std::vector<uint8_t> pages;
    std::vector<uint32_t> log;

private:
    uint32_t seed_;
};

// The engines the interpreter is held against, by name for test names.
inline const Cpu::Engine kEnginesUnderTest[] = {Cpu::Engine::Blocks, Cpu::Engine::Translator};
inline const char* engine_name(Cpu::Engine e) {
    return e == Cpu::Engine::Translator ? "Translator" : e == Cpu::Engine::Blocks ? "Blocks" : "Interpreter";
}

inline std::string cpu_state(const Cpu& c) {
    const Registers& r = c.r;
    char b[240];
    std::snprintf(b, sizeof b,
                  "AX=%04X CX=%04X DX=%04X BX=%04X SP=%04X BP=%04X SI=%04X DI=%04X ES=%04X CS=%04X "
                  "SS=%04X DS=%04X IP=%04X F=%04X cycles=%llu instructions=%llu halted=%d shadow=%d",
                  r.ax, r.cx, r.dx, r.bx, r.sp, r.bp, r.si, r.di, r.es, r.cs, r.ss, r.ds, r.ip, c.flags(),
                  static_cast<unsigned long long>(c.cycles()), static_cast<unsigned long long>(c.instructions()),
                  c.halted(), c.interrupt_shadow());
    return b;
}

struct Twin {
    FlatBus blocks_bus, interp_bus;
    Cpu blocks{blocks_bus}, interp{interp_bus};
    Stop stop = Stop::Budget;

    explicit Twin(uint32_t port_seed = 1, Cpu::Engine engine = Cpu::Engine::Blocks)
        : blocks_bus(port_seed), interp_bus(port_seed) {
        blocks.set_engine(engine);
        interp.set_engine(Cpu::Engine::Interpreter);
    }
    void poke(uint32_t addr, const uint8_t* bytes, size_t n) {
        std::memcpy(blocks_bus.ram.data() + addr, bytes, n);
        std::memcpy(interp_bus.ram.data() + addr, bytes, n);
    }
    void poke(uint32_t addr, std::initializer_list<uint8_t> bytes) { poke(addr, bytes.begin(), bytes.size()); }
    template <class F>
    void both(F f) {
        f(blocks, blocks_bus);
        f(interp, interp_bus);
    }
    // One slice on both: empty when they agree, else what differs.
    std::string run(int64_t budget) {
        stop = blocks.run(budget);
        Stop other = interp.run(budget);
        if (stop != other) return "stopped for " + std::to_string(int(stop)) + " and " + std::to_string(int(other));
        std::string a = cpu_state(blocks), b = cpu_state(interp);
        if (a != b) return "blocks      " + a + "\ninterpreter " + b;
        if (blocks_bus.log != interp_bus.log) {
            const auto& a = blocks_bus.log;
            const auto& b = interp_bus.log;
            size_t k = 0;
            while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
            char m[160];
            std::snprintf(m, sizeof m, "port or read-only page accesses differ at %zu of %zu/%zu: %08X and %08X", k,
                          a.size(), b.size(), k < a.size() ? a[k] : 0u, k < b.size() ? b[k] : 0u);
            return m;
        }
        return {};
    }
    bool ended() const { return stop == Stop::Halt || stop == Stop::Shutdown || stop == Stop::Unsupported; }
    bool same_memory(uint32_t size = Bus::kMemorySize) const {
        return std::memcmp(blocks_bus.ram.data(), interp_bus.ram.data(), size) == 0;
    }
};

}  // namespace kmqt::cpu::test
