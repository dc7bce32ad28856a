// The devices' output in the machine folder: the printer's paper and a serial port's device,
// appended to, an output that cannot be written made the printer's error or the device's
// dropped lines, and a link in its place followed only when host paths are allowed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/config/device_output.h"
#include "platform/pc/machine.h"
#include "platform/pc/printer.h"
#include "support/temp_folder.h"

namespace kmqt::config {

namespace {

namespace fs = std::filesystem;
using pc::Printer;

class PrinterOutput : public ::testing::Test {
protected:
    kmqt::testing::TempFolder folder{"kmqt-lpt"};
    fs::path dir = folder.path();
    std::unique_ptr<pc::Machine> machine;

    // A machine whose printer writes to `out`, as the boot sequence connects it.
    void attach(const fs::path& out, bool host_paths = false) {
        pc::Profile p;
        p.printer_output = out;
        p.host_paths = host_paths;
        machine = std::make_unique<pc::Machine>(p);
        connect_printer(*machine, p);
    }
    pc::Machine& m() { return *machine; }
    uint8_t status() { return m().port_in(0x379); }
    void put(uint8_t c) {
        m().port_out(0x378, c);
        m().port_out(0x37A, 0x0D);
        m().port_out(0x37A, 0x0C);
        m().sleep(1'000'000);
    }
};

TEST_F(PrinterOutput, IsAppendedToTheFile) {
    folder.write("printer.txt", "old\n");
    attach(dir / "printer.txt");
    put('h');
    put('i');
    EXPECT_EQ(folder.read("printer.txt"), "old\nhi");
    EXPECT_TRUE(status() & Printer::kNoError);
}

TEST_F(PrinterOutput, NoneDiscardsWhatIsPrinted) {
    attach("");
    put('h');
    EXPECT_TRUE(status() & Printer::kNoError);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(PrinterOutput, AnUnwritableOutputMakesThePrinterReportAnError) {
    attach(dir / "missing" / "printer.txt");
    put('h');
    const uint8_t s = status();
    EXPECT_FALSE(s & Printer::kNoError);
    EXPECT_FALSE(s & Printer::kSelected);
}

// A link where the output file should be is not followed: a dangling one would otherwise make
// the printer create its target wherever it points. Only with host paths allowed is it used.
TEST_F(PrinterOutput, ALinkIsFollowedOnlyWhenHostPathsAreAllowed) {
    const fs::path outside = dir / "outside.txt", link = dir / "printer.txt";
    fs::create_symlink(outside, link);
    attach(link);
    put('x');
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(status() & Printer::kNoError);

    attach(link, true);
    put('y');
    EXPECT_EQ(folder.read("outside.txt"), "y");
}

// A serial port's device keeps what the port sends in its file; no file, no cable; a file that
// cannot be written makes the device drop its ready lines.
TEST_F(PrinterOutput, ASerialPortsDeviceKeepsWhatItIsSent) {
    folder.write("com1.txt", "old:");
    pc::Profile p;
    p.serial_output[0] = dir / "com1.txt";
    p.serial_output[1] = dir / "missing" / "com2.txt";
    machine = std::make_unique<pc::Machine>(p);
    connect_serial_ports(*machine, p);
    for (uint16_t base : {0x3F8, 0x2F8}) {
        m().port_out(static_cast<uint16_t>(base + 3), 0x80);  // 115200 baud, 8 bits
        m().port_out(base, 0x01);
        m().port_out(static_cast<uint16_t>(base + 1), 0x00);
        m().port_out(static_cast<uint16_t>(base + 3), 0x03);
        EXPECT_EQ(m().port_in(static_cast<uint16_t>(base + 6)) & 0xF0, 0xB0) << "always ready: DCD, DSR, CTS";
        for (char c : std::string("OK")) {
            m().port_out(base, static_cast<uint8_t>(c));
            m().sleep(100'000);
        }
    }
    EXPECT_EQ(folder.read("com1.txt"), "old:OK");
    EXPECT_EQ(m().port_in(0x3FE) & 0xF0, 0xB0);
    EXPECT_EQ(m().port_in(0x2FE) & 0xF0, 0x00) << "COM2's device could not keep a byte";
    p.serial_output = {};
    connect_serial_ports(*machine, p);
    EXPECT_EQ(m().port_in(0x3FE) & 0xF0, 0x00) << "no cable";
}

TEST_F(PrinterOutput, OneThatIsNoRegularFileReportsAnError) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const char* name : {"fifo", "."}) {
        attach(dir / name, true);
        put('z');
        EXPECT_FALSE(status() & Printer::kNoError) << name;
    }
}

}  // namespace

}  // namespace kmqt::config
