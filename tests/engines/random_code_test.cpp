// Random code on both engines in lockstep: memory full of random bytes with short backward
// branches sprinkled in (so that code runs more than once and is decoded), random registers
// and flags, read-only pages, a random interrupt table in some cases and the host-call
// window over the code in others, interrupt requests between slices of random size. Whatever
// the code does (fault, shut down, rewrite itself, wander through memory), the blocks must
// do exactly what the interpreter does. KMQT_RANDOM_CODE_CASES and KMQT_RANDOM_CODE_SEED
// run more cases or others.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "twin.h"

namespace kmqt::cpu::test {
namespace {

uint64_t setting(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

constexpr uint32_t kFilled = 0x110000;  // the first megabyte and the HMA

std::unique_ptr<Twin> random_machine(uint64_t seed, Cpu::Engine engine) {
    std::mt19937_64 g(seed);
    auto t = std::make_unique<Twin>(static_cast<uint32_t>(seed), engine);
    std::vector<uint8_t> image(kFilled);
    for (auto& b : image) b = static_cast<uint8_t>(g());
    const unsigned style = seed % 4;
    const uint16_t cs = static_cast<uint16_t>(0x100 + g() % 0x9000);
    const uint32_t code = uint32_t(cs) << 4;
    const uint8_t branches[] = {0xE2, 0x75, 0x74, 0xEB, 0x72, 0x79, 0xE3};  // LOOP, Jcc, JMP, JCXZ
    for (uint32_t at = 0;;) {
        uint32_t run = 1 + g() % (style == 0 ? 64 : 12);
        at += run;
        if (at + 2 >= 0x10000) break;
        image[code + at] = branches[g() % std::size(branches)];
        image[code + at + 1] = static_cast<uint8_t>(-int(2 + g() % (run + 8)));
        at += 2;
    }
    if (style == 2)  // every interrupt lands in the code segment
        for (unsigned v = 0; v < 256; ++v) {
            image[v * 4 + 2] = static_cast<uint8_t>(cs);
            image[v * 4 + 3] = static_cast<uint8_t>(cs >> 8);
        }
    t->poke(0, image.data(), image.size());
    Registers r{};
    r.cs = cs;
    r.ip = static_cast<uint16_t>(g() % 64);
    for (uint16_t* w : {&r.ax, &r.cx, &r.dx, &r.bx, &r.sp, &r.bp, &r.si, &r.di, &r.ds, &r.es, &r.ss})
        *w = static_cast<uint16_t>(g());
    if (style == 3) {  // addresses at the ends of segments
        const uint16_t ends[] = {0xFFFF, 0xFFFE, 0xFFFD, 0x0000, 0x0001};
        for (uint16_t* w : {&r.bx, &r.si, &r.di, &r.bp, &r.sp}) *w = ends[g() % std::size(ends)];
    }
    const uint16_t flags = static_cast<uint16_t>(g() | 2);
    std::vector<uint32_t> rom(300);
    for (auto& p : rom) p = static_cast<uint32_t>(g() % (kFilled >> Bus::kPageShift));
    const bool host_calls = g() % 4 == 0, reported = g() % 2;
    t->both([&](Cpu& cpu, FlatBus& bus) {
        for (uint32_t p : rom) bus.pages[p] = 0;
        cpu.r = r;
        cpu.set_flags(flags);
        if (host_calls) cpu.set_host_call_window(code, code + 0x10000);
        cpu.set_host_writes_reported(reported);
    });
    return t;
}

TEST(RandomCode, EnginesAgreeWithTheInterpreter) {
    const uint64_t first = setting("KMQT_RANDOM_CODE_SEED", 1);
    const uint64_t cases = setting("KMQT_RANDOM_CODE_CASES", 150);
    uint64_t instructions = 0;
    for (Cpu::Engine engine : kEnginesUnderTest)
        for (uint64_t seed = first; seed < first + cases; ++seed) {
            SCOPED_TRACE(engine_name(engine));
            auto t = random_machine(seed, engine);
            std::mt19937_64 g(seed * 31 + 7);
            const uint64_t most = seed % 3 == 0 ? 40 : 3000;
            for (int slice = 0; slice < 400 && !t->ended(); ++slice) {
                int64_t budget = static_cast<int64_t>(1 + g() % most);
                if (g() % 8 == 0 || t->blocks.halted()) t->both([](Cpu&, FlatBus& bus) { bus.irq_pending = true; });
                std::string diff = t->run(budget);
                ASSERT_EQ(diff, "") << "seed " << seed << ", slice " << slice;
            }
            ASSERT_TRUE(t->same_memory(kFilled)) << "seed " << seed << ": memory differs";
            instructions += t->interp.instructions();
        }
    EXPECT_GT(instructions, 2 * cases * 1000);  // the cases did run code
}

}  // namespace
}  // namespace kmqt::cpu::test
