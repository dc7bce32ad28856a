// Each fault of the machine's catalogue, found by its bundled module in one call through the
// call gate, leaves a log record that names what failed, byte for byte the module's text in
// the runtime's text mode behind the date line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "errorlog/log_error.h"
#include "errorlog/log_path.h"
#include "support/module_bench.h"
#include "support/temp_folder.h"

namespace kmqt {

namespace {

namespace fs = std::filesystem;

// One fault and what its module must say about it. The fault and value strings go into the
// machine's profile as they stand; setup is null where the bench's own profile needs no change.
struct FaultCase {
    const char* label;
    const char* module;
    const char* fault;
    const char* value;
    void (*setup)(pc::Profile&);
    const char* names;  // what the record must name
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

// The extended memory case fails at 150100H, above the first megabyte, so its machine needs
// expansion memory.
void one_mb(pc::Profile& p) { p.expansion_kb = 1024; }
void fixed_disk(pc::Profile& p) { p.fixed_types = {2, 0}; }

// A stuck-bits value is an address, the bits that read as one and the bits that read as zero.
// 9A001:04:00 hits the odd byte, the high half of the word at 9A000H, so 0000H reads 0400H;
// 150101:00:01 clears the lowest bit of a high byte, so 5555H reads 5455H.
const FaultCase kCatalogue[] = {
    {"StuckBitsBaseMemory", "BASEMEM.KMD", "stuck-bits", "9A001:04:00", nullptr,
     "BASE MEMORY ERROR AT 9A000H: WROTE 0000H, READ 0400H (BITS 0400H)"},
    {"StuckBitsExtendedMemory", "EXTMEM.KMD", "stuck-bits", "150101:00:01", one_mb,
     "EXTENDED MEMORY ERROR AT 150100H: WROTE 5555H, READ 5455H (BITS 0100H)"},
    {"StuckBitsDisplayMemory", "VIDEOMEM.KMD", "stuck-bits", "B9000:10:00", nullptr,
     "COLOR GRAPHICS ADAPTER MEMORY ERROR AT B800:1000H: WROTE 0000H, READ 0010H (BITS 0010H)"},
    {"ClockStopped", "CMOSCLK.KMD", "clock-stopped", "on", nullptr,
     "CLOCK STOPPED: NO UPDATE CYCLE (REGISTER 0AH BIT 7) IN 2 SECONDS"},
    {"CmosBatteryDead", "CMOSCLK.KMD", "cmos-battery-dead", "on", nullptr,
     "CMOS BATTERY DEAD: REGISTER 0DH IS 00H, ITS BIT 7 (VALID RAM AND TIME) IS CLEAR"},
    {"FixedDiskFailure", "CMOSCLK.KMD", "fixed-disk-failure", "on", fixed_disk, "FIXED DISK FAILED TO INITIALIZE"},
    {"PrinterOffline", "PRINTER.KMD", "printer-offline", "on", nullptr,
     "PRINTER 1 (PORT 0378H): NOT SELECTED (OFF LINE)"},
    {"PrinterPaperOut", "PRINTER.KMD", "printer-paper-out", "on", nullptr, "PRINTER 1 (PORT 0378H): OUT OF PAPER"},
    {"PrinterBusy", "PRINTER.KMD", "printer-busy-us", "60000000", nullptr,
     "PRINTER 1 (PORT 0378H): WHILE PRINTING THE TEST LINE: TIME-OUT"},
};

std::string text_mode(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

}  // namespace

class FaultRecord : public ::testing::TestWithParam<FaultCase> {
protected:
    // Must stay above drive_a, whose initializer asks it for the path: members are built in the
    // order of declaration.
    testing::TempFolder folder{"kmqt-faultlog"};
    fs::path drive_a = folder.path();
};

TEST_P(FaultRecord, TheRecordNamesWhatFailed) {
    const FaultCase& c = GetParam();
    // A lambda can't capture a member by name, so it takes this copy.
    const fs::path a = drive_a;
    testing::ModuleBench bench(c.module, [&c, a](pc::Profile& p) {
        if (c.setup) c.setup(p);
        p.faults.emplace_back(c.fault, c.value);
        p.drives[0] = a;
    });
    ASSERT_GT(bench.identify(), 0);
    set_log_destination(kLogFileName);
    ASSERT_EQ(bench.run(mode_run), result_error);
    const std::string message = bench.message();
    // Checked before the record is written, so that a wrong message is blamed on the module and
    // not on the log writer.
    ASSERT_NE(message.find(c.names), std::string::npos) << message;
    log_error();

    std::ifstream in(drive_a / "ERROR.LOG", std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    ASSERT_TRUE(log.starts_with("\r\ndate: ")) << log;
    // The date line ends in CR CR LF, which the CR LF in front of it can't match, so the message
    // starts three characters after the first hit.
    const size_t body = log.find("\r\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(log.substr(body + 3), text_mode(message));
    EXPECT_NE(log.find(c.names), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, FaultRecord, ::testing::ValuesIn(kCatalogue),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.label); });

}  // namespace kmqt
