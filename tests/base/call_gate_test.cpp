// xfer: the entry state a module sees, the message service from a module, and a module that
// misbehaves being stopped while the program goes on.
#include <gtest/gtest.h>

#include "base/call_gate.h"
#include "base/workarea.h"
#include "platform/pc/stop.h"
#include "support/program_machine.h"

namespace kmqt {

namespace {
const std::string kFixtures = FIXTURE_DIR;
// The tests load modules at this segment. The second module of the misbehaviour test goes 100h
// paragraphs higher, which is 4096 bytes above this one.
constexpr uint16_t kImageSeg = 0x5000;
}  // namespace

// `m` is a reference into `pm`, so `pm` has to stay declared first. A skip in SetUp keeps the test
// body from running, so the tests may assume a working BIOS.
class CallGate : public ::testing::Test {
protected:
    testing::ProgramMachine pm;
    pc::Machine& m = pm.m;
    void SetUp() override {
        if (!pm.ready) GTEST_SKIP() << "no BIOS in this build";
    }
    // Reads the i-th word that a module left in its record's testdesc. Slot 3 starts at 0A34h + 3
    // * 82 = 0B2Ah and testdesc at byte 20, so word 3 is at 0B44h.
    uint16_t desc_word(int record_slot, int i) {
        return wa::get16(static_cast<uint16_t>(wa::slot_offset(record_slot) + wa::rec::testdesc + 2 * i));
    }
};

TEST_F(CallGate, ModuleSeesTheDocumentedEntryState) {
    // startoff 40h with startseg 4FFCh enters at segment 5000h, offset 0.
    pm.load(kFixtures + "/ENTRY_STATE.KMD", kImageSeg);
    // Taken before the call, for two uses: the stack must be back at the same place afterwards,
    // and SS is needed to look at the word the module found on top of it.
    const uint16_t ss = m.cpu.r.ss, sp = m.cpu.r.sp;
    const uint16_t record = wa::slot_offset(3);
    // 4FFCh * 16 + 40h is 50000h, the same byte as 5000:0000. Entering at 4FFC:0040 would run the
    // same code, but the CS word checked below would then be 4FFCh.
    uint16_t ax = xfer(0x0040, kImageSeg - 4, record, mode_interrogate);

    EXPECT_EQ(ax, 0x1234);
    EXPECT_EQ(wa::get8(record + wa::rec::testnum), 42);
    EXPECT_EQ(desc_word(3, 0), kImageSeg);                              // CS
    EXPECT_EQ(desc_word(3, 1), kImageSeg);                              // DS
    EXPECT_EQ(desc_word(3, 2), kImageSeg);                              // ES
    EXPECT_EQ(desc_word(3, 3), mode_interrogate);                       // BX
    EXPECT_EQ(desc_word(3, 4), record);                                 // DX
    EXPECT_EQ(desc_word(3, 6), wa::segment());                          // [SP+4]: work area
    EXPECT_EQ(desc_word(3, 7), crt::data_segment());                    // [SP+6]: the shell's data segment
    // Word 5 is the SP the module recorded. The far return has popped that address by now, but its
    // bytes are still in stack memory and can be compared with the stop stub's offset.
    EXPECT_EQ(m.mem.peek16({ss, desc_word(3, 5)}), m.stop_stub().off);  // far return at SP
    EXPECT_EQ(desc_word(3, 8), 0) << "the image was not entered at its offset 0";
    EXPECT_EQ(m.cpu.r.ss, ss);
    EXPECT_EQ(m.cpu.r.sp, sp);
}

TEST_F(CallGate, MessagesFromAModuleReachMsgbuf) {
    pm.load(kFixtures + "/SAY.KMD", kImageSeg);
    // The service appends at msglen, so the count starts at zero for the final text and length to
    // be this module's alone.
    wa::put16(wa::msglen.offset, 0);
    wa::put8(wa::msgbuf.offset, 0);
    // A stopped module gives result_error as well, so the text and the count below are what show
    // that SAY ran.
    EXPECT_EQ(xfer(0, kImageSeg, wa::slot_offset(0), mode_run), result_error);
    EXPECT_EQ(m.mem.peek_string(wa::at(wa::msgbuf.offset)), "abcd");
    EXPECT_EQ(wa::get16(wa::msglen.offset), 4);
}

TEST_F(CallGate, MisbehavingModuleIsStoppedAndTheProgramGoesOn) {
    pm.load(kFixtures + "/FAULTS.KMD", kImageSeg);
    // Loaded after FAULTS and 4 KB above it; an image longer than that at the lower address would
    // be partly overwritten.
    pm.load(kFixtures + "/SAY.KMD", kImageSeg + 0x100);
    xfer_set_module_name("FAULTS");
    const uint16_t ss = m.cpu.r.ss, sp = m.cpu.r.sp;
    // The mode argument picks the misbehaviour. Ways 4 and 5 are left out because they end in a
    // MachineStop, which the watchdog test catches.
    for (uint16_t way : {1, 2, 3, 6, 7}) {
        SCOPED_TRACE(way);
        // The typist's count runs on over the loop, so each round compares against its own
        // starting value.
        int keys = pm.typist.waits;
        EXPECT_EQ(xfer(0, kImageSeg, wa::slot_offset(0), way), result_error);
        EXPECT_TRUE(pm.screen_shows("from xfer: FAULTS stopped at "));
        EXPECT_EQ(pm.typist.waits, keys + 1) << "the report waits for a key";
        EXPECT_EQ(m.cpu.r.ss, ss);
        EXPECT_EQ(m.cpu.r.sp, sp);
        // Without this reset the second round would append to the first round's four characters.
        wa::put16(wa::msglen.offset, 0);
        EXPECT_EQ(xfer(0, kImageSeg + 0x100, wa::slot_offset(0), mode_run), result_error);
        EXPECT_EQ(m.mem.peek_string(wa::at(wa::msgbuf.offset)), "abcd");
    }
}

TEST_F(CallGate, FaultInIdentifyModeLeavesTheSlotEmpty) {
    pm.load(kFixtures + "/FAULTS.KMD", kImageSeg);
    const uint16_t record = wa::slot_offset(0);
    // A nonzero test number makes the zero below prove that the slot was cleared, and not merely
    // never filled.
    wa::put8(record + wa::rec::testnum, 9);  // as if the module had written it before faulting
    xfer(0, kImageSeg, record, mode_identify);
    EXPECT_EQ(wa::get8(record + wa::rec::testnum), 0);
}

TEST_F(CallGate, WatchdogStopsAModuleThatNeverReturns) {
    pm.load(kFixtures + "/FAULTS.KMD", kImageSeg);
    // Nanoseconds, so 2 seconds.
    m.watchdog_default_ns = 2'000'000'000ull;
    for (uint16_t way : {4, 5}) {
        SCOPED_TRACE(way);
        // Unlike a fault, which xfer turns into result_error, the watchdog's stop leaves xfer as
        // an exception. The line after the call is reached only if the module came back.
        try {
            xfer(0, kImageSeg, wa::slot_offset(0), way);
            ADD_FAILURE() << "returned";
        } catch (const pc::MachineStop& stop) {
            EXPECT_EQ(stop.exit_status(), 3);
        }
    }
}

}  // namespace kmqt
