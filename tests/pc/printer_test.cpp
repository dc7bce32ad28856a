// LPT1 through its ports: strobing characters out, busy and acknowledge on the machine clock,
// the status lines of a printer off line or out of paper, and the output file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pc/machine.h"
#include "platform/pc/printer.h"
#include "support/temp_folder.h"

namespace kmqt::pc {

class Lpt : public ::testing::Test {
protected:
    std::unique_ptr<Machine> machine;
    Printer* lpt = nullptr;
    std::string printed;

    void SetUp() override { attach(""); }
    // A machine whose printer writes to `out` (empty: to `printed`).
    void attach(const std::filesystem::path& out) {
        Profile p;
        p.printer_output = out;
        machine = std::make_unique<Machine>(p);
        lpt = &machine->lpt1;
        if (out.empty()) lpt->set_sink([this](uint8_t c) { printed.push_back(static_cast<char>(c)); });
    }
    Machine& m() { return *machine; }
    uint8_t status() { return m().port_in(0x379); }
    void put(uint8_t c) {
        m().port_out(0x378, c);
        m().port_out(0x37A, 0x0D);
        m().port_out(0x37A, 0x0C);
    }
};

TEST_F(Lpt, StrobedCharacterIsPrintedThenBusyThenAcknowledged) {
    EXPECT_EQ(status() & 0xF8, Printer::kNotBusy | Printer::kAckHigh | Printer::kSelected | Printer::kNoError);
    lpt->set_busy_ns(1'000'000);
    put('A');
    EXPECT_EQ(printed, "A");
    EXPECT_FALSE(status() & Printer::kNotBusy);
    put('B');  // strobed while busy: the printer does not take it
    EXPECT_EQ(printed, "A");
    m().sleep(lpt->ready_at() - m().now());
    uint8_t s = status();
    EXPECT_TRUE(s & Printer::kNotBusy);
    EXPECT_FALSE(s & Printer::kAckHigh);
    m().sleep(Printer::kAckNs);
    EXPECT_TRUE(status() & Printer::kAckHigh);
    EXPECT_EQ(m().port_in(0x378), 'B');
}

TEST_F(Lpt, FailedPrinterShowsItsLinesAndTakesNothing) {
    struct Case {
        const char* what;
        bool offline, paper_out;
        uint8_t status;  // bits 7-3
    } cases[] = {
        {"off line", true, false, Printer::kAckHigh},
        {"out of paper", false, true, Printer::kAckHigh | Printer::kPaperOut | Printer::kSelected},
        {"both", true, true, Printer::kAckHigh | Printer::kPaperOut},
    };
    for (const Case& c : cases) {
        lpt->set_offline(c.offline);
        lpt->set_paper_out(c.paper_out);
        EXPECT_EQ(status() & 0xF8, c.status) << c.what;
        put('x');
        EXPECT_EQ(printed, "") << c.what;
        EXPECT_EQ(lpt->ready_at(), 0u) << c.what;
    }
    lpt->set_offline(false);
    lpt->set_paper_out(false);
    put('y');
    EXPECT_EQ(printed, "y");
}

TEST_F(Lpt, InitialiseEndsTheBusyTime) {
    lpt->set_busy_ns(1'000'000'000);
    put('A');
    m().port_out(0x37A, 0x08);  // init asserted: busy while it lasts
    EXPECT_FALSE(status() & Printer::kNotBusy);
    m().port_out(0x37A, 0x0C);
    EXPECT_TRUE(status() & Printer::kNotBusy);
    EXPECT_EQ(m().port_in(0x37A), 0xEC);
}

class LptFile : public Lpt {
protected:
    kmqt::testing::TempFolder folder{"kmqt-lpt"};
    std::filesystem::path dir = folder.path();
    static std::string read(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(LptFile, OutputIsAppendedToTheFile) {
    { std::ofstream(dir / "printer.txt") << "old\n"; }
    attach(dir / "printer.txt");
    put('h');
    m().sleep(1'000'000);
    put('i');
    EXPECT_EQ(read(dir / "printer.txt"), "old\nhi");
}

TEST_F(LptFile, UnwritableOutputMakesThePrinterReportAnError) {
    attach(dir / "missing" / "printer.txt");
    put('h');
    uint8_t s = status();
    EXPECT_FALSE(s & Printer::kNoError);
    EXPECT_FALSE(s & Printer::kSelected);
}

// A link where the output file should be is not followed: a dangling one would otherwise make
// the printer create its target wherever it points. Only with host paths allowed is it used.
TEST_F(LptFile, OutputLinkIsFollowedOnlyWhenHostPathsAreAllowed) {
    const std::filesystem::path outside = dir / "outside.txt", link = dir / "printer.txt";
    std::filesystem::create_symlink(outside, link);
    attach(link);
    put('x');
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(status() & Printer::kNoError);

    Profile p;
    p.printer_output = link;
    p.host_paths = true;
    machine = std::make_unique<Machine>(p);
    put('y');
    EXPECT_EQ(read(outside), "y");
}

TEST_F(LptFile, OutputThatIsNoRegularFileReportsAnError) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const char* name : {"fifo", "."}) {
        Profile p;
        p.printer_output = dir / name;
        p.host_paths = true;
        machine = std::make_unique<Machine>(p);
        put('z');
        EXPECT_FALSE(status() & Printer::kNoError) << name;
    }
}

}  // namespace kmqt::pc
