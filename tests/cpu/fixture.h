// A flat 16 MB machine for CPU unit tests: code is poked in as bytes, ports and interrupt
// requests are scripted, writes to read-only pages are recorded.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/cpu/cpu.h"

namespace kmqt::cpu::test {

class TestBus final : public Bus {
public:
    // Every page starts writable; a test clears an entry to divert its writes, so 6000:1000 is
    // linear 61000h, entry 61h.
    TestBus() : ram(kMemorySize, 0), pages(kPages, 1) {
        // The base class keeps raw pointers into these vectors, so resizing either one later would
        // leave them dangling.
        mem = ram.data();
        page_writable = pages.data();
    }
    // Only logs the write: RAM keeps its old byte unless the callback stores the new one.
    void write_slow(uint32_t addr, uint8_t value) override {
        slow_writes.push_back({addr, value});
        if (on_slow_write) on_slow_write(addr, value);
    }
    uint8_t in8(uint16_t port) override {
        ins.push_back(port);
        return port_value;
    }
    void out8(uint16_t port, uint8_t value) override {
        outs.push_back({port, value});
        if (on_out) on_out(port, value);
    }
    // Drops the request as it is taken, so a test must set irq_pending again for another
    // interrupt.
    uint8_t acknowledge_interrupt() override {
        ++acks;
        irq_pending = false;
        return vector;
    }

    struct Write {
        uint32_t addr;
        uint8_t value;
    };
    struct Out {
        uint16_t port;
        uint8_t value;
    };
    std::vector<uint8_t> ram;
    std::vector<uint8_t> pages;
    std::vector<Write> slow_writes;
    std::vector<uint16_t> ins;
    std::vector<Out> outs;
    std::function<void(uint16_t, uint8_t)> on_out;
    std::function<void(uint32_t, uint8_t)> on_slow_write;
    uint8_t port_value = 0xFF;
    uint8_t vector = 0x20;
    int acks = 0;
};

// CS=1000h IP=0, SS=2000h SP=1000h, DS=ES=3000h; IVT entries point into segment 0500h.
class CpuTest : public ::testing::Test {
protected:
    static constexpr uint16_t kCode = 0x1000, kStack = 0x2000, kData = 0x3000;

    TestBus bus;
    // Declared after the bus because members are built in order and the CPU is handed a reference
    // to it.
    Cpu cpu{bus};

    // Nothing here clears RAM, pages or the bus logs, so tests that call this again for each case
    // still see earlier bytes.
    void SetUp() override {
        cpu.reset();
        cpu.r.cs = kCode;
        cpu.r.ip = 0;
        cpu.r.ss = kStack;
        cpu.r.sp = 0x1000;
        cpu.r.ds = cpu.r.es = kData;
    }

    static uint32_t lin(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 4) + off; }
    // Stores straight into RAM, past page_writable and the A20 mask.
    void poke(uint32_t addr, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) bus.ram[addr++ & 0xFFFFFF] = b;
    }
    void poke16(uint32_t addr, uint16_t v) { poke(addr, {uint8_t(v), uint8_t(v >> 8)}); }
    uint8_t peek(uint32_t addr) const { return bus.ram[addr & 0xFFFFFF]; }
    uint16_t peek16(uint32_t addr) const { return static_cast<uint16_t>(peek(addr) | peek(addr + 1) << 8); }
    // Writes at kCode whatever CS holds, but at the current IP, so set IP first.
    void code(std::initializer_list<uint8_t> bytes) { poke(lin(kCode, cpu.r.ip), bytes); }
    // Points vector `v` at 0500h:`off` and puts `handler` there.
    void vector(uint8_t v, uint16_t off, std::initializer_list<uint8_t> handler) {
        // Offset first, then segment: vector 13 fills 34h and 36h.
        poke16(4u * v, off);
        poke16(4u * v + 2, 0x0500);
        poke(lin(0x0500, off), handler);
    }
    // Counts up from the current SP: in a handler that has popped nothing, 0 is the pushed IP, 1
    // CS and 2 the flags.
    uint16_t stack_word(unsigned i) const { return peek16(lin(cpu.r.ss, uint16_t(cpu.r.sp + 2 * i))); }
    Stop run_to_halt(int64_t budget = 1000000) { return cpu.run(budget); }
};

}  // namespace kmqt::cpu::test
