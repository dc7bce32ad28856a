// A module that breaks what a module can break (IRQ 1 masked, the keyboard disabled at the
// 8042, INT 09h or 1Ch hooked, a fault inside its own keyboard interrupt) and then crashes is
// reported, counted as an error with its fault line in msgbuf, and the dialogue goes on. One
// that returns normally with the same damage left in place counts as a pass, and the machine
// is handed back as the call found it all the same: the next question can still be answered.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/keyboard_controller.h"
#include "support/run_machine.h"

namespace kmqt {

using testing::RunMachine;

TEST(StoppedModule, IsReportedAndTheKeyboardStillWorks) {
    struct Case {
        const char* fixture;
        int way;     // what it breaks (see crash.asm)
        bool stops;  // faults after the damage; else returns result_ok with it in place
    };
    const Case cases[] = {
        {"CRASH1", 1, true},  {"CRASH2", 2, true},  {"CRASH3", 3, true},  {"CRASH4", 4, true},  {"CRASH5", 5, true},
        {"BROKE1", 1, false}, {"BROKE2", 2, false}, {"BROKE3", 3, false}, {"BROKE4", 4, false}, {"BROKE5", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string name = c.fixture;
        RunMachine rm;
        rm.put_fixture(name);
        rm.start();
        pc::Machine& m = rm.m();
        const pc::FarPtr int09 = m.vector(0x09), int1c = m.vector(0x1C);
        const uint8_t mask = m.port_in(0x21);
        const uint8_t command = m.kbc.command_byte();
        int waits = 0;
        rm.typist.on_wait = [&](pc::Machine& mm) {
            // The logging question: the run follows; CRASH5 gets a key while it waits.
            if (++waits == 5 && c.stops && c.way == 5)
                mm.at(mm.now() + 20'000'000, [&mm] { pc::type_key(mm, 0x1E61); });
        };
        // A stop waits for the report's key (Esc); then the next cycle's question and "Q".
        rm.typist.type(std::string("<Enter><Enter><Enter><Enter><Enter>") + (c.stops ? "<Esc>" : "") + "Q<Enter>");
        EXPECT_TRUE(rm.choose_1()) << rm.stopped;
        EXPECT_EQ(rm.saw("from xfer: " + name + " stopped at "), c.stops);
        EXPECT_EQ(rm.field16(0, wa::rec::errors), c.stops ? 1 : 0);
        EXPECT_EQ(rm.field16(0, wa::rec::passes), 1);
        const std::string msg = m.mem.peek_string(wa::at(wa::msgbuf.offset));
        if (c.stops) {
            EXPECT_EQ(msg.rfind("CRASH FIXTURE WAS HERE\r\nfrom xfer: " + name + " stopped at ", 0), 0u) << msg;
            EXPECT_EQ(msg.substr(msg.size() - 2), "\r\n");
        } else {
            EXPECT_EQ(msg, "CRASH FIXTURE WAS HERE\r\n");
        }
        EXPECT_EQ(m.vector(0x09), int09);
        EXPECT_EQ(m.vector(0x1C), int1c);
        EXPECT_EQ(m.port_in(0x21), mask);
        EXPECT_EQ(m.kbc.command_byte(), command);
    }
}

}  // namespace kmqt

namespace kmqt {

namespace {
// Loading, then the first cycle: the options, all tests, continuous running, no halting, no
// logging. The run starts with the interrogation call.
constexpr const char* kContinuousRun = "<Enter><Enter>c<Enter><Enter><Enter>";

// A run that does not stop ends the test after a minute of machine time, rather than never.
void bound_the_run(RunMachine& rm) {
    rm.m().at(rm.m().now() + 60'000'000'000ull,
              [] { throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "the run did not stop"); });
}
}  // namespace

// A continuous run of a module that crashes on every call: a Ctrl-C or a Ctrl-Break answering
// its report ends the run there, and the dialogue asks for tests again. (The interrogation
// call's report is answered with Enter: a Ctrl-C there would end only the interrogation.)
TEST(StoppedModule, ACtrlCOrCtrlBreakAnsweringTheReportStopsTheRun) {
    for (const char* key : {"<Ctrl-C>", "<Ctrl-Break>"}) {
        SCOPED_TRACE(key);
        RunMachine rm;
        rm.put_fixture("CRASH0");
        rm.start();
        bound_the_run(rm);
        rm.typist.type(std::string(kContinuousRun) + "<Enter>" + key + "Q<Enter>");
        EXPECT_TRUE(rm.choose_1()) << rm.stopped;
        EXPECT_EQ(rm.seen_count("from xfer: CRASH0 stopped at "), 2);
        EXPECT_EQ(rm.field16(0, wa::rec::errors), 1) << "the interrogation's; the stopping call is not counted";
        EXPECT_EQ(rm.field16(0, wa::rec::passes), 0);
    }
}

// The same with the Ctrl-C or Ctrl-Break typed while the module ran (on every call): the report
// still waits for a key of its own (the key typed before it does not dismiss it unseen), then
// the interrogation ends, and at the first pass's report the run.
TEST(StoppedModule, ACtrlCOrCtrlBreakTypedWhileItRanStopsTheRunAfterTheReport) {
    for (const char* fixture : {"CRASHCC", "CRASHCB"}) {
        SCOPED_TRACE(fixture);
        RunMachine rm;
        rm.put_fixture(fixture);
        rm.start();
        bound_the_run(rm);
        rm.typist.type(std::string(kContinuousRun) + "<Enter><Enter>Q<Enter>");
        EXPECT_TRUE(rm.choose_1()) << rm.stopped;
        EXPECT_EQ(rm.seen_count(std::string("from xfer: ") + fixture + " stopped at "), 2)
            << "each report waited for its key";
        EXPECT_EQ(rm.field16(0, wa::rec::errors), 0);
        EXPECT_EQ(rm.field16(0, wa::rec::passes), 0);
    }
}

}  // namespace kmqt
