// A Ctrl-C, Ctrl-Break or Esc typed in an answer starts the answer again where it began: the
// rows of the dialogue and of the error log menu stay as they were drawn.
#include <gtest/gtest.h>

#include <string>

#include "errorlog/error_log_menu.h"
#include "errorlog/log_path.h"
#include "support/run_machine.h"

namespace kmqt {

using testing::RunMachine;

TEST(AnswerLine, ACtrlCStartsTheAnswerAgainInPlace) {
    for (const char* brk : {"<Ctrl-C>", "<Ctrl-Break>", "<Esc>"}) {
        SCOPED_TRACE(brk);
        RunMachine rm;
        rm.put_fixture("N03");
        rm.put_fixture("N07");
        rm.start();
        // The tests "3,", broken off, then "7"; the passes "12" broken off twice, then Enter.
        rm.typist.type(std::string("<Enter>3,") + brk + "7<Enter>12" + brk + brk + "<Enter><Enter><Enter>Q<Enter>");
        EXPECT_TRUE(rm.choose_1()) << rm.stopped;
        EXPECT_EQ(rm.field16(0, wa::rec::passes), 0) << "test 3 was broken off";
        EXPECT_EQ(rm.field16(1, wa::rec::passes), 1);
        // Every screen the dialogue waited on: the frame's bottom row whole, no ^C left on row 23.
        for (const pc::Screen& s : rm.typist.seen) {
            if (RunMachine::row(s, 2).find("SYSTEM  EQUIPMENT  LIST") == std::string::npos) continue;
            EXPECT_EQ(RunMachine::row(s, 24).substr(1, 78), std::string(78, '\xCD'));
            EXPECT_EQ(RunMachine::row(s, 23).find("^C"), std::string::npos) << RunMachine::row(s, 23);
            EXPECT_EQ(RunMachine::row(s, 23).find('\\'), std::string::npos) << RunMachine::row(s, 23);
            EXPECT_EQ(RunMachine::row(s, 0)[0], '\xD5') << "the screen scrolled";
        }
    }
}

TEST(AnswerLine, TheErrorLogMenusChoiceStartsAgainInPlace) {
    RunMachine rm;
    rm.start();
    rm.typist.type("1<Ctrl-C>1<Enter>b<Esc>c<Enter>9<Enter>");
    error_log_menu();
    EXPECT_EQ(log_destination(), "C:ERROR.LOG");
    for (const pc::Screen& s : rm.typist.seen) {
        EXPECT_EQ(RunMachine::row(s, 15).find("^C"), std::string::npos) << RunMachine::row(s, 15);
        EXPECT_EQ(RunMachine::row(s, 8).find("^C"), std::string::npos) << RunMachine::row(s, 8);
        EXPECT_EQ(RunMachine::row(s, 8).find('\\'), std::string::npos) << RunMachine::row(s, 8);
        EXPECT_EQ(RunMachine::row(s, 24).substr(1, 78), std::string(78, '\xCD'));
    }
}

}  // namespace kmqt
