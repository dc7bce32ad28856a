// Display, delete and print of the log on a virtual PC: what reaches the screen and the
// printer file from a log read in text mode, the keys that confirm a deletion, and the print
// under every state the printer can be in, also when it changes halfway.
#include <gtest/gtest.h>

#include <string>

#include "base/console.h"
#include "errorlog/log_file.h"
#include "errorlog/log_printer.h"
#include "log_machine.h"
#include "platform/bios/display.h"
#include "platform/config/faults.h"
#include "platform/pc/bda.h"

namespace kmqt {

using testing::LogMachine;

namespace {

// Two records as log_error leaves them, then a line the text-mode reader never gets past.
const std::string kLog =
    "\r\ndate:  5/14/1990 time: 9:00:00\r\r\nBASE MEMORY ERROR AT 9A000H\r\n"
    "\r\ndate:  5/14/1990 time: 9:00:01\r\r\nCLOCK STOPPED\r\n";
// The same as the runtime reads it: CR LF as LF, the lone CR kept.
const std::string kLogAsRead =
    "\ndate:  5/14/1990 time: 9:00:00\r\nBASE MEMORY ERROR AT 9A000H\n"
    "\ndate:  5/14/1990 time: 9:00:01\r\nCLOCK STOPPED\n";
// Ctrl-Z ends a file read in text mode. The literal is in two pieces so that the hex escape stops
// after 1A whatever letter follows.
const std::string kAfterCtrlZ =
    "\x1A"
    "NEVER SHOWN\r\n";

double seconds(uint64_t ns) { return static_cast<double>(ns) / 1e9; }

}  // namespace

TEST(DisplayLog, ShowsTheLogUpToCtrlZAndWaitsForAKey) {
    LogMachine lm;
    lm.write("A/ERROR.LOG", kLog + kAfterCtrlZ);
    display_log();
    // Asserted, not just expected: seen[0] exists only if there was a wait.
    ASSERT_EQ(lm.typist.waits, 1);
    const pc::Screen& s = lm.typist.seen[0];
    // One screen row without its trailing blanks. On a blank row find_last_not_of gives npos, and
    // npos + 1 wraps to 0, so the result is empty.
    auto row = [&](int r) {
        std::string t;
        for (const pc::Cell& c : s.cells[static_cast<size_t>(r)]) t.push_back(static_cast<char>(c.ch));
        return t.substr(0, t.find_last_not_of(' ') + 1);
    };
    // Row 0 is blank because a record starts with a line end. The lone CR after the time only
    // returns the cursor to column 0, so it adds no row.
    const char* rows[] = {"",
                          "date:  5/14/1990 time: 9:00:00",
                          "BASE MEMORY ERROR AT 9A000H",
                          "",
                          "date:  5/14/1990 time: 9:00:01",
                          "CLOCK STOPPED",
                          "",
                          "TYPE ANY KEY TO RETURN TO THE ERROR LOG MENU",
                          ""};
    for (int r = 0; r < 9; ++r) EXPECT_EQ(row(r), rows[r]) << "row " << r;
    // The closing line has 44 characters and no line end, so the cursor waits right behind it, at
    // column 44 of row 7.
    EXPECT_EQ(s.cursor_row, 7);
    EXPECT_EQ(s.cursor_col, 44);
}

TEST(DisplayLog, ALineLongerThanAPieceIsShownWhole) {
    LogMachine lm;
    std::string line;
    for (int i = 0; i < 300; ++i) line.push_back(static_cast<char>('A' + i % 26));
    lm.write("A/ERROR.LOG", line + "\r\n");
    display_log();
    ASSERT_EQ(lm.typist.waits, 1);
    std::string shown;
    // 300 characters fill three rows of 80 and 60 columns of a fourth. The rows are joined without
    // a separator, so a line end put in between two pieces would show up as blanks in the
    // comparison.
    for (int r = 0; r < 4; ++r)
        for (const pc::Cell& c : lm.typist.seen[0].cells[static_cast<size_t>(r)])
            shown.push_back(static_cast<char>(c.ch));
    EXPECT_EQ(shown.substr(0, 300), line);
}

// A log far longer than the screen: a Ctrl-C or a Ctrl-Break typed while it scrolls stops the
// display there (DOS's "^C"), with the closing line and its wait; another key typed meanwhile
// neither stops it nor is lost: it answers the closing line.
TEST(DisplayLog, CtrlCOrCtrlBreakStopsALongLog) {
    std::string log;
    for (int i = 0; i < 2000; ++i) log += "\r\ndate:  5/14/1990 time: 9:00:00\r\r\nLINE " + std::to_string(i) + "\r\n";
    // 0 is Ctrl-C, 1 is Ctrl-Break, 2 an ordinary key that must not stop anything.
    for (int stop = 0; stop < 3; ++stop) {
        LogMachine lm;
        lm.write("A/ERROR.LOG", log);
        lm.typist.answer_looks = true;
        if (stop == 0) lm.typist.type_text("\x03");
        if (stop == 1) lm.typist.press(pc::SpecialKey::CtrlBreak);
        if (stop == 2) lm.typist.type_text("x");
        display_log();
        const pc::Screen s = bios::read_screen(lm.m());
        std::string text;
        for (const auto& row : s.cells) {
            for (const pc::Cell& c : row) text.push_back(static_cast<char>(c.ch));
            // The line end after each row keeps a search from matching text that runs over from
            // one row to the next.
            text.push_back('\n');
        }
        EXPECT_NE(text.find("TYPE ANY KEY TO RETURN TO THE ERROR LOG MENU"), std::string::npos) << stop;
        if (stop < 2) {
            EXPECT_NE(text.find("^C"), std::string::npos) << stop << text;
            EXPECT_EQ(text.find("LINE 1999"), std::string::npos) << stop << text;
        } else {
            EXPECT_NE(text.find("LINE 1999"), std::string::npos) << text;
            EXPECT_TRUE(lm.typist.keys.empty());
            EXPECT_TRUE(pc::keyboard_buffer_empty(lm.m()));  // the x answered the closing line
        }
    }
}

TEST(DisplayLog, AMissingLogIsNamedAndTheScreenIsLeftAsItWas) {
    LogMachine lm;
    lm.set_destination("C:ERROR.LOG");
    display_log();
    EXPECT_EQ(lm.typist.waits, 1);
    EXPECT_TRUE(lm.screen_shows("    UNABLE TO OPEN C:ERROR.LOG"));
    // Displaying only reads: a missing log must not be created by the attempt, unlike in
    // delete_log.
    EXPECT_FALSE(lm.exists("C/ERROR.LOG"));
}

struct DeleteCase {
    const char* label;
    // The BIOS key word, scan code in the high byte and ASCII in the low: 1559H is scan code 15H
    // with 'Y' (59H), 1579H the same key with 'y' (79H).
    uint16_t key;
    bool empties;
};

void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.label; }

class DeleteLog : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteLog, OnlyYConfirms) {
    const DeleteCase& c = GetParam();
    LogMachine lm;
    lm.write("A/ERROR.LOG", kLog);
    lm.typist.type_key(c.key);
    delete_log();
    ASSERT_EQ(lm.typist.waits, 1) << "one key, no Enter";
    // The question was on the screen, from row 10, column 15, when the key was asked for.
    EXPECT_EQ(lm.typist.seen[0].cells[10][15].ch, 'P');
    EXPECT_TRUE(lm.exists("A/ERROR.LOG")) << "the file stays";
    // A refused deletion must leave the log byte for byte, its CRs included.
    EXPECT_EQ(lm.file("A/ERROR.LOG"), c.empties ? "" : kLog);
}

INSTANTIATE_TEST_SUITE_P(Keys, DeleteLog,
                         ::testing::Values(DeleteCase{"UpperY", 0x1559, true}, DeleteCase{"LowerY", 0x1579, true},
                                           DeleteCase{"N", 0x316E, false}, DeleteCase{"Enter", 0x1C0D, false},
                                           DeleteCase{"Esc", 0x011B, false}, DeleteCase{"Z", 0x2C5A, false}),
                         [](const ::testing::TestParamInfo<DeleteCase>& i) { return std::string(i.param.label); });

// Deleting means leaving a log of no bytes, so confirming it creates the file where there was
// none.
TEST(DeleteLog, YOnAMissingLogLeavesAnEmptyOne) {
    LogMachine lm;
    lm.set_destination("D:ERROR.LOG");
    lm.typist.type_text("Y");
    delete_log();
    EXPECT_TRUE(lm.exists("D/ERROR.LOG"));
    EXPECT_EQ(lm.file("D/ERROR.LOG"), "");
}

TEST(DeleteLog, AnUnmappedDriveIsToldAndWaitsForAKey) {
    // Only drive A has a folder here, so opening the log on B fails after the confirmation. The
    // one typed key answers the question; the second wait is the message's own.
    LogMachine lm("A");
    lm.set_destination("B:ERROR.LOG");
    lm.typist.type_text("Y");
    delete_log();
    ASSERT_EQ(lm.typist.waits, 2) << "the confirmation, then the message";
    EXPECT_TRUE(lm.screen_shows("error opening error log "));
    EXPECT_TRUE(lm.files().empty());
}

// The print under each printer state; `spoil` sets the state after the machine started.
struct PrintCase {
    const char* label;
    std::function<void(LogMachine&)> spoil;
    // Also decides the waits: one key after the message, none after a complete print.
    bool not_ready;       // the print ends with the message
    std::string printed;  // what the printer file holds afterwards
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.label; }

class PrintLog : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintLog, EachPrinterStateGivesItsBehaviour) {
    const PrintCase& c = GetParam();
    LogMachine lm;
    lm.write("A/ERROR.LOG", kLog + kAfterCtrlZ);
    if (c.spoil) c.spoil(lm);
    // The message comes out at the cursor, so this fixes the row that is checked below.
    scr_goto(16, 0, 0);
    const uint64_t before = lm.m().now();
    print_log();
    EXPECT_EQ(lm.typist.waits, c.not_ready ? 1 : 0);
    EXPECT_EQ(lm.row(16).starts_with("Printer not ready: Correct and retry"), c.not_ready);
    EXPECT_EQ(lm.file("printer.txt"), c.printed);
    // Time on the machine's clock, not the host's. The log as read has 108 characters, so the slow
    // printer's 20 ms for each add up to about 2.2 seconds.
    EXPECT_LT(seconds(lm.m().now() - before), seconds(kPrinterBusyLimitNs) + 1);
}

// What is printed is the log as read, with bare line feeds, since print_log doesn't turn them back
// into CR LF. That is why the printer that stays busy has received just "\n", the log's first
// character. NoPort clears the BIOS data area's port word for LPT1, which means that no printer is
// installed.
INSTANTIATE_TEST_SUITE_P(
    States, PrintLog,
    ::testing::Values(
        PrintCase{"Ready", {}, false, kLogAsRead},
        PrintCase{"Offline", [](LogMachine& lm) { config::apply_fault(lm.m(), "printer-offline", "on"); }, true, ""},
        PrintCase{"OutOfPaper", [](LogMachine& lm) { config::apply_fault(lm.m(), "printer-paper-out", "on"); }, true,
                  ""},
        PrintCase{"NoPort", [](LogMachine& lm) { lm.m().mem.poke16(pc::bda::at(pc::bda::kLpt1), 0); }, true, ""},
        // Busy for 30 seconds with each character: the first goes, the second waits out the limit.
        PrintCase{"BusyForLong", [](LogMachine& lm) { config::apply_fault(lm.m(), "printer-busy-us", "30000000"); },
                  true, "\n"},
        // A slow printer is waited for, character by character.
        PrintCase{"Slow", [](LogMachine& lm) { config::apply_fault(lm.m(), "printer-busy-us", "20000"); }, false,
                  kLogAsRead}),
    [](const ::testing::TestParamInfo<PrintCase>& i) { return std::string(i.param.label); });

TEST(PrintLog, APrinterThatGoesOffLineStopsThePrintAndARetryStartsAgain) {
    LogMachine lm;
    lm.write("A/ERROR.LOG", kLog);
    config::apply_fault(lm.m(), "printer-busy-us", "10000");
    pc::Machine& m = lm.m();
    // Runs when the machine's clock gets there, in the middle of print_log. At 10 ms a character,
    // some 30 of the 108 are out after 300 ms, well inside the bounds checked below.
    m.at(m.now() + 300'000'000, [&m] { config::apply_fault(m, "printer-offline", "on"); });
    print_log();
    EXPECT_EQ(lm.typist.waits, 1);
    EXPECT_TRUE(lm.screen_shows("Printer not ready: Correct and retry"));
    const std::string part = lm.file("printer.txt");
    EXPECT_GT(part.size(), 10u);
    EXPECT_LT(part.size(), kLogAsRead.size());
    // What did get out must be an exact beginning of the log, with no character lost or doubled.
    EXPECT_EQ(part, kLogAsRead.substr(0, part.size()));

    config::apply_fault(m, "printer-offline", "off");
    print_log();
    // The count runs on from the first print, so 1 means that the retry added no wait.
    EXPECT_EQ(lm.typist.waits, 1) << "no message this time";
    // The retry starts at the top of the log, and the printer file keeps the part printed before.
    EXPECT_EQ(lm.file("printer.txt"), part + kLogAsRead);
}

TEST(PrintLog, ABusyPrinterThatFailsMeanwhileEndsTheWaitAtOnce) {
    LogMachine lm;
    lm.write("A/ERROR.LOG", kLog);
    config::apply_fault(lm.m(), "printer-busy-us", "30000000");
    pc::Machine& m = lm.m();
    // Two seconds in, the print is waiting for the second character, with 28 of the printer's 30
    // busy seconds still to go. The wait must look at the error bits as well as at busy: the bound
    // of 2.1 seconds leaves it a tenth of a second to notice.
    m.at(m.now() + 2'000'000'000, [&m] { config::apply_fault(m, "printer-paper-out", "on"); });
    const uint64_t before = m.now();
    print_log();
    EXPECT_TRUE(lm.screen_shows("Printer not ready: Correct and retry"));
    EXPECT_LT(seconds(m.now() - before), 2.1);
}

TEST(PrintLog, AMissingOrEmptyLog) {
    LogMachine lm;
    print_log();
    EXPECT_EQ(lm.typist.waits, 1);
    EXPECT_TRUE(lm.screen_shows("    UNABLE TO OPEN A:ERROR.LOG"));
    lm.write("A/ERROR.LOG", "");
    print_log();
    // Still the one wait of the missing log above: the count isn't reset between the two prints.
    EXPECT_EQ(lm.typist.waits, 1) << "an empty log returns at once";
    EXPECT_EQ(lm.file("printer.txt"), "");
}

TEST(PrinterStatus, BitSevenIsInvertedAndNotReadyFollowsTheErrorBits) {
    LogMachine lm;
    // The port's bit 7 is low while the printer is busy; printer_status turns it over, so that a
    // set bit means busy. Masking both bits checks at once that busy is clear and selected is set.
    EXPECT_EQ(printer_status(0) & (kPrinterBusy | kPrinterSelected), kPrinterSelected) << "idle and selected";
    EXPECT_EQ(printer_not_ready(0), 0);
    config::apply_fault(lm.m(), "printer-offline", "on");
    EXPECT_NE(printer_status(0) & kPrinterBusy, 0);
    EXPECT_EQ(printer_not_ready(0), 1);
    // Taken back first, so that the paper fault alone has to make the printer not ready.
    config::apply_fault(lm.m(), "printer-offline", "off");
    config::apply_fault(lm.m(), "printer-paper-out", "on");
    EXPECT_NE(printer_status(0) & kPrinterPaperOut, 0);
    EXPECT_EQ(printer_not_ready(0), 1);
}

}  // namespace kmqt
