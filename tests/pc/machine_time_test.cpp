// The machine's clock in host time: a busy machine runs no faster than the profile's processor
// clock (the machine sleeps once it is ahead of the host's clock), and an idle one follows the
// host's clock. Only lower bounds on the host's time are checked: a sleep can only be longer.
// The machine's clock may start up to 20 ms behind the host's (a sleep that overran, or the time
// the machine took to be built): that much it may make up at full speed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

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

// A new processor clock changes how fast cycles count from then on; the time already run stays.
TEST(MachineTime, ANewProcessorClockGoesOnWithoutAJump) {
    Profile p;
    p.cpu_hz = 8'000'000;
    Machine m(p);  // virtual time: nothing but the cycles counts
    m.out8(0x21, 0xFF);
    run_loop(m, 40000);
    const uint64_t at_8 = m.now();
    m.set_cpu_hz(16'000'000);
    EXPECT_EQ(m.now(), at_8) << "changing the clock moves no time";
    EXPECT_EQ(m.config().cpu_hz, 16'000'000u);
    run_loop(m, 40000);
    const uint64_t at_16 = m.now() - at_8;
    EXPECT_NEAR(static_cast<double>(at_16), static_cast<double>(at_8) / 2, static_cast<double>(at_8) / 50)
        << "the same loop at twice the clock takes half the time";
    m.set_cpu_hz(1'000'000);
    EXPECT_EQ(m.now(), at_8 + at_16) << "a slower clock does not take time back";
    m.set_cpu_hz(0);  // refused: the clock stays
    EXPECT_EQ(m.config().cpu_hz, 1'000'000u);
}

// Held, the clock of a host-time machine stands while the host's runs on, and goes on from
// where it stood once let go; the time held is not made up.
TEST(MachineTime, AHeldClockStandsAndGoesOnWhereItStood) {
    Machine m(Profile{}, TimeMode::Host);
    m.out8(0x21, 0xFF);
    m.sleep(5 * kMs);
    m.hold_clock(true);
    const uint64_t held = m.now();
    EXPECT_TRUE(m.clock_held());
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_LE(m.now(), held + kMs) << "the clock ran while held";
    m.hold_clock(false);
    EXPECT_LT(m.now(), held + 30 * kMs) << "the time held was made up";
    m.sleep(20 * kMs);
    EXPECT_GE(m.now(), held + 20 * kMs);
}

}  // namespace kmqt::pc
