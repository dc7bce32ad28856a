// A powered-on virtual AT for BIOS tests: a profile with a fixed clock, NVRAM in memory, a
// stack to run on, the typist at the keyboard (queued keys, typed also when a program only polls
// for one), and helpers to raise interrupts as an INT instruction would.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/config/faults.h"
#include "platform/pc/bda.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/printer.h"
#include "support/typist.h"

namespace kmqt::bios {

class BiosTest : public ::testing::Test {
protected:
    // Thursday 1988-09-01 10:20:30.
    static constexpr int64_t kStart = 589075200 + 10 * 3600 + 20 * 60 + 30;
    static constexpr uint16_t kStackSeg = 0x3000;

    pc::Profile profile;
    pc::MemoryNvram nvram;
    testing::Typist front;
    std::unique_ptr<pc::Machine> m;
    std::string printed;

    BiosTest() {
        profile.clock_start = kStart;
        nvram.bytes = pc::cmos_defaults(profile);
        front.when_out = testing::Typist::WhenOut::Nothing;
        front.answer_looks = true;
    }
    // Powers the machine off: the chips save what they keep.
    void power_off() { m.reset(); }
    // Powers on a new machine with the profile and NVRAM as they are now (with a power-on
    // screen, the front end types the keys it waits for).
    void boot(PowerOnOptions options = {}) {
        power_off();
        m = std::make_unique<pc::Machine>(profile, nvram);
        m->cpu.r.ss = kStackSeg;
        m->cpu.r.sp = 0xFFF0;
        config::apply_faults(*m, profile);
        if (options.screen) m->front = &front;
        power_on(*m, profile, options);
        m->front = &front;
        m->lpt1.set_sink([this](uint8_t c) {
            printed.push_back(static_cast<char>(c));
            return true;
        });
    }
    void SetUp() override { boot(); }

    pc::Machine::CallResult call(uint8_t vector, cpu::Registers r = {}) { return m->int86(vector, r); }
    static cpu::Registers ah(uint8_t fn) {
        cpu::Registers r{};
        r.ah() = fn;
        return r;
    }
    // A service of our own on a vector: counts how often it runs.
    int* hook(uint8_t vector) {
        auto count = std::make_shared<int>(0);
        hooks.push_back(count);
        m->set_vector(vector, m->interrupt_stub(m->add_host_call("hook", [count](pc::Machine&) { ++*count; })));
        return count.get();
    }
    // Guest code at 2000:0000, run until it faults, stops or reaches the stop stub.
    void run_code(std::initializer_list<uint8_t> code) {
        std::vector<uint8_t> bytes(code);
        bytes.insert(bytes.end(), {0xEA, 0x00, 0x00, 0x00, 0xF0});  // JMP F000:0000 (the stop stub)
        m->mem.load(pc::linear(0x2000, 0), bytes.data(), bytes.size());
        m->cpu.r.cs = 0x2000;
        m->cpu.r.ip = 0;
        m->cpu.set_flags(0x0202);
        m->run_guest();
    }
    uint8_t cmos(uint8_t reg) {
        m->port_out(0x70, reg);
        return m->port_in(0x71);
    }
    uint16_t bda16(uint16_t off) { return m->mem.peek16(pc::bda::at(off)); }

private:
    std::vector<std::shared_ptr<int>> hooks;
};

}  // namespace kmqt::bios
