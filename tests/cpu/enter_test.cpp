// ENTER and LEAVE (the vectors have none for C8h): frame layout for nesting levels 0, 1 and
// several, the level taken mod 32, LEAVE undoing ENTER, and the 286 stack-limit fault.
#include "fixture.h"

namespace kmqt::cpu::test {
namespace {

constexpr uint16_t kOuterBp = 0x0800;

struct EnterCase {
    friend std::ostream& operator<<(std::ostream& os, const EnterCase& c) { return os << c.name; }
    std::string name;
    uint16_t size;
    uint8_t level;                   // the raw imm8
    std::vector<uint16_t> below_bp;  // words at BP-2, BP-4, ...: copied pointers, then the frame
    uint16_t sp;
};

class EnterTest : public CpuTest, public ::testing::WithParamInterface<EnterCase> {
protected:
    void SetUp() override {
        CpuTest::SetUp();
        cpu.r.bp = kOuterBp;
        // The enclosing frames' display: the words just below the outer BP.
        for (uint16_t i = 1; i <= 8; ++i) poke16(lin(kStack, uint16_t(kOuterBp - 2 * i)), uint16_t(0x1111 * i));
    }
};

TEST_P(EnterTest, BuildsTheFrame) {
    const auto& c = GetParam();
    code({0xC8, uint8_t(c.size), uint8_t(c.size >> 8), c.level, 0xF4});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.bp, 0x0FFE);
    EXPECT_EQ(cpu.r.sp, c.sp);
    EXPECT_EQ(peek16(lin(kStack, 0x0FFE)), kOuterBp);  // the saved BP
    for (size_t i = 0; i < c.below_bp.size(); ++i)
        EXPECT_EQ(peek16(lin(kStack, uint16_t(0x0FFC - 2 * i))), c.below_bp[i]) << "word " << i;
}

INSTANTIATE_TEST_SUITE_P(Enter, EnterTest,
                         ::testing::Values(EnterCase{"Level0", 0x10, 0, {}, 0x0FEE},
                                           EnterCase{"Level1", 4, 1, {0x0FFE}, 0x0FF8},
                                           EnterCase{"Level3", 0, 3, {0x1111, 0x2222, 0x0FFE}, 0x0FF8},
                                           EnterCase{"Level5", 2, 5, {0x1111, 0x2222, 0x3333, 0x4444, 0x0FFE}, 0x0FF2},
                                           EnterCase{"Level35IsLevel3", 0, 35, {0x1111, 0x2222, 0x0FFE}, 0x0FF8},
                                           EnterCase{"Level32IsLevel0", 6, 32, {}, 0x0FF8}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CpuTest, LeaveUndoesEnter) {
    cpu.r.bp = kOuterBp;
    code({0xC8, 0x08, 0x00, 0x02,  // ENTER 8, 2
          0xC9, 0xF4});            // LEAVE
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.sp, 0x1000);
    EXPECT_EQ(cpu.r.bp, kOuterBp);
}

// A frame that would put a word at SS:FFFFh faults before anything is written.
TEST_F(CpuTest, EnterAcrossTheStackLimitFaults) {
    vector(13, 0x100, {0xF4});
    cpu.r.sp = 0x0007;  // the fourth push would be at FFFFh; the #13 frame still fits
    cpu.r.bp = kOuterBp;
    code({0xC8, 0x00, 0x00, 0x04});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.cs, 0x0500);
    EXPECT_EQ(cpu.r.bp, kOuterBp);
    EXPECT_EQ(stack_word(0), 0);  // the pushed IP: ENTER itself
    EXPECT_EQ(cpu.r.sp, 0x0001);
}

}  // namespace
}  // namespace kmqt::cpu::test
