// The benchmark programs (tools/cpu_bench) on two CPUs in lockstep, one with decoded blocks
// and one interpreting: after every slice of an odd budget both must have stopped for the
// same reason with the same registers, flags and cycle and instruction counts, and at the
// end with the same memory. Needs only the CPU core and the assembled programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpu/cpu.h"

namespace kmqt::cpu {
namespace {

// 16 MB of RAM; the host-call stub for INT 80h at F000:0000 as cpu-bench has it.
class FlatBus final : public Bus {
public:
    FlatBus() : ram(kMemorySize, 0), pages(kPages, 1) {
        mem = ram.data();
        page_writable = pages.data();
    }
    void write_slow(uint32_t, uint8_t) override {}
    uint8_t in8(uint16_t) override { return 0xFF; }
    void out8(uint16_t, uint8_t) override {}
    uint8_t acknowledge_interrupt() override { return 8; }
    std::vector<uint8_t> ram;
    std::vector<uint8_t> pages;
};

constexpr uint16_t kLoadSeg = 0x1000;
constexpr uint32_t kStub = 0xF0000;

struct Machine {
    FlatBus bus;
    Cpu cpu{bus};
    Machine(const std::vector<uint8_t>& image, bool blocks) {
        std::copy(image.begin(), image.end(), bus.ram.begin() + (kLoadSeg << 4));
        const uint8_t stub[] = {0x0F, 0xFF, 0x01, 0x00, 0xCF};  // host call 1; IRET
        std::copy(std::begin(stub), std::end(stub), bus.ram.begin() + kStub);
        bus.ram[0x80 * 4 + 3] = static_cast<uint8_t>(kStub >> 12);
        cpu.set_decoded_blocks(blocks);
        cpu.r.cs = cpu.r.ds = cpu.r.es = cpu.r.ss = kLoadSeg;
        cpu.r.sp = 0xFFFE;
        cpu.set_flags(0x0202);
        cpu.set_host_call_window(kStub, kStub + 16);
    }
};

std::string state(const Cpu& c) {
    const Registers& r = c.r;
    char b[200];
    std::snprintf(b, sizeof b,
                  "AX=%04X CX=%04X DX=%04X BX=%04X SP=%04X BP=%04X SI=%04X DI=%04X ES=%04X CS=%04X "
                  "SS=%04X DS=%04X IP=%04X F=%04X cycles=%llu instructions=%llu",
                  r.ax, r.cx, r.dx, r.bx, r.sp, r.bp, r.si, r.di, r.es, r.cs, r.ss, r.ds, r.ip,
                  c.flags(), static_cast<unsigned long long>(c.cycles()),
                  static_cast<unsigned long long>(c.instructions()));
    return b;
}

std::vector<std::string> programs() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(BENCH_DIR))
        if (e.path().extension() == ".bin") out.push_back(e.path().stem().string());
    std::sort(out.begin(), out.end());
    return out;
}

class ProgramTest : public ::testing::TestWithParam<std::string> {};

// Each program runs to its HLT or for 12 million cycles, in slices of 99,991 cycles so the
// budget ends at every kind of place inside blocks.
TEST_P(ProgramTest, BlocksAndInterpreterAgree) {
    std::ifstream in(std::string(BENCH_DIR) + "/" + GetParam() + ".bin", std::ios::binary);
    std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(image.empty());
    auto blocks = std::make_unique<Machine>(image, true);
    auto interp = std::make_unique<Machine>(image, false);
    constexpr int64_t kSlice = 99'991;
    constexpr uint64_t kCap = 12'000'000;
    int slices = 0;
    for (;;) {
        Stop a = blocks->cpu.run(kSlice);
        Stop b = interp->cpu.run(kSlice);
        ++slices;
        ASSERT_EQ(a, b) << "slice " << slices;
        ASSERT_EQ(state(blocks->cpu), state(interp->cpu)) << "slice " << slices;
        if (a == Stop::Halt || a == Stop::Shutdown || a == Stop::Unsupported) break;
        if (blocks->cpu.cycles() >= kCap) break;
    }
    EXPECT_TRUE(std::memcmp(blocks->bus.ram.data(), interp->bus.ram.data(), Bus::kMemorySize) == 0)
        << "memory differs";
    EXPECT_GT(blocks->cpu.block_stats().decodes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Bench, ProgramTest, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kmqt::cpu
