// The benchmark programs (tools/cpu_bench) on two CPUs in lockstep, one with decoded blocks
// (or translated ones) and one interpreting: after every slice of an odd budget both must have stopped for the
// same reason with the same registers, flags and cycle and instruction counts, and at the
// end with the same memory. Needs only the CPU core and the assembled programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cpu/host_call.h"
#include "twin.h"

namespace kmqt::cpu::test {
namespace {

constexpr uint16_t kLoadSeg = 0x1000;
constexpr uint32_t kStub = 0xF0000;

// The program at 1000:0000 and the host-call stub for INT 80h at F000:0000, as cpu-bench has
// them.
std::unique_ptr<Twin> load(const std::vector<uint8_t>& image, Cpu::Engine engine) {
    auto t = std::make_unique<Twin>(1, engine);
    t->poke(kLoadSeg << 4, image.data(), image.size());
    const auto call = host_call_code(1);
    t->poke(kStub, {call[0], call[1], call[2], call[3], 0xCF});  // host call 1; IRET
    t->poke(0x80 * 4, {0x00, 0x00, 0x00, static_cast<uint8_t>(kStub >> 12)});
    t->both([](Cpu& cpu, FlatBus&) {
        cpu.r.cs = cpu.r.ds = cpu.r.es = cpu.r.ss = kLoadSeg;
        cpu.r.sp = 0xFFFE;
        cpu.set_flags(0x0202);
        cpu.set_host_call_window(kStub, kStub + 16);
    });
    return t;
}

std::vector<std::string> programs() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(BENCH_DIR))
        if (e.path().extension() == ".bin") out.push_back(e.path().stem().string());
    std::sort(out.begin(), out.end());
    return out;
}

class ProgramTest : public ::testing::TestWithParam<std::tuple<std::string, Cpu::Engine>> {};

// Each program runs to its HLT or for 12 million cycles, in slices of 99,991 cycles so the
// budget ends at every kind of place inside blocks.
TEST_P(ProgramTest, AgreesWithTheInterpreter) {
    std::ifstream in(std::string(BENCH_DIR) + "/" + std::get<0>(GetParam()) + ".bin", std::ios::binary);
    std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(image.empty());
    auto t = load(image, std::get<1>(GetParam()));
    constexpr int64_t kSlice = 99'991;
    constexpr uint64_t kCap = 12'000'000;
    int slices = 0;
    for (;;) {
        std::string diff = t->run(kSlice);
        ++slices;
        ASSERT_EQ(diff, "") << "slice " << slices;
        if (t->ended() || t->blocks.cycles() >= kCap) break;
    }
    EXPECT_TRUE(t->same_memory()) << "memory differs";
    // int returns to the host at every round trip, and after a host call the block engines
    // interpret a short window, which holds its whole loop.
    if (std::get<0>(GetParam()) != "int") {
        EXPECT_GT(t->blocks.block_stats().decodes, 0u);
    }
}

// The same with a breakpoint in the page of the program's hot loop, its blocks decoded by then:
// where the loop stood after 200,000 cycles. Both stop there alike, step past it alike, 300
// times; then it goes and they run on to the end, still alike.
TEST_P(ProgramTest, AgreesWithABreakpointInADecodedPage) {
    std::ifstream in(std::string(BENCH_DIR) + "/" + std::get<0>(GetParam()) + ".bin", std::ios::binary);
    std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(image.empty());
    auto t = load(image, std::get<1>(GetParam()));
    while (t->blocks.cycles() < 200'000 && !t->ended()) ASSERT_EQ(t->run(200'000), "");
    if (t->ended()) GTEST_SKIP() << "the program ended before its loop could be found";
    const uint32_t at = (uint32_t(t->blocks.r.cs) << 4) + t->blocks.r.ip;
    // (int's loop runs in the interpreter's windows after its host calls: no block to stop in)
    if (t->blocks.block_stats().decodes == 0) GTEST_SKIP() << "no block was decoded";
    t->both([at](Cpu& cpu, FlatBus&) { cpu.set_breakpoint(at, true); });
    constexpr int64_t kSlice = 99'991;
    constexpr uint64_t kCap = 12'000'000;
    int hits = 0, slices = 0;
    for (;;) {
        std::string diff = t->run(kSlice);
        ++slices;
        ASSERT_EQ(diff, "") << "slice " << slices << ", " << hits << " breakpoints";
        if (t->stop == Stop::Breakpoint) {
            ASSERT_EQ((uint32_t(t->blocks.r.cs) << 4) + t->blocks.r.ip, at);
            t->both([](Cpu& cpu, FlatBus&) { cpu.step(); });
            ASSERT_EQ(cpu_state(t->blocks), cpu_state(t->interp)) << "after the step past breakpoint " << hits;
            if (++hits == 300) t->both([](Cpu& cpu, FlatBus&) { cpu.clear_breakpoints(); });
            continue;
        }
        if (t->ended() || t->blocks.cycles() >= kCap) break;
    }
    EXPECT_GT(hits, 0);
    EXPECT_GT(t->blocks.block_stats().breakpoint_looks, 0u);
    EXPECT_TRUE(t->same_memory()) << "memory differs";
}

INSTANTIATE_TEST_SUITE_P(Bench, ProgramTest,
                         ::testing::Combine(::testing::ValuesIn(programs()), ::testing::ValuesIn(kEnginesUnderTest)),
                         [](const auto& info) {
                             return std::get<0>(info.param) + engine_name(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace kmqt::cpu::test
