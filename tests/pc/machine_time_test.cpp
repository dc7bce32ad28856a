// The machine's clock in host time: a busy machine runs no faster than the profile's processor
// clock (the machine sleeps once it is ahead of the host's clock), and an idle one follows the
// host's clock. Only lower bounds on the host's time are checked: a sleep can only be longer.
// The machine's clock may start up to 20 ms behind the host's (a sleep that overran, or the time
// the machine took to be built): that much it may make up at full speed.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kLag = 22 * kMs;  // what the machine may make up, and a millisecond ahead

// MOV CX, n; L: LOOP L; JMP F000:0000 (the stop stub).
void put_loop(Machine& m, uint16_t seg, uint16_t n) {
    const uint8_t code[] = {
        0xB9, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0xE2, 0xFE, 0xEA, 0x00, 0x00, 0x00, 0xF0};
    m.mem.load(linear(seg, 0), code, sizeof code);
}

uint64_t run_loop(Machine& m, uint16_t n) {
    put_loop(m, 0x1000, n);
    m.cpu.r.cs = 0x1000;
    m.cpu.r.ip = 0;
    m.cpu.r.ss = 0x2000;
    m.cpu.r.sp = 0x1000;
    const uint64_t host = host_clock_ns();
    m.run_guest();
    return host_clock_ns() - host;
}

}  // namespace

TEST(MachineTime, HostTimeHoldsABusyMachineToItsProcessorClock) {
    Profile p;
    p.cpu_hz = 8'000'000;
    Machine m(p, TimeMode::Host);
    m.out8(0x21, 0xFF);  // no BIOS here to take interrupts
    const uint64_t start = m.now();
    // 60,000 rounds of LOOP take about 60 ms of an 8 MHz 80286.
    const uint64_t host_ns = run_loop(m, 60000);
    const uint64_t machine_ns = m.now() - start;
    EXPECT_GE(machine_ns, 55 * kMs) << "the cycles executed count as machine time";
    EXPECT_GE(host_ns + kLag, machine_ns) << "the machine ran ahead of the host's clock";
}

TEST(MachineTime, HostTimeFollowsTheHostWhileIdle) {
    Machine m(Profile{}, TimeMode::Host);
    m.out8(0x21, 0xFF);
    const uint64_t start = m.now(), host = host_clock_ns();
    m.sleep(60 * kMs);
    EXPECT_GE(m.now() - start, 60 * kMs);
    EXPECT_GE(host_clock_ns() - host + kLag, 60 * kMs) << "an idle machine waits for the host's clock";
}

}  // namespace kmqt::pc
