// Small programs at the block engine's edges, on both engines in lockstep in slices of many
// sizes, from a few cycles (a slice ends at every place in them) to the whole program: each
// once let the blocks go their own way.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "twin.h"

namespace kmqt::cpu::test {
namespace {

struct EdgeCase {
    const char* name;
    std::vector<uint8_t> code;  // at 1000:0000, ending in HLT
};

const EdgeCase kEdgeCases[] = {
    // RCR by CL reads the carry: the AND before it must leave CF = 0, although the OR after
    // it overwrites every flag.
    {"RotateThroughCarryByClReadsTheCarry",
     {0xBB, 0x05, 0x00,  // 0: MOV BX, 5
      0xB1, 0x01,        // 3: MOV CL, 1
      0xF9,              // 5: STC
      0x21, 0xC0,        // 6: AND AX, AX
      0xD3, 0xDF,        // 8: RCR DI, CL
      0x08, 0x34,        // A: OR [SI], DH
      0x4B,              // C: DEC BX
      0x75, 0xF6,        // D: JNZ 5
      0xF4}},
    // The top of the loop is a jump the decoder goes through: a slice that ends where the
    // LOOP goes back must leave IP at the jump, with its cycles not yet counted.
    {"LoopWhoseTopIsAJump",
     {0xB9, 0x10, 0x00,  // 0: MOV CX, 16
      0xEB, 0x02,        // 3: JMP 7
      0x90, 0x90,        // 5: (skipped)
      0x3C, 0x00,        // 7: CMP AL, 0
      0xE2, 0xF8,        // 9: LOOP 3
      0xF4}},
    // The translator's branch from a compare to code that needs no flags saves none: the
    // budget that ends at that branch must make them again, exact.
    {"BudgetEndsAtABranchAfterACompare",
     {0xB9, 0x20, 0x00,  // 0: MOV CX, 32
      0x83, 0xF9, 0x10,  // 3: CMP CX, 16
      0x72, 0x03,        // 6: JB B: an ADD, which needs no flags
      0x40,              // 8: INC AX
      0xEB, 0x02,        // 9: JMP D
      0x01, 0xD8,        // B: ADD AX, BX
      0x49,              // D: DEC CX
      0x75, 0xF3,        // E: JNZ 3
      0xF4}},
    // The same where the branch is a LOOP, which counts down CX after the compare read it:
    // making the flags again from CX would not do.
    {"BudgetEndsAtALoopAfterACompareOfCx",
     {0xB9, 0x20, 0x00,  // 0: MOV CX, 32
      0x83, 0xF9, 0x10,  // 3: CMP CX, 16
      0xE2, 0xFB,        // 6: LOOP 3
      0xF4}},
    // The loop patches the first instruction of the code it jumps back to into one that only
    // the interpreter runs (MOV [BC46h], AL becomes ROL BYTE [BP-44h], 1): the link from the
    // loop's block to the old code must not outlive it.
    {"LinkedCodeRewrittenForTheInterpreter",
     [] {
         std::vector<uint8_t> c = {0xE9, 0x7D, 0x00,   // 0: JMP 80h
                                   0xA2, 0x46, 0xBC,   // 3: MOV [BC46h], AL
                                   0xE9, 0x7A, 0x00};  // 6: JMP 83h
         c.resize(0x80, 0x90);
         const uint8_t loop[] = {0xB9, 0x0A, 0x00,                    // 80: MOV CX, 10
                                 0x49,                                // 83: DEC CX
                                 0x74, 0x0E,                          // 84: JZ 94h
                                 0x83, 0xF9, 0x05,                    // 86: CMP CX, 5
                                 0x75, 0x06,                          // 89: JNZ 91h
                                 0x2E, 0xC6, 0x06, 0x03, 0x00, 0xD0,  // 8B: MOV BYTE [CS:0003h], D0h
                                 0xE9, 0x6F, 0xFF,                    // 91: JMP 3
                                 0xF4};                               // 94: HLT
         c.insert(c.end(), std::begin(loop), std::end(loop));
         return c;
     }()},
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class BlockEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(BlockEdgeTest, EnginesAgreeAtEverySlice) {
    for (Cpu::Engine engine : kEnginesUnderTest)
        for (int64_t slice : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 17, 29, 61, 127, 1'000'000}) {
            SCOPED_TRACE(engine_name(engine));
            Twin t(1, engine);
            t.poke(0x10000, GetParam().code.data(), GetParam().code.size());
            t.both([](Cpu& cpu, FlatBus&) {
                cpu.r.cs = 0x1000;
                cpu.r.ds = cpu.r.es = 0x3000;
                cpu.r.ss = 0x2000;
                cpu.r.sp = 0x1000;
                cpu.r.ax = 0x005A;
                cpu.r.bp = 0x0100;
            });
            for (int n = 0; n < 5000 && !t.ended(); ++n) {
                std::string diff = t.run(slice);
                ASSERT_EQ(diff, "") << "slices of " << slice << " cycles, slice " << n;
            }
            EXPECT_EQ(t.stop, Stop::Halt) << "slices of " << slice;
            EXPECT_TRUE(t.same_memory(0x110000)) << "slices of " << slice;
            EXPECT_GT(t.blocks.block_stats().decodes, 0u);
        }
}

INSTANTIATE_TEST_SUITE_P(Edges, BlockEdgeTest, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kmqt::cpu::test
