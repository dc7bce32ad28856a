// The error record writer on a virtual PC: the bytes a record leaves in the file on each drive
// and on the printer, the pause after a printed record, and every way the record can fail to
// arrive, told on the console while the caller goes on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "base/console.h"
#include "errorlog/log_clock.h"
#include "errorlog/log_error.h"
#include "log_machine.h"
#include "platform/config/faults.h"
#include "platform/pc/bda.h"

namespace kmqt {

using testing::LogMachine;

namespace {

constexpr const char* kOpenFailed = "UNABLE TO OPEN ERROR LOG FILE";
constexpr const char* kWriteFailed = "UNABLE TO WRITE ERROR LOG FILE";

double seconds(uint64_t ns) { return static_cast<double>(ns) / 1e9; }

// A date and time line as the file holds it: CR LF first, the lone CR after the seconds, then
// the pair that the format's own line feed becomes.
std::string head(const std::string& date_time) { return "\r\ndate: " + date_time + "\r\r\n"; }

}  // namespace

struct FormatCase {
    unsigned y, mo, d, h, mi, s;
    const char* line;  // between "date: " and the CR
};

class RecordFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RecordFormat, DateAndTimeColumns) {
    const FormatCase& c = GetParam();
    LogMachine lm;
    lm.set_clock(c.y, c.mo, c.d, c.h, c.mi, c.s);
    lm.say("X\n");
    log_error();
    EXPECT_EQ(lm.file("A/ERROR.LOG"), head(c.line) + "X\r\n");
}

// Month and hour in two columns with a blank, day, minute and second with a zero.
INSTANTIATE_TEST_SUITE_P(Clock, RecordFormat,
                         ::testing::Values(FormatCase{1990, 5, 4, 7, 8, 9, " 5/04/1990 time: 7:08:09"},
                                           FormatCase{1999, 12, 31, 23, 59, 58, "12/31/1999 time:23:59:58"},
                                           FormatCase{2000, 1, 1, 0, 0, 0, " 1/01/2000 time: 0:00:00"},
                                           FormatCase{2024, 10, 10, 10, 10, 10, "10/10/2024 time:10:10:10"}));

TEST(LogError, RecordsFollowEachOtherAsWritten) {
    LogMachine lm;
    lm.set_clock(1990, 5, 14, 9, 30, 0);
    const std::string first = head(" 5/14/1990 time: 9:30:00");
    // A missing log is made by the first record; a message without a line end runs on into the
    // next record's leading line end; two records in one second share their date line.
    lm.say("BASE MEMORY ERROR AT 9A000H\nBITS 0400H");
    log_error();
    EXPECT_EQ(lm.file("A/ERROR.LOG"), first + "BASE MEMORY ERROR AT 9A000H\r\nBITS 0400H");
    lm.say("");
    log_error();
    lm.say("CLOCK STOPPED\r\n");
    log_error();
    EXPECT_EQ(lm.file("A/ERROR.LOG"),
              first + "BASE MEMORY ERROR AT 9A000H\r\nBITS 0400H" + first + first + "CLOCK STOPPED\r\r\n");
}

TEST(LogError, AFullMessageBufferGoesWhole) {
    LogMachine lm;
    std::string text;
    for (int i = 0; i < 1500; ++i) text.push_back(static_cast<char>(i % 50 == 49 ? '\n' : 'A' + i % 26));
    lm.say(text);
    log_error();
    std::string stored = lm.file("A/ERROR.LOG");
    std::string expected;
    for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_GT(stored.size(), expected.size());
    EXPECT_EQ(stored.substr(stored.size() - expected.size()), expected);
    EXPECT_EQ(stored.find("\r\r\n") + 3, stored.size() - expected.size()) << "the message follows the date line";
}

class OnEachDrive : public ::testing::TestWithParam<char> {};

TEST_P(OnEachDrive, TheRecordLandsInThatDrivesFolderWithoutAPause) {
    const char drive = GetParam();
    LogMachine lm;
    lm.set_destination(std::string(1, drive) + ":ERROR.LOG");
    lm.set_clock(1990, 5, 14, 9, 0, 0);
    lm.say("PRINTER 1 (PORT 0378H): OUT OF PAPER\n");
    const uint64_t before = lm.m().now();
    log_error();
    EXPECT_LT(seconds(lm.m().now() - before), 0.05);
    EXPECT_EQ(lm.files(), std::vector<std::string>{std::string(1, drive) + "/ERROR.LOG"});
    EXPECT_EQ(lm.file(std::string(1, drive) + "/ERROR.LOG"),
              head(" 5/14/1990 time: 9:00:00") + "PRINTER 1 (PORT 0378H): OUT OF PAPER\r\n");
}

INSTANTIATE_TEST_SUITE_P(Drives, OnEachDrive, ::testing::Values('A', 'B', 'C', 'D'));

TEST(LogError, ToThePrinterEachRecordIsFollowedByThePause) {
    LogMachine lm;
    lm.set_destination("PRN");
    lm.set_clock(1990, 5, 14, 9, 0, 0);
    lm.say("ONE\n");
    uint64_t before = lm.m().now();
    log_error();
    const double first = seconds(lm.m().now() - before);
    lm.say("TWO\n");
    before = lm.m().now();
    log_error();
    const double second = seconds(lm.m().now() - before);
    // Ten counts of the pause, and the printer's own time for the characters.
    for (double t : {first, second}) {
        EXPECT_GE(t, 10 * seconds(kDelayLoopNs));
        EXPECT_LT(t, 10 * seconds(kDelayLoopNs) + 0.1);
    }
    const std::string printed = lm.file("printer.txt");
    EXPECT_TRUE(printed == head(" 5/14/1990 time: 9:00:00") + "ONE\r\n" + head(" 5/14/1990 time: 9:00:01") + "TWO\r\n")
        << printed;
    EXPECT_EQ(lm.files(), std::vector<std::string>{"printer.txt"}) << "no log on any drive";
    EXPECT_FALSE(lm.screen_shows("UNABLE"));
}

// Each way a record does not reach its log: the message at the cursor, no wait for a key, and
// nothing written anywhere else.
struct FailCase {
    const char* label;
    std::string drives = "ABCD";
    std::string destination;
    std::function<void(LogMachine&)> spoil;
    const char* message;
    std::vector<std::string> files;  // the machine's files afterwards
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }

class RecordLost : public ::testing::TestWithParam<FailCase> {};

TEST_P(RecordLost, TheOperatorIsToldAndTheCallerGoesOn) {
    const FailCase& c = GetParam();
    LogMachine lm(c.drives);
    lm.set_destination(c.destination);
    if (c.spoil) c.spoil(lm);
    lm.say("EXTENDED MEMORY ERROR AT 150100H\n");
    scr_goto(20, 5, 0);
    const uint64_t before = lm.m().now();
    log_error();
    EXPECT_EQ(lm.row(20).substr(5, std::string(c.message).size()), c.message);
    EXPECT_EQ(lm.typist.waits, 0) << "no wait for a key";
    EXPECT_LT(seconds(lm.m().now() - before), 5.0);
    EXPECT_EQ(lm.files(), c.files);
}

void offline(LogMachine& lm) { config::apply_fault(lm.m(), "printer-offline", "on"); }
void paper_out(LogMachine& lm) { config::apply_fault(lm.m(), "printer-paper-out", "on"); }
void busy_long(LogMachine& lm) { config::apply_fault(lm.m(), "printer-busy-us", "30000000"); }
void no_port(LogMachine& lm) { lm.m().mem.poke16(pc::bda::at(pc::bda::kLpt1), 0); }
void read_only_log(LogMachine& lm) {
    lm.write("A/ERROR.LOG", "OLD");
    testing::fs::permissions(lm.root / "A/ERROR.LOG", testing::fs::perms::owner_read);
}
void folder_gone(LogMachine& lm) { testing::fs::remove_all(lm.root / "C"); }

INSTANTIATE_TEST_SUITE_P(
    Faults, RecordLost,
    ::testing::Values(FailCase{"UnmappedDrive", "A", "B:ERROR.LOG", {}, kOpenFailed, {}},
                      FailCase{"ReadOnlyLog", "A", "A:ERROR.LOG", read_only_log, kOpenFailed, {"A/ERROR.LOG"}},
                      FailCase{"DriveFolderGone", "AC", "C:ERROR.LOG", folder_gone, kOpenFailed, {}},
                      FailCase{"PrinterOffline", "A", "PRN", offline, kWriteFailed, {}},
                      FailCase{"PrinterOutOfPaper", "A", "PRN", paper_out, kWriteFailed, {}},
                      FailCase{"PrinterBusyForLong", "A", "PRN", busy_long, kWriteFailed, {"printer.txt"}},
                      FailCase{"NoPrinterPort", "A", "PRN", no_port, kWriteFailed, {}}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.label); });

TEST(LogError, AnUnwritablePrinterFileIsAFailedRecord) {
    LogMachine lm("A",
                  [](pc::Profile& p) { p.printer_output = p.printer_output.parent_path() / "gone" / "printer.txt"; });
    lm.set_destination("PRN");
    lm.say("ONE\n");
    log_error();
    EXPECT_TRUE(lm.screen_shows(kWriteFailed));
}

TEST(LogError, ADiskThatFillsUpIsAFailedRecord) {
    LogMachine lm("A");
    lm.write("A/ERROR.LOG", std::string(1000, 'x'));
    // The host refuses to let the file grow past 1010 bytes, as a full disk would.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1010;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    lm.say("TIMER ERROR\n");
    log_error();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(lm.screen_shows(kWriteFailed));
    EXPECT_FALSE(lm.screen_shows(kOpenFailed));
}

TEST(LogError, TheNextRecordTriesAgain) {
    LogMachine lm("A");
    lm.set_destination("PRN");
    offline(lm);
    lm.say("LOST\n");
    log_error();
    EXPECT_TRUE(lm.screen_shows(kWriteFailed));
    EXPECT_EQ(lm.file("printer.txt"), "");
    config::apply_fault(lm.m(), "printer-offline", "off");
    lm.say("KEPT\n");
    log_error();
    const std::string printed = lm.file("printer.txt");
    EXPECT_EQ(printed.substr(printed.size() - 6), "KEPT\r\n");
}

TEST(LogError, AReadOnlyDriveFolderFailsTheOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
    LogMachine lm("A");
    testing::fs::permissions(lm.root / "A", testing::fs::perms::owner_read | testing::fs::perms::owner_exec);
    lm.say("X\n");
    log_error();
    testing::fs::permissions(lm.root / "A", testing::fs::perms::owner_all);
    EXPECT_TRUE(lm.screen_shows(kOpenFailed));
    EXPECT_FALSE(lm.exists("A/ERROR.LOG"));
}

}  // namespace kmqt
