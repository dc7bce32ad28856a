// The pass runner through the dialogue, with fixture modules that note each call in the record
// they receive: modes, results, counting, the record of slot testindex, stops and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runs/run_dialogue.h"
#include "support/run_machine.h"

namespace kmqt {

using testing::RunMachine;

namespace {

// What a fixture noted in the record of `slot`: the test numbers and the modes of its calls.
struct Calls {
    std::vector<int> tests, modes;
};
Calls calls(RunMachine& rm, int slot) {
    Calls c;
    const uint16_t d = static_cast<uint16_t>(wa::slot_offset(slot) + wa::rec::testdesc);
    int n = wa::get8(static_cast<uint16_t>(d + 60));
    for (int i = 0; i < n; ++i) {
        c.tests.push_back(wa::get8(static_cast<uint16_t>(d + i)));
        c.modes.push_back(wa::get8(static_cast<uint16_t>(d + 30 + i)));
    }
    (void)rm;
    return c;
}

// Keys for one cycle after the test selection: passes, then the questions that follow.
constexpr const char* kOnePass = "<Enter><Enter><Enter>";       // 1 pass, no interrogation, logging as is
constexpr const char* kThreePasses = "3<Enter><Enter><Enter>";  // 3 passes, no halting

}  // namespace

TEST(PassRunner, ResultsModesAndCounts) {
    struct Case {
        const char* fixture;
        const char* keys;  // after "<Enter>" (options) and "<Enter>" (all tests)
        uint16_t passes, errors;
        std::vector<int> modes;
    } cases[] = {
        {"OK", kThreePasses, 3, 0, {5, 4, 4, 4}},
        {"ERROR", kThreePasses, 3, 4, {5, 4, 4, 4}},  // the interrogation's error counts, not its pass
        {"STOP", kThreePasses, 0, 0, {5, 4}},         // stops only the interrogation, then the run
        {"OTHER", kThreePasses, 3, 0, {5, 4, 4, 4}},  // 7 counts as a pass without an error
        {"OK", kOnePass, 1, 0, {2}},
        {"OK", "<Enter>y<Enter><Enter><Enter>", 1, 0, {5, 4}},
        {"OK", "<Enter>y<Enter>y<Enter><Enter>", 1, 0, {5, 3}},
        {"OK", "2<Enter>Y<Enter><Enter>", 2, 0, {5, 3, 3}},
        {"OK", "0<Enter><Enter><Enter>", 0, 0, {5}},  // no pass, but the interrogation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.keys);
        RunMachine rm;
        rm.put_fixture(c.fixture);
        rm.start();
        rm.typist.type(std::string("<Enter><Enter>") + c.keys + "Q<Enter>");
        EXPECT_TRUE(rm.choose_1()) << rm.stopped;
        EXPECT_EQ(rm.field16(0, wa::rec::passes), c.passes);
        EXPECT_EQ(rm.field16(0, wa::rec::errors), c.errors);
        EXPECT_EQ(calls(rm, 1).modes, c.modes);
    }
}

TEST(PassRunner, DebugTracesAroundEachCall) {
    RunMachine rm;
    rm.put_fixture("ERROR");
    rm.start();
    rm.typist.type("<Enter>Q<Enter>");  // load, then leave the dialogue
    ASSERT_TRUE(rm.choose_1()) << rm.stopped;
    wa::put16(wa::debug_mode.offset, 1);
    rm.typist.type(std::string("<Enter>") + kOnePass + "<Enter><Enter>Q<Enter>");
    try {
        run_dialogue();
    } catch (const pc::MachineStop& stop) {
        FAIL() << stop.what();
    }
    // The call trace is longer than a row: it runs on into the next.
    char call[96];
    std::snprintf(call, sizeof call,
                  "calling xfer with diagcom[i].startoff: %x diagcom[i].startseg: %x record pointer:%x",
                  rm.field16(0, wa::rec::startoff), rm.field16(0, wa::rec::startseg), wa::slot_offset(1));
    bool traced = false;
    for (const pc::Screen& screen : rm.typist.seen)
        traced = traced || (RunMachine::row(screen, 0) + RunMachine::row(screen, 1)).rfind(call, 0) == 0;
    EXPECT_TRUE(traced) << call;
    EXPECT_TRUE(rm.saw("back from xfer: AX is 1"));
    EXPECT_EQ(rm.field16(0, wa::rec::errors), 1);
}

TEST(PassRunner, CallsInTableOrderWithTheRecordOfSlotTestindex) {
    RunMachine rm;
    for (const char* f : {"N01", "N02", "N03"}) rm.put_fixture(f);
    rm.start();
    rm.typist.type(std::string("<Enter>3,1<Enter>") + kOnePass + "Q<Enter>");
    rm.choose_1();
    Calls c = calls(rm, 3);
    EXPECT_EQ(c.tests, (std::vector<int>{1, 3}));
    EXPECT_EQ(c.modes, (std::vector<int>{2, 2}));
    EXPECT_EQ(rm.field16(1, wa::rec::passes), 0) << "test 2 was not selected";
    EXPECT_EQ(rm.field16(2, wa::rec::passes), 1);
}

TEST(PassRunner, AStopEndsThePassAndLaterTestsAreNotCalled) {
    RunMachine rm;
    rm.put_fixture("STOP");  // test 23
    rm.put_fixture("T30");
    rm.start();
    rm.typist.type(std::string("<Enter><Enter>") + kThreePasses + "Q<Enter>");
    rm.choose_1();
    EXPECT_EQ(calls(rm, 2).tests, (std::vector<int>{23, 23}));  // the interrogation, then pass 1
    EXPECT_EQ(rm.field16(1, wa::rec::passes), 0);
}

TEST(PassRunner, CtrlCTypedDuringATestStopsTheRunAndItsErrorIsNotCounted) {
    RunMachine rm;
    rm.put_fixture("CTRLC");   // reports an error and leaves a Ctrl-C in the keyboard buffer
    rm.put_fixture("TYPESX");  // reports an error and leaves an x: discarded, no effect
    rm.start();
    rm.typist.type("<Enter>31<Enter>c<Enter><Enter><Enter>32<Enter>3<Enter><Enter><Enter>Q<Enter>");
    rm.choose_1();
    EXPECT_EQ(rm.field16(0, wa::rec::passes), 0);
    EXPECT_EQ(rm.field16(0, wa::rec::errors), 0);
    EXPECT_EQ(calls(rm, 2).tests, (std::vector<int>{31, 31, 32, 32, 32, 32}));
    EXPECT_EQ(rm.field16(1, wa::rec::passes), 3);
    EXPECT_EQ(rm.field16(1, wa::rec::errors), 4);
}

TEST(PassRunner, AKeyStillOnItsWayWhenTheModuleReturnsIsNotMissed) {
    // The module keeps interrupts off for about 20 ms and returns so; a Ctrl-C typed 5 ms in
    // waits at the interrupt controller until the gate lets it in.
    RunMachine rm;
    rm.put_fixture("CLIWAIT");
    rm.start();
    int waits = 0;
    rm.typist.on_wait = [&](pc::Machine& m) {
        if (++waits != 5) return;  // the logging question: the run starts after this key
        m.at(m.now() + 5'000'000, [&m] { pc::type_key(m, 0x2E03); });
    };
    rm.typist.type(std::string("<Enter><Enter>") + kOnePass + "Q<Enter>");
    rm.choose_1();
    EXPECT_EQ(calls(rm, 1).modes, (std::vector<int>{2}));
    EXPECT_EQ(rm.field16(0, wa::rec::passes), 0) << "the Ctrl-C did not stop the run";
}

TEST(PassRunner, CtrlBreakTypedDuringATestStopsTheRunAsCtrlCDoes) {
    // The BIOS leaves 0000h in the keyboard buffer for Ctrl-Break: DOS's Ctrl-C too. Pressed
    // during the interrogation call, its four scan codes reach the buffer during the first pass,
    // which is the call the run stops after.
    RunMachine rm;
    rm.put_fixture("CLIWAIT");
    rm.start();
    int waits = 0;
    rm.typist.on_wait = [&](pc::Machine& m) {
        if (++waits != 6) return;  // the logging question: the continuous run follows
        m.at(m.now() + 5'000'000, [&m] { pc::press_special(m, pc::SpecialKey::CtrlBreak); });
    };
    rm.typist.type("<Enter><Enter>c<Enter><Enter><Enter>Q<Enter>");
    EXPECT_TRUE(rm.choose_1()) << rm.stopped;
    EXPECT_EQ(calls(rm, 1).modes, (std::vector<int>{5, 4}));
    EXPECT_EQ(rm.field16(0, wa::rec::passes), 0);
}

TEST(PassRunner, AContinuousRunOfNothingEnds) {
    RunMachine rm;
    rm.put_fixture("OK");
    rm.start();
    rm.typist.type("<Enter>99<Enter>c<Enter><Enter><Enter>Q<Enter>");
    EXPECT_TRUE(rm.choose_1()) << rm.stopped;
}

// The slot shows and can be selected, but no module was loaded into it: it is never called
// (its start address is whatever the module left there, here 0000:0000, the vector table).
TEST(PassRunner, AModuleThatWritesItsRecordMakesTheFreeSlotLookRegistered) {
    RunMachine rm;
    rm.put_fixture("WRITEREC");
    rm.start();
    rm.typist.type(std::string("<Enter><Enter>") + kOnePass + "<Enter>" + kOnePass + "Q<Enter>");
    EXPECT_TRUE(rm.choose_1()) << rm.stopped;
    EXPECT_EQ(rm.testnum(1), 99);
    const pc::Screen& next = rm.typist.seen.back();
    EXPECT_EQ(RunMachine::row(next, 7).substr(1, 6), "   99 ");
    EXPECT_FALSE(rm.saw("from xfer"));
    EXPECT_EQ(rm.field16(0, wa::rec::passes), 2);
    EXPECT_EQ(rm.field16(1, wa::rec::passes), 0);
    EXPECT_EQ(rm.field16(1, wa::rec::errors), 0);
}

TEST(PassRunner, CountersStartFromZeroOnEachEntryAndAddUpAcrossCycles) {
    RunMachine rm;
    rm.put_fixture("ERROR");
    rm.start();
    rm.typist.type(std::string("<Enter><Enter>") + kOnePass + "<Enter>" + kOnePass + "Q<Enter>");
    rm.choose_1();
    EXPECT_EQ(rm.field16(0, wa::rec::passes), 2);
    EXPECT_EQ(rm.field16(0, wa::rec::errors), 2);
    EXPECT_EQ(RunMachine::row(rm.typist.seen.back(), 6).substr(59, 15), "     2        2");
    rm.typist.type("Q<Enter>");
    rm.choose_1();
    EXPECT_EQ(rm.field16(0, wa::rec::passes), 0);
    EXPECT_EQ(RunMachine::row(rm.typist.seen.back(), 6).substr(59, 15), "     0        0");
    EXPECT_EQ(rm.seen_count("IS THE LIST OF OPTIONS CORRECT"), 1) << "asked once per program run";
}

TEST(PassRunner, LoggingTogglesAndTheEveryPassAnswerSetsTheErrFlag) {
    struct Case {
        const char* keys;  // after options and tests
        uint8_t log_errors;
        uint16_t every_pass;
        uint8_t err;  // the slot's err flag after the run
        int records;  // in A:ERROR.LOG: the interrogation's error, then the passes' as logged
    } cases[] = {
        {"3<Enter><Enter>T<Enter><Enter>", 1, 1, 0, 4},   // every pass: Y (default)
        {"3<Enter><Enter>t<Enter>n<Enter>", 1, 0, 1, 1},  // only the first error logged
        {"3<Enter><Enter><Enter>", 0, 0, 1, 0},           // logging off: the question is not asked
        {"<Enter><Enter>T<Enter>", 1, 0, 1, 1},           // one pass: not asked either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        RunMachine rm;
        rm.put_fixture("ERROR");
        rm.start();
        rm.typist.type(std::string("<Enter><Enter>") + c.keys + "Q<Enter>");
        rm.choose_1();
        EXPECT_EQ(wa::get8(wa::log_errors), c.log_errors);
        EXPECT_EQ(wa::get16(wa::log_every_pass.offset), c.every_pass);
        EXPECT_EQ(rm.field8(0, wa::rec::err), c.err);
        if (c.log_errors) {
            EXPECT_EQ(RunMachine::row(rm.typist.seen.back(), 3).substr(40, 39),
                      "ERRORS WILL BE LOGGED TO => A:ERROR.LOG");
        }
        std::ifstream log(rm.drive / "ERROR.LOG", std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(log), {}};
        int records = 0;
        for (size_t at = text.find("date: "); at != std::string::npos; at = text.find("date: ", at + 1)) ++records;
        EXPECT_EQ(records, c.records) << text;
        if (records) {
            EXPECT_NE(text.find("FIXTURE 22 FOUND AN ERROR"), std::string::npos) << text;
        }
    }
}

TEST(PassRunner, MsgbufHoldsOnlyTheCurrentCallsTextAndNoMoreThan1500Characters) {
    RunMachine rm;
    rm.put_fixture("LONGTEXT");  // test 28: 2000 characters
    rm.put_fixture("OK");        // test 21, called first: says nothing
    rm.start();
    std::vector<uint16_t> lengths;  // msglen at each key wait
    rm.typist.on_wait = [&](pc::Machine&) { lengths.push_back(wa::get16(wa::msglen.offset)); };
    rm.typist.type(std::string("<Enter>28<Enter>") + kOnePass + "21<Enter>" + kOnePass + "Q<Enter>");
    rm.choose_1();
    ASSERT_FALSE(lengths.empty());
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 1500) << "after the long text";
    EXPECT_EQ(wa::get8(static_cast<uint16_t>(wa::msgbuf.offset + 1500)), 0);
    EXPECT_EQ(lengths.back(), 0) << "text left from an earlier call";
}

}  // namespace kmqt
