// The status line the front ends show while a module runs: the test, the mode, the pass of how
// many and the counts, as the dialogue and the runner note them; nothing while no module runs.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runs/run_status.h"
#include "support/run_machine.h"

namespace kmqt {

using testing::RunMachine;

// Sampled at every timer tick of three passes of the bundled timer test (which measures for
// about two seconds a pass) and at the interrogation's key wait of a fixture.
TEST(RunStatus, TheLineFollowsTheRunPassByPass) {
    RunMachine rm;
    rm.put(testing::kBundled / "TIMER.KMD");
    rm.put_fixture("ASK");
    rm.start();
    std::set<std::string> lines;
    rm.typist.on_poll = [&](pc::Machine&) { lines.insert(run_status_line()); };
    // The list, all tests, 3 passes, no halting, logging as it is; then 2 passes of test 4 alone.
    rm.typist.type("<Enter><Enter>3<Enter><Enter><Enter>");
    rm.typist.type("x");  // ASK's interrogation takes a key
    rm.typist.type("4<Enter>2<Enter><Enter><Enter>Q<Enter>");
    ASSERT_TRUE(rm.choose_1()) << rm.stopped;
    EXPECT_EQ(run_status_line(), "") << "no module runs";
    EXPECT_TRUE(lines.count("")) << "ticks while the dialogue waits show nothing";
    for (const char* want : {
             "test 4 TIMER  pass 1 of 3  mode 4 (no halting)  passes 0  errors 0",
             "test 4 TIMER  pass 2 of 3  mode 4 (no halting)  passes 2  errors 0",
             "test 4 TIMER  pass 3 of 3  mode 4 (no halting)  passes 4  errors 0",
             "test 4 TIMER  pass 1 of 2  mode 4 (no halting)  passes 6  errors 0",
             "test 4 TIMER  pass 2 of 2  mode 4 (no halting)  passes 7  errors 0",
         })
        EXPECT_TRUE(lines.count(want)) << want;
    EXPECT_EQ(rm.field16(0, wa::rec::passes), 5);
}

// The interrogation call, and a continuous run stopped by a Ctrl-C in its third pass; a slot
// number a module scribbled over shows nothing.
TEST(RunStatus, InterrogationContinuousAndNonsense) {
    RunMachine rm;
    rm.put(testing::kBundled / "TIMER.KMD");
    rm.put_fixture("ASK");
    rm.start();
    std::string asked;  // at ASK's key wait, the only one while a module runs
    rm.typist.on_wait = [&](pc::Machine&) {
        if (asked.empty()) asked = run_status_line();
    };
    std::set<std::string> lines;
    bool stopped = false;
    rm.typist.on_poll = [&](pc::Machine& m) {
        const std::string line = run_status_line();
        lines.insert(line);
        if (!stopped && line.find("pass 3 (continuous)") != std::string::npos)
            stopped = pc::keyboard_buffer_put(m, 0x2E03);
    };
    rm.typist.type("<Enter><Enter>C<Enter><Enter><Enter>x");
    rm.typist.type("Q<Enter>");
    ASSERT_TRUE(rm.choose_1()) << rm.stopped;
    EXPECT_EQ(asked, "test 26 ASK  before the passes  mode 5 (interrogating)  passes 0  errors 0");
    EXPECT_TRUE(lines.count("test 4 TIMER  pass 1 (continuous)  mode 4 (no halting)  passes 0  errors 0"));
    EXPECT_TRUE(lines.count("test 4 TIMER  pass 3 (continuous)  mode 4 (no halting)  passes 4  errors 0"));
    EXPECT_TRUE(stopped);

    wa::put8(wa::progress::slot, 200);
    EXPECT_EQ(run_status_line(), "");
    progress_call(-1, 0);
    EXPECT_EQ(run_status_line(), "");
}

}  // namespace kmqt
