// What a module breaks that the program relies on is put back after its call: the table's other
// records and testindex, the memory allocator's chain (a text file renamed .KMD, garbage code
// writing over it), the timer's rate, the BIOS data area's keyboard, video and timer fields, and
// the DOS handles it left open. The modules after it load, run and log as if it had not been.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/pc/bda.h"
#include "support/run_machine.h"

namespace kmqt {

using testing::RunMachine;

namespace {

namespace bda = pc::bda;

// Keys for one cycle after the options question: all tests, one pass, no interrogation, logging
// as it is.
constexpr const char* kAllOnePass = "<Enter><Enter><Enter><Enter>";

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

uint32_t ticks(pc::Machine& m) { return m.mem.read32(bda::at(bda::kTicks).lin()); }

}  // namespace

// SMASH does what garbage run as code (a text file renamed .KMD) does: it writes over the memory
// behind its image, the allocator's next control block, and faults. HOG identifies after taking
// all the memory DOS has left. Neither starves the modules loaded after it.
TEST(GuardedCall, AModuleCannotStarveTheModulesAfterIt) {
    struct Case {
        const char* fixture;
        bool reported;
        int registered;
    } cases[] = {{"SMASH", true, 2}, {"HOG", false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        RunMachine rm;
        rm.put_fixture(c.fixture, "A.KMD");
        rm.put_fixture("T10", "B.KMD");
        rm.put_fixture("T20", "C.KMD");
        rm.start();
        rm.typist.type(std::string(c.reported ? "<Enter>" : "") + "<Enter>Q<Enter>");
        EXPECT_TRUE(rm.choose_1()) << rm.stopped;
        EXPECT_EQ(rm.saw("from xfer: A stopped at "), c.reported);
        EXPECT_FALSE(rm.saw("insufficient memory"));
        EXPECT_EQ(rm.testindex(), c.registered);
        EXPECT_EQ(rm.testnum(c.registered - 2), 10);
        EXPECT_EQ(rm.testnum(c.registered - 1), 20);
    }
}

// ROGUE writes 0 into testindex and into the test number of slot 0 on every run-mode call: both
// are put back, so the next cycle still shows and runs both tests.
TEST(GuardedCall, AModuleWritesOnlyTheRecordItIsHanded) {
    RunMachine rm;
    rm.put_fixture("T10", "A.KMD");
    rm.put_fixture("ROGUE", "B.KMD");
    rm.start();
    rm.typist.type(std::string("<Enter>") + kAllOnePass + kAllOnePass + "Q<Enter>");
    EXPECT_TRUE(rm.choose_1()) << rm.stopped;
    EXPECT_EQ(rm.testindex(), 2);
    EXPECT_EQ(rm.testnum(0), 10);
    EXPECT_EQ(rm.testnum(1), 56);
    EXPECT_EQ(rm.field16(0, wa::rec::passes), 2);
    EXPECT_EQ(rm.field16(1, wa::rec::passes), 2);
}

TEST(GuardedCall, TheTimersRateIsPutBack) {
    RunMachine rm;
    rm.put_fixture("FASTTIME");
    rm.start();
    rm.typist.type(std::string("<Enter>") + kAllOnePass + "Q<Enter>");
    EXPECT_TRUE(rm.choose_1()) << rm.stopped;
    EXPECT_EQ(rm.field16(0, wa::rec::passes), 1);
    const uint32_t before = ticks(rm.m());
    rm.m().sleep(1'000'000'000);
    const uint32_t counted = ticks(rm.m()) - before;
    EXPECT_GE(counted, 17u);
    EXPECT_LE(counted, 19u) << "ticks in a second: the BIOS's 18.2 Hz again";
}

TEST(GuardedCall, TheBiosDataAreasKeyboardVideoAndTimerFieldsArePutBack) {
    RunMachine rm;
    rm.put_fixture("MESSBDA");
    rm.start();
    pc::Machine& m = rm.m();
    const uint8_t mode = m.mem.peek8(bda::at(bda::kVideoMode));
    uint32_t ticks_before = 0;
    uint64_t at_before = 0;
    int waits = 0;
    rm.typist.on_wait = [&](pc::Machine& mm) {
        if (++waits == 5) {  // the logging question: the run follows
            ticks_before = ticks(mm);
            at_before = mm.now();
        }
    };
    rm.typist.type(std::string("<Enter>") + kAllOnePass + "Q<Enter>");
    // The keys after the run reach the dialogue only if the keyboard buffer works again.
    EXPECT_TRUE(rm.choose_1()) << rm.stopped;
    EXPECT_EQ(rm.field16(0, wa::rec::passes), 1);
    EXPECT_EQ(m.mem.peek16(bda::at(bda::kKbdStart)), bda::kKbdBuffer);
    EXPECT_EQ(m.mem.peek16(bda::at(bda::kKbdEnd)), bda::kKbdBufferEnd);
    EXPECT_EQ(m.mem.peek16(bda::at(bda::kKbdHead)), m.mem.peek16(bda::at(bda::kKbdTail)));
    EXPECT_EQ(m.mem.peek8(bda::at(bda::kVideoMode)), mode);
    EXPECT_LT(m.mem.peek8(bda::at(bda::kCursorPos + 1)), 25) << "the cursor's row";
    // The count went on as the time passed (about 18.2 ticks a second), not from 0.
    const double elapsed_ticks = static_cast<double>(m.now() - at_before) * 1193182.0 / 65536.0 / 1e9;
    EXPECT_NEAR(static_cast<double>(ticks(m) - ticks_before), elapsed_ticks, 2.0);
}

// LEAVEOPN duplicates standard output 15 times on every call and reports an error: DOS has room
// for 20 handles, so without the gate closing them the log could not be opened again.
TEST(GuardedCall, HandlesAModuleLeftOpenAreClosedSoTheLogCanBeWritten) {
    RunMachine rm;
    rm.put_fixture("LEAVEOPN");
    rm.start();
    // Two passes (with the interrogation call), no halting, logging switched on, every pass.
    rm.typist.type("<Enter><Enter>2<Enter><Enter>T<Enter><Enter>Q<Enter>");
    EXPECT_TRUE(rm.choose_1()) << rm.stopped;
    EXPECT_EQ(rm.field16(0, wa::rec::errors), 3);
    EXPECT_FALSE(rm.saw("UNABLE TO"));
    std::ifstream in(rm.drive / "ERROR.LOG", std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(occurrences(log, "FIXTURE 59 FOUND AN ERROR"), 3) << log;
}

}  // namespace kmqt
