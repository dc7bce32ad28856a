// The error log menu's choices: the destination each answer gives, the entries that do nothing
// while the log goes to the printer, and lines that are no choice.
#include <gtest/gtest.h>

#include <string>

#include "errorlog/error_log_menu.h"
#include "errorlog/log_path.h"
#include "log_machine.h"

namespace kmqt {

using testing::LogMachine;

struct DestinationCase {
    const char* typed;  // the line, '\r' for Enter
    const char* path;   // log_path afterwards, starting from B:ERROR.LOG
};

class SelectDestination : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(SelectDestination, SetsTheDriveOrThePrinterOrNothing) {
    const DestinationCase& c = GetParam();
    LogMachine lm;
    set_log_destination("B:ERROR.LOG");
    lm.typist.type_text(c.typed);
    select_destination();
    EXPECT_EQ(log_destination(), c.path);
    EXPECT_EQ(lm.typist.keys.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, SelectDestination,
                         ::testing::Values(DestinationCase{"a\r", "A:ERROR.LOG"}, DestinationCase{"c\r", "C:ERROR.LOG"},
                                           DestinationCase{"D\r", "D:ERROR.LOG"}, DestinationCase{"p\r", "PRN"},
                                           DestinationCase{"P\r", "PRN"}, DestinationCase{"E\r", "B:ERROR.LOG"},
                                           DestinationCase{"1\r", "B:ERROR.LOG"},
                                           DestinationCase{"ab\r", "B:ERROR.LOG"}, DestinationCase{"\r", "B:ERROR.LOG"},
                                           DestinationCase{" a\r", "B:ERROR.LOG"},
                                           DestinationCase{"a \r", "B:ERROR.LOG"}));

TEST(ErrorLogMenu, WithThePrinterEntriesTwoToFourDoNothing) {
    LogMachine lm;
    set_log_destination("PRN");
    lm.typist.type_text("2\r3\r4\r3 \r9\r");
    error_log_menu();
    EXPECT_EQ(lm.typist.keys.size(), 0u);
    EXPECT_EQ(lm.typist.waits, 11) << "one wait per key typed: nothing else asked for one";
    EXPECT_TRUE(lm.files().empty());
    EXPECT_EQ(lm.file("printer.txt"), "");
}

TEST(ErrorLogMenu, AChoiceCountsOnlyAsOneCharacter) {
    LogMachine lm;
    lm.write("A/ERROR.LOG", "OLD");
    // "3 " and "33" are no choice; "3" then Y empties the log; the menu goes on until 9.
    lm.typist.type_text("3 \r33\r3\rY1\rc\r9\r");
    error_log_menu();
    EXPECT_EQ(lm.typist.keys.size(), 0u);
    EXPECT_EQ(lm.file("A/ERROR.LOG"), "");
    EXPECT_EQ(log_destination(), "C:ERROR.LOG");
}

}  // namespace kmqt
