// The bundled test modules on a virtual PC: each identifies itself, passes on a healthy
// machine, finds the fault of its area with a text that says what and where, halts and
// interrogates as the operator asked, and leaves the memory it tests as it found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/module_bench.h"

namespace kmqt {

using testing::ModuleBench;

namespace {

// One named fault for the virtual machine, handed on as two strings to Profile::faults by
// with_faults. The meaning of the value depends on the name. For stuck-bits the rows show
// address:ones:zeros in hex: 9A001:04:00 holds bit 2 of the byte at 9A001h at one, so the word at
// 9A000h, written 0000h, reads 0400h.
struct Fault {
    const char* name;
    const char* value;
};

// One row of the table: a virtual PC and what one pass must report on it. The rows are filled by
// position, so a field added or moved here shifts the values of all rows. The bench applies setup
// first, then the faults, works out the CMOS defaults from the resulting profile, and lets cmos
// change those last, all before power-on.
struct Case {
    const char* label;
    const char* module;
    std::vector<Fault> faults;    // applied at power-on
    ModuleBench::Setup setup;     // other changes to the profile
    ModuleBench::CmosSetup cmos;  // changes to the CMOS memory the machine starts with
    uint16_t result;
    const char* text;  // a line the message holds ("" when none is asked for)
};

// Fixes the checksum after a change to the configuration bytes.
void checksum(pc::CmosBytes& c) {
    // The 30 registers add up to at most 30 * 255 = 7650, so the sum fits the 16 bits kept for it,
    // high byte first: a sum of 1234h puts 12h in 2Eh and 34h in 2Fh. Registers below 10h are
    // outside the sum, so the rows that change the clock need no call to this.
    unsigned sum = 0;
    for (int r = 0x10; r <= 0x2D; ++r) sum += c[r];
    c[0x2E] = static_cast<uint8_t>(sum >> 8);
    c[0x2F] = static_cast<uint8_t>(sum);
}

// Reads each half of the byte as a decimal digit: 59h gives 5 * 10 + 9 = 59. Digits are not
// checked, so 3Ah would give 40.
uint8_t from_bcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); }
// The reverse: 45 gives 4 << 4 | 5 = 45h. Good for 0 to 99 only, since from 100 on the tens no
// longer fit a decimal digit.
uint8_t to_bcd(unsigned v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }
// The clock in its other data modes, with the time registers written as the chip keeps them.
void twelve_hour(pc::CmosBytes& c) {
    // The hour is taken as 24-hour BCD and turned into 1 to 12 with bit 7 for the afternoon: 00h
    // becomes 12h, 12h becomes 92h and 13h becomes 81h. The remainder 0 has to be written as 12,
    // as a 12-hour clock has no hour 0.
    unsigned h = from_bcd(c[0x04]);
    c[0x04] = static_cast<uint8_t>(to_bcd(h % 12 ? h % 12 : 12) | (h >= 12 ? 0x80 : 0));
    // Register 0Bh with bit 1 clear means 12-hour, with bit 2 clear BCD. It has to change together
    // with the hour above, or the chip would take 81h for a 24-hour value.
    c[0x0B] = 0x00;
}
void binary_clock(pc::CmosBytes& c) {
    // Seconds, minutes, hours, weekday, day, month and year. Registers 01h, 03h and 05h between
    // them hold the alarm and are left alone.
    for (int r : {0x00, 0x02, 0x04, 0x06, 0x07, 0x08, 0x09}) c[r] = from_bcd(c[r]);
    // Bit 2 selects binary data and bit 1 keeps the 24-hour clock. Without the conversion above, a
    // BCD 25h would now be read as 37.
    c[0x0B] = 0x06;
}

// Extended memory from 100000h up to 200000h, small enough for EXTMEM to test whole in one pass.
void one_mb(pc::Profile& p) { p.expansion_kb = 1024; }
void fixed_disk(pc::Profile& p) { p.fixed_types = {2, 0}; }
// The colour adapter has to be switched off here explicitly: with just the monochrome one added,
// the machine would be the one both_adapters describes.
void mono(pc::Profile& p) {
    p.primary = pc::Display::Mono;
    p.color_adapter = false;
    p.mono_adapter = true;
}
void both_adapters(pc::Profile& p) { p.mono_adapter = true; }
void fast_cpu(pc::Profile& p) { p.cpu_hz = 20'000'000; }
void slow_cpu(pc::Profile& p) { p.cpu_hz = 6'000'000; }
// 512 KB ends at 80000h, the address the row that uses this looks for in the module's report.
void base_512(pc::Profile& p) { p.base_kb = 512; }
// 15360 KB from 1 MB up reaches FFFFFFh, the end of the 16 MB a 286 can address. It is large
// enough for EXTMEM to split into four sets, 3840 KB to a pass.
void fifteen_mb(pc::Profile& p) { p.expansion_kb = 15360; }
// The module numbers the ports it finds, not the connectors: here the port at 02F8h is reported as
// SERIAL PORT 1, while a fault for it is still named com2.
void com2_only(pc::Profile& p) { p.serial_ports = {false, true}; }
void no_serial(pc::Profile& p) { p.serial_ports = {false, false}; }
// The slow end for the modules that wait for a chip: few instructions fit into a wait, so a bound
// that counts on a quick processor would show here.
void one_cpu_mhz(pc::Profile& p) { p.cpu_hz = 1'000'000; }

// Joins the row's own setup and its faults into the single Setup the bench takes. The row is
// captured by value, so the function stays usable whatever becomes of the reference. The setup is
// tested before the call because many rows leave it empty, and calling an empty std::function
// throws.
ModuleBench::Setup with_faults(const Case& c) {
    return [c](pc::Profile& p) {
        if (c.setup) c.setup(p);
        for (const Fault& f : c.faults) p.faults.emplace_back(f.name, f.value);
    };
}

// Built once, on the first call, and returned by reference. To add a check, add a row: the label
// becomes the test's name, the result is compared exactly, and the text may be any part of the
// message. A row that expects result_ok also demands a message without the word ERROR, so the text
// of a healthy row must not contain it.
const std::vector<Case>& cases() {
    // clang-format off
    static const std::vector<Case> table = {
        // A healthy machine: every module passes.
        {"CpuHealthy", "CPUTEST.KMD", {}, {}, {}, result_ok, ""},
        {"BaseMemoryHealthy", "BASEMEM.KMD", {}, {}, {}, result_ok, ""},
        {"BaseMemory512Healthy", "BASEMEM.KMD", {}, base_512, {}, result_ok, "H UP TO 80000H\r\n"},
        {"ExtendedMemoryHealthy", "EXTMEM.KMD", {}, one_mb, {}, result_ok, ""},
        {"NoExtendedMemoryHealthy", "EXTMEM.KMD", {}, {}, {}, result_ok, ""},
        {"TimerHealthy", "TIMER.KMD", {}, {}, {}, result_ok, ""},
        {"TimerOnAFasterProcessor", "TIMER.KMD", {}, fast_cpu, {}, result_ok, ""},
        {"TimerOnASlowerProcessor", "TIMER.KMD", {}, slow_cpu, {}, result_ok, ""},
        {"FifteenMegabytesOnASlowerProcessor", "EXTMEM.KMD", {},
         [](pc::Profile& p) {
             // A row has one setup field, so two changes are combined in a lambda. They set
             // different fields of the profile and their order does not matter.
             fifteen_mb(p);
             slow_cpu(p);
         },
         {}, result_ok, ""},
        {"CmosClockTwelveHour", "CMOSCLK.KMD", {}, {}, twelve_hour, result_ok, ""},
        {"CmosClockBinary", "CMOSCLK.KMD", {}, {}, binary_clock, result_ok, ""},
        {"CmosClockOnAFasterProcessor", "CMOSCLK.KMD", {}, fast_cpu, {}, result_ok, ""},
        {"FifteenMegabytesHealthy", "EXTMEM.KMD", {}, fifteen_mb, {}, result_ok,
         "EXTENDED MEMORY: 3840 KB TESTED OF 15360 KB ABOVE 1 MB, ONE 4 KB BLOCK IN 4 (SET 1 OF 4; "},
        {"CmosClockHealthy", "CMOSCLK.KMD", {}, {}, {}, result_ok, ""},
        {"VideoColorHealthy", "VIDEOMEM.KMD", {}, {}, {}, result_ok, ""},
        {"VideoMonoHealthy", "VIDEOMEM.KMD", {}, mono, {}, result_ok, ""},
        {"VideoBothHealthy", "VIDEOMEM.KMD", {}, both_adapters, {}, result_ok, ""},
        {"KeyboardControllerHealthy", "KBDCTL.KMD", {}, {}, {}, result_ok, ""},
        {"PrinterHealthy", "PRINTER.KMD", {}, {}, {}, result_ok, ""},
        {"SerialHealthy", "SERIAL.KMD", {}, {}, {}, result_ok, ""},
        {"SerialCom2Alone", "SERIAL.KMD", {}, com2_only, {}, result_ok, ""},
        {"SerialWithoutPorts", "SERIAL.KMD", {}, no_serial, {}, result_ok, ""},
        {"SerialOnAFasterProcessor", "SERIAL.KMD", {}, fast_cpu, {}, result_ok, ""},
        {"SerialOnA1MhzProcessor", "SERIAL.KMD", {}, one_cpu_mhz, {}, result_ok, ""},
        {"InterruptControllersHealthy", "INTCTL.KMD", {}, {}, {}, result_ok, ""},
        {"InterruptControllersWithoutSerialPorts", "INTCTL.KMD", {}, no_serial, {}, result_ok, ""},
        {"InterruptControllersOnA1MhzProcessor", "INTCTL.KMD", {}, one_cpu_mhz, {}, result_ok, ""},
        {"InterruptControllersOnAFasterProcessor", "INTCTL.KMD", {}, fast_cpu, {}, result_ok, ""},
        {"SystemBoardHealthy", "SYSBOARD.KMD", {}, {}, {}, result_ok, ""},
        {"SystemBoardOnAFasterProcessor", "SYSBOARD.KMD", {}, fast_cpu, {}, result_ok, ""},
        {"SystemBoardOnA1MhzProcessor", "SYSBOARD.KMD", {}, one_cpu_mhz, {}, result_ok, ""},
        {"SystemBoard512", "SYSBOARD.KMD", {}, base_512, {}, result_ok, ""},
        // Faults of another area leave a module alone.
        {"TimerWithRefreshStopped", "TIMER.KMD", {{"refresh-stopped", "on"}}, {}, {}, result_ok, ""},
        {"BaseMemoryLeavesParityToTheSystemBoard", "BASEMEM.KMD", {{"parity-error", "7A123"}}, {}, {}, result_ok, ""},
        {"SystemBoardWithADeadSerialIrq", "SYSBOARD.KMD", {{"irq-dead", "4"}}, {}, {}, result_ok, ""},

        // Each module finds the faults of its area.
        {"BaseMemoryStuckOne", "BASEMEM.KMD", {{"stuck-bits", "9A001:04:00"}}, {}, {}, result_error,
         "BASE MEMORY ERROR AT 9A000H: WROTE 0000H, READ 0400H (BITS 0400H)"},
        {"BaseMemoryStuckZero", "BASEMEM.KMD", {{"stuck-bits", "9FFFE:00:80"}}, {}, {}, result_error,
         "BASE MEMORY ERROR AT 9FFFEH: WROTE FFFFH, READ FF7FH (BITS 0080H)"},
        {"BaseMemoryFailuresBeyondTheListAreCounted", "BASEMEM.KMD",
         {{"stuck-bits", "90000:01:00,90100:01:00,90200:01:00,90300:01:00,90400:01:00"}}, {}, {}, result_error,
         " MORE FAILED READS NOT LISTED"},
        {"FifteenMegabytesStuckBitInTheFirstSet", "EXTMEM.KMD", {{"stuck-bits", "500100:00:10"}}, fifteen_mb, {},
         result_error, "EXTENDED MEMORY ERROR AT 500100H: WROTE 5555H, READ 5545H (BITS 0010H)"},
        {"ExtendedMemoryStuckZero", "EXTMEM.KMD", {{"stuck-bits", "150101:00:01"}}, one_mb, {}, result_error,
         "EXTENDED MEMORY ERROR AT 150100H: WROTE 5555H, READ 5455H (BITS 0100H)"},
        {"ExtendedMemoryStuckOneAtTheTop", "EXTMEM.KMD", {{"stuck-bits", "1FFFFE:02:00"}}, one_mb, {}, result_error,
         "EXTENDED MEMORY ERROR AT 1FFFFEH: WROTE 5555H, READ 5557H (BITS 0002H)"},
        {"ExtendedMemorySizeAgainstCmos", "EXTMEM.KMD", {}, one_mb,
         [](pc::CmosBytes& c) {
             // The size in KB is kept low byte first: 18h:17h = 0800h = 2048.
             c[0x17] = 0x00;  // 2048 KB configured, 1024 KB fitted
             c[0x18] = 0x08;
             // Has to come after both writes, as 17h and 18h are part of the sum. Otherwise the
             // machine would start with a bad checksum as well, a second fault beside the size
             // this row is about.
             checksum(c);
         },
         result_error, "EXTENDED MEMORY SIZE: BIOS (INT 15H AH=88H) REPORTS 1024 KB, CMOS CONFIGURATION (17H/18H) SAYS 2048 KB"},
        {"CmosClockStopped", "CMOSCLK.KMD", {{"clock-stopped", "on"}}, {}, {}, result_error,
         "CLOCK STOPPED: NO UPDATE CYCLE (REGISTER 0AH BIT 7) IN 2 SECONDS"},
        {"CmosBatteryDead", "CMOSCLK.KMD", {{"cmos-battery-dead", "on"}}, {}, {}, result_error,
         "CMOS BATTERY DEAD: REGISTER 0DH IS 00H, ITS BIT 7 (VALID RAM AND TIME) IS CLEAR"},
        {"CmosFixedDiskFailure", "CMOSCLK.KMD", {{"fixed-disk-failure", "on"}}, fixed_disk, {}, result_error,
         "FIXED DISK FAILED TO INITIALIZE"},
        {"CmosChecksum", "CMOSCLK.KMD", {}, {}, [](pc::CmosBytes& c) { c[0x2F] ^= 0x01; }, result_error,
         "CMOS CHECKSUM ERROR: REGISTERS 10H-2DH ADD UP TO "},
        {"CmosInvalidDate", "CMOSCLK.KMD", {}, {}, [](pc::CmosBytes& c) { c[0x07] = 0x3A; }, result_error,
         "CLOCK REGISTER 07H (DAY OF THE MONTH) HOLDS AN INVALID VALUE 3AH"},
        {"CmosDayNotInItsMonth", "CMOSCLK.KMD", {}, {},
         [](pc::CmosBytes& c) {
             // Each register is valid alone, 31 as a day and 2 as a month, so this is found only
             // by checking the day against its month. The row before covers a value that is not
             // even BCD.
             c[0x07] = 0x31;  // 31 February
             c[0x08] = 0x02;
         },
         result_error, "CLOCK DATE INVALID: DAY 31 DOES NOT EXIST IN MONTH 2"},
        {"TimerWithAStoppedClock", "TIMER.KMD", {{"clock-stopped", "on"}}, {}, {}, result_ok, ""},
        {"VideoColorStuckBit", "VIDEOMEM.KMD", {{"stuck-bits", "B9000:10:00"}}, {}, {}, result_error,
         "COLOR GRAPHICS ADAPTER MEMORY ERROR AT B800:1000H: WROTE 0000H, READ 0010H (BITS 0010H)"},
        {"VideoMonoStuckBit", "VIDEOMEM.KMD", {{"stuck-bits", "B0F81:00:20"}}, mono, {}, result_error,
         "MONOCHROME ADAPTER MEMORY ERROR AT B000:0F80H: WROTE FFFFH, READ DFFFH (BITS 2000H)"},
        {"PrinterOffline", "PRINTER.KMD", {{"printer-offline", "on"}}, {}, {}, result_error,
         "PRINTER 1 (PORT 0378H): NOT SELECTED (OFF LINE)"},
        {"PrinterPaperOut", "PRINTER.KMD", {{"printer-paper-out", "on"}}, {}, {}, result_error,
         "PRINTER 1 (PORT 0378H): OUT OF PAPER"},
        {"PrinterBusy", "PRINTER.KMD", {{"printer-busy-us", "60000000"}}, {}, {}, result_error,
         "PRINTER 1 (PORT 0378H): WHILE PRINTING THE TEST LINE: TIME-OUT"},
        {"SerialLoopbackLosesCts", "SERIAL.KMD", {{"serial-line-lost", "com1:cts"}}, {}, {}, result_error,
         "SERIAL PORT 1 (PORT 03F8H): INTERNAL LOOPBACK: RTS DOES NOT COME BACK AS CTS ALONE (MODEM STATUS 00H)"},
        {"SerialLoopbackLosesDsr", "SERIAL.KMD", {{"serial-line-lost", "com2:dsr"}}, {}, {}, result_error,
         "SERIAL PORT 2 (PORT 02F8H): INTERNAL LOOPBACK: DTR DOES NOT COME BACK AS DSR ALONE (MODEM STATUS 00H)"},
        {"SerialLoopbackLosesRi", "SERIAL.KMD", {{"serial-line-lost", "com1:ri"}}, {}, {}, result_error,
         "SERIAL PORT 1 (PORT 03F8H): INTERNAL LOOPBACK: OUT1 DOES NOT COME BACK AS RI ALONE (MODEM STATUS 00H)"},
        {"SerialLoopbackLosesDcd", "SERIAL.KMD", {{"serial-line-lost", "com1:dcd"}}, {}, {}, result_error,
         "SERIAL PORT 1 (PORT 03F8H): INTERNAL LOOPBACK: OUT2 DOES NOT COME BACK AS DCD ALONE (MODEM STATUS 00H)"},
        {"SerialLoopbackLosesData", "SERIAL.KMD", {{"serial-line-lost", "com2:data"}}, {}, {}, result_error,
         "SERIAL PORT 2 (PORT 02F8H): INTERNAL LOOPBACK AT 115200 BAUD: SENT 55H, NOTHING CAME BACK"},
        {"SerialLoopbackCorruptsABit", "SERIAL.KMD", {{"serial-data-bits", "com1:04"}}, {}, {}, result_error,
         "SERIAL PORT 1 (PORT 03F8H): INTERNAL LOOPBACK AT 1200 BAUD: SENT 5AH, RECEIVED 5EH (BITS 04H)"},
        {"SerialLoopbackCorruptsOnlyCom2", "SERIAL.KMD", {{"serial-data-bits", "com2:80"}}, com2_only, {}, result_error,
         "SERIAL PORT 1 (PORT 02F8H): INTERNAL LOOPBACK AT 9600 BAUD: SENT A5H, RECEIVED 25H (BITS 80H)"},
        {"SerialIrqDead", "SERIAL.KMD", {{"irq-dead", "4"}}, {}, {}, result_error,
         "SERIAL PORT 1 (PORT 03F8H): NO INTERRUPT ON IRQ 4 FROM THE EMPTY TRANSMITTER (OUT2 ON)"},
        {"SerialIrqMaskedForGood", "SERIAL.KMD", {{"irq-mask-stuck", "3:1"}}, {}, {}, result_error,
         "SERIAL PORT 2 (PORT 02F8H): NO INTERRUPT ON IRQ 3 FROM THE EMPTY TRANSMITTER (OUT2 ON)"},
        {"InterruptControllersTimerLineDead", "INTCTL.KMD", {{"irq-dead", "0"}}, {}, {}, result_error,
         "IRQ 0 (TIMER): NEVER CAME: INTERRUPT CONTROLLER 1 REQUEST REGISTER 00H SHOWS NO REQUEST: A DEAD LINE OR A "
         "SILENT DEVICE"},
        {"InterruptControllersKeyboardLineDead", "INTCTL.KMD", {{"irq-dead", "1"}}, {}, {}, result_error,
         "IRQ 1 (KEYBOARD): NEVER CAME: INTERRUPT CONTROLLER 1 REQUEST REGISTER 00H SHOWS NO REQUEST"},
        {"InterruptControllersCascadeDead", "INTCTL.KMD", {{"irq-dead", "2"}}, {}, {}, result_error,
         "IRQ 8 (REAL-TIME CLOCK): NEVER CAME: INTERRUPT CONTROLLER 2 REQUEST REGISTER 01H SHOWS IT REQUESTED, BUT "
         "THE CASCADE (IRQ 2) DOES NOT CARRY IT TO CONTROLLER 1"},
        {"InterruptControllersCom2LineDead", "INTCTL.KMD", {{"irq-dead", "3"}}, {}, {}, result_error,
         "IRQ 3 (SERIAL PORT 02F8H): NEVER CAME: INTERRUPT CONTROLLER 1 REQUEST REGISTER 00H SHOWS NO REQUEST"},
        {"InterruptControllersCom1LineDead", "INTCTL.KMD", {{"irq-dead", "4"}}, {}, {}, result_error,
         "IRQ 4 (SERIAL PORT 03F8H): NEVER CAME: INTERRUPT CONTROLLER 1 REQUEST REGISTER 00H SHOWS NO REQUEST"},
        {"InterruptControllersClockLineDead", "INTCTL.KMD", {{"irq-dead", "8"}}, {}, {}, result_error,
         "IRQ 8 (REAL-TIME CLOCK): NEVER CAME: INTERRUPT CONTROLLER 2 REQUEST REGISTER 00H SHOWS NO REQUEST"},
        {"InterruptControllersMaskBitStuckOne", "INTCTL.KMD", {{"irq-mask-stuck", "3:1"}}, {}, {}, result_error,
         "INTERRUPT CONTROLLER 1 MASK (PORT 21H): WROTE 00H, READ 08H"},
        {"InterruptControllersMaskStuckHoldsOffItsLine", "INTCTL.KMD", {{"irq-mask-stuck", "3:1"}}, {}, {},
         result_error, "IRQ 3 (SERIAL PORT 02F8H): NEVER CAME: INTERRUPT CONTROLLER 1 REQUEST REGISTER 08H SHOWS IT "
                       "REQUESTED BUT NOT SERVED"},
        {"InterruptControllersSlaveMaskBitStuckZero", "INTCTL.KMD", {{"irq-mask-stuck", "11:0"}}, {}, {},
         result_error, "INTERRUPT CONTROLLER 2 MASK (PORT A1H): WROTE FFH, READ F7H"},
        {"InterruptControllersCascadeMaskedForGood", "INTCTL.KMD", {{"irq-mask-stuck", "2:1"}}, {}, {},
         result_error, "IRQ 8 (REAL-TIME CLOCK): NEVER CAME: INTERRUPT CONTROLLER 2 REQUEST REGISTER 01H SHOWS IT "
                       "REQUESTED BUT NOT SERVED"},
        {"SystemBoardRefreshStopped", "SYSBOARD.KMD", {{"refresh-stopped", "on"}}, {}, {}, result_error,
         "MEMORY REFRESH: PORT 61H BIT 4 DOES NOT TOGGLE: NO REFRESH REQUESTS FROM TIMER 1"},
        {"SystemBoardSpeakerGateStuckLow", "SYSBOARD.KMD", {{"speaker-gate-stuck", "low"}}, {}, {}, result_error,
         "TIMER 2 GATE (PORT 61H BIT 0): WITH THE GATE ON TIMER 2 DOES NOT COUNT: ITS OUTPUT (PORT 61H BIT 5) NEVER "
         "ROSE"},
        {"SystemBoardSpeakerGateStuckHigh", "SYSBOARD.KMD", {{"speaker-gate-stuck", "high"}}, {}, {}, result_error,
         "TIMER 2 GATE (PORT 61H BIT 0): WITH THE GATE OFF TIMER 2 STILL COUNTS ("},
        {"SystemBoardParityError", "SYSBOARD.KMD", {{"parity-error", "7A123"}}, {}, {}, result_error,
         "PARITY ERROR AT 7A123H: PORT 61H BIT 7 (SYSTEM BOARD MEMORY PARITY CHECK) LATCHED ON READING IT"},
        {"SystemBoardChannelCheck", "SYSBOARD.KMD", {{"parity-error", "9F000"}}, {}, {}, result_error,
         "PARITY ERROR AT 9F000H: PORT 61H BIT 6 (I/O CHANNEL CHECK) LATCHED ON READING IT"},
        {"SystemBoardParityErrorsBeyondTheListAreCounted", "SYSBOARD.KMD",
         {{"parity-error", "10,7A000,7A001,7A002,7A003,9F000"}}, {}, {}, result_error,
         "PARITY ERRORS: 2 MORE BYTES NOT LISTED"},
        {"ExtendedMemoryParityError", "EXTMEM.KMD", {{"parity-error", "150000"}}, one_mb, {}, result_error,
         "EXTENDED MEMORY: BLOCK MOVE (INT 15H AH=87H) FAILED, STATUS 01H: MEMORY PARITY ERROR"},
    };
    // clang-format on
    return table;
}

// Found by GoogleTest through the namespace of Case, so it must stay in the same one. Without it a
// failing row would be printed as raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// Holds no state: each test body builds its own ModuleBench, so no row sees memory, faults or
// typed keys of another.
class ModuleCase : public ::testing::TestWithParam<Case> {};

}  // namespace

// Runs one row from power-on to report: the bench is built from the row, the module identifies
// itself, then makes one pass, and its result and message are compared with the row.
TEST_P(ModuleCase, OnePassFindsWhatTheMachineHas) {
    const Case& c = GetParam();
    ModuleBench bench(c.module, with_faults(c), c.cmos);
    // A number of 0 means that the module refused to identify itself. The pass is then not run, as
    // its result would say nothing about the fault.
    ASSERT_GT(bench.identify(), 0);
    uint16_t result = bench.run(mode_run);
    // Checked apart from the result: a module the call gate had to stop is a failure even in a row
    // that expects an error, and the string says why and at which address.
    EXPECT_EQ(bench.stopped, "");
    std::string text = bench.message();
    EXPECT_EQ(result, c.result) << text;
    // An empty text marks a row that asks for no particular line.
    if (*c.text) {
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    // Catches a module that writes an error into its message and still returns result_ok.
    if (c.result == result_ok) {
        EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    }
    // Every line the log gets ends with CR LF.
    if (!text.empty()) {
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << text;
    }
}

// The label is the last part of the test's name, as in
// Modules/ModuleCase.OnePassFindsWhatTheMachineHas/TimerHealthy, so one row can be picked with a
// filter. GoogleTest accepts just letters, digits and underscores there, and each label must be
// unique.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleCase, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.label; });

// Works from two sides: the list below is first compared with the folder the modules are built
// into, then each module in it is loaded and asked for its number and description.
TEST(Modules, EachIdentifiesWithItsOwnNumberAndAnUpperCaseDescriptionTheListShowsWhole) {
    // The numbers are the modules' own and need not follow each other: after 8 comes 12.
    const std::vector<std::pair<std::string, int>> expected = {
        {"CPUTEST.KMD", 1}, {"BASEMEM.KMD", 2},  {"EXTMEM.KMD", 3},    {"TIMER.KMD", 4},
        {"CMOSCLK.KMD", 5}, {"VIDEOMEM.KMD", 6}, {"KBDCTL.KMD", 7},    {"PRINTER.KMD", 8},
        {"SERIAL.KMD", 12}, {"INTCTL.KMD", 13},  {"SYSBOARD.KMD", 14},
    };
    std::set<std::string> files;
    // Other files in the folder are passed over. The extension is compared with its case, so a
    // module named .kmd would not be counted.
    for (const auto& e : std::filesystem::directory_iterator(testing::kModuleDir))
        if (e.path().extension() == ".KMD") files.insert(e.path().filename().string());
    std::set<std::string> listed;
    for (const auto& [file, number] : expected) listed.insert(file);
    // Sets, so the order in which the folder is read does not matter, and a difference in either
    // direction fails.
    EXPECT_EQ(files, listed) << "a bundled module without its row here, or a row without its module";

    for (const auto& [file, number] : expected) {
        ModuleBench bench(file);
        // The bench clears the number in the record before the call, so a module that writes
        // nothing yields 0 and not a number left from before.
        EXPECT_EQ(bench.identify(), number) << file;
        std::string desc = bench.description();
        EXPECT_FALSE(desc.empty()) << file;
        // The bench reads up to 62 characters, so a description that is too long shows up as such
        // and is not cut to fit.
        EXPECT_LE(desc.size(), 48u) << file << ": the equipment list shows 48 characters";
        // Only the letters a to z are refused; digits, blanks and punctuation may appear.
        for (char ch : desc) EXPECT_FALSE(ch >= 'a' && ch <= 'z') << file << ": " << desc;
        EXPECT_EQ(bench.stopped, "") << file;
    }
}

// Parts that fail in ways no named fault injects: a chip that no longer answers its ports, an
// interrupt masked, display memory gone.
TEST(Modules, FindPartsThatDoNotAnswer) {
    // A part to take away and the line the module must then report. The cut is a plain function
    // pointer, so its lambda cannot capture anything. Ports attached to nullptr read as FFh, which
    // is why the expected texts show FFH or FFFFH, while unmapped display memory reads as 0000h.
    // TIMER has two rows with the same cut because one masked interrupt must produce both lines.
    struct Surgery {
        const char* module;
        void (*cut)(pc::Machine&);
        const char* text;
    } cases[] = {
        {"KBDCTL.KMD", [](pc::Machine& m) { m.ports.attach(0x60, 0x64, nullptr); },
         "KEYBOARD CONTROLLER DOES NOT TAKE COMMANDS: STATUS PORT 64H STAYS FFH"},
        {"TIMER.KMD", [](pc::Machine& m) { m.ports.attach(0x40, 0x43, nullptr); },
         "TIMER CHANNEL 0 IS NOT COUNTING: ITS COUNT STAYS AT FFFFH"},
        {"TIMER.KMD", [](pc::Machine& m) { m.port_out(0x21, m.port_in(0x21) | 0x01); },
         "TIMER TICK COUNT (0040:006CH) DOES NOT ADVANCE: NO INT 08H IN 4 TIMER PERIODS"},
        {"TIMER.KMD", [](pc::Machine& m) { m.port_out(0x21, m.port_in(0x21) | 0x01); },
         "TIMER INTERRUPT IRQ0 IS MASKED: PORT 21H IS "},
        {"CMOSCLK.KMD", [](pc::Machine& m) { m.ports.attach(0x70, 0x71, nullptr); },
         "CLOCK TIME BASE WRONG: REGISTER 0AH IS FFH, ITS BITS 6-4 SHOULD BE 010 (32.768 KHZ)"},
        {"VIDEOMEM.KMD", [](pc::Machine& m) { m.mem.unmap(0xB8000, 0xBC000); },
         "COLOR GRAPHICS ADAPTER: DISPLAY MEMORY AT B800:0000H DOES NOT ANSWER: WROTE AA55H, READ 0000H"},
        {"PRINTER.KMD", [](pc::Machine& m) { m.ports.attach(0x378, 0x37A, nullptr); },
         "PRINTER 1 (PORT 0378H): DATA LATCH AT PORT 0378H: WROTE 55H, READ FFH"},
        {"SERIAL.KMD", [](pc::Machine& m) { m.ports.attach(0x2F8, 0x2FF, nullptr); },
         "SERIAL PORT 2 (PORT 02F8H): SCRATCH REGISTER: WROTE 55H, READ FFH"},
        {"INTCTL.KMD", [](pc::Machine& m) { m.ports.attach(0xA0, 0xA1, nullptr); },
         "INTERRUPT CONTROLLER 2 MASK (PORT A1H): WROTE 00H, READ FFH"},
        {"SYSBOARD.KMD", [](pc::Machine& m) { m.ports.attach(0x61, 0x61, nullptr); },
         "SYSTEM CONTROL PORT 61H: WROTE 00H, BITS 3-0 READ 0FH"},
    };
    for (const Surgery& c : cases) {
        ModuleBench bench(c.module);
        // Cut after the bench is built, so start-up and the loader have run on a whole machine and
        // the module alone meets the missing part.
        c.cut(bench.m());
        EXPECT_EQ(bench.run(mode_run), result_error) << c.module;
        EXPECT_EQ(bench.stopped, "") << c.module;
        EXPECT_NE(bench.message().find(c.text), std::string::npos) << c.module << ": " << bench.message();
    }
}

// The serial ports' registers are put back, and nothing the test sends reaches the device.
TEST(Modules, SerialPortsArePutBackAndSendNothingOut) {
    // Gives COM1 settings unlike those a test would choose, runs the module, and compares the
    // registers. A sink on the port collects whatever leaves it meanwhile.
    ModuleBench bench("SERIAL.KMD");
    std::string sent;
    bench.m().com1.set_sink([&sent](uint8_t c) {
        sent.push_back(static_cast<char>(c));
        return true;
    });
    pc::Machine& m = bench.m();
    // Pairs of register offset and value, and their order counts. 80h in register 3 opens the
    // divisor latch, so the next two writes set the divisor 0030h = 48, which is 2400 baud. 1Bh
    // then closes the latch and sets 8 bits with even parity. That is why register 1 appears
    // twice: first as the divisor's high byte, at the end as the interrupt enable register.
    const uint8_t setup[][2] = {{3, 0x80}, {0, 0x30}, {1, 0x00}, {3, 0x1B}, {7, 0x5C}, {4, 0x03}, {1, 0x00}};
    for (const auto& w : setup) m.port_out(static_cast<uint16_t>(0x3F8 + w[0]), w[1]);
    // Reads back what a program can set: interrupt enable, line control, modem control and scratch
    // register, then the divisor. Registers 0, 2, 5 and 6 are not read in the normal state, as
    // reading them can take a received byte or clear a pending status.
    auto registers = [&m] {
        std::vector<uint8_t> r;
        for (uint16_t reg : {1, 3, 4, 7}) r.push_back(m.port_in(static_cast<uint16_t>(0x3F8 + reg)));
        // The divisor shares offsets 0 and 1 with the data and interrupt enable registers, so bit
        // 7 of line control is set for the two reads and cleared afterwards. A module that left
        // that bit set would still be noticed, since line control was already recorded above.
        m.port_out(0x3FB, m.port_in(0x3FB) | 0x80);
        r.push_back(m.port_in(0x3F8));
        r.push_back(m.port_in(0x3F9));
        m.port_out(0x3FB, m.port_in(0x3FB) & 0x7F);
        return r;
    };
    const std::vector<uint8_t> before = registers();
    ASSERT_EQ(bench.run(mode_run), result_ok) << bench.message();
    EXPECT_EQ(registers(), before);
    // Lets machine time pass, so that a byte still on its way out of the transmitter reaches the
    // sink before the check.
    m.sleep(10'000'000);
    EXPECT_EQ(sent, "");
}

// The system board test leaves port 61h, timer 2's tone and the NMI as the BIOS leaves them,
// also after finding a parity error.
TEST(Modules, SystemBoardIsPutBack) {
    // Once on a healthy board and once with a parity error, because the path that reports an error
    // has to clean up as well.
    for (const char* parity : {"off", "7A000"}) {
        ModuleBench bench("SYSBOARD.KMD", [parity](pc::Profile& p) { p.faults.emplace_back("parity-error", parity); });
        pc::Machine& m = bench.m();
        // Gate and speaker data on, to read the tone timer 2 is programmed for. Both are switched
        // off again before the pass, so the module starts from a silent speaker.
        m.port_out(0x61, 0x03);
        const uint32_t tone = m.sysboard.speaker_hz();
        m.port_out(0x61, 0x00);
        EXPECT_EQ(tone, 896u) << "the BIOS's beep";
        // The result is not checked, as it differs between the two rounds; what the module leaves
        // behind is the point here.
        bench.run(mode_run);
        // CFh leaves out bit 4, the refresh toggle, and bit 5, timer 2's output, which change on
        // their own. The remaining bits must be 0, among them the parity latches in bits 7 and 6.
        EXPECT_EQ(m.port_in(0x61) & 0xCF, 0x00) << parity;
        EXPECT_FALSE(m.sysboard.nmi_masked()) << parity;
        // With the gate on again the same tone must sound, which shows that timer 2 got its count
        // back and not just that port 61h did.
        m.port_out(0x61, 0x03);
        EXPECT_EQ(m.sysboard.speaker_hz(), tone) << parity;
        m.port_out(0x61, 0x00);
    }
}

// A BIOS that keeps an extended data area at the top of base memory (its segment at
// 0040:000Eh) reports that much less in INT 12h than the CMOS configuration holds, as a
// healthy PC does: no error, and the data area is not tested. A smaller INT 12h that no such
// area explains is still an error.
TEST(Modules, BaseMemoryAllowsAnExtendedBiosDataArea) {
    ModuleBench bench("BASEMEM.KMD");
    // 0040:0013h is the size INT 12h reports. 639 KB end at 639 * 1024 = 9FC00h, and segment 9FC0h
    // begins at that same address, so the area accounts for exactly the 1 KB missing from 640.
    bench.m().mem.write16(0x413, 639);
    bench.m().mem.write16(0x40E, 0x9FC0);
    bench.m().mem.write8(0x9FC00, 1);  // its size in KB
    EXPECT_EQ(bench.run(mode_run), result_ok) << bench.message();
    EXPECT_NE(bench.message().find("H UP TO 9FC00H"), std::string::npos) << bench.message();
    // Segment 0 means there is no such area, so the missing 1 KB is now unexplained. The same
    // bench serves for all three runs, since run empties the message each time.
    bench.m().mem.write16(0x40E, 0);
    EXPECT_EQ(bench.run(mode_run), result_error);
    EXPECT_NE(bench.message().find("639"), std::string::npos) << bench.message();
    // 9F80h begins at 9F800h, which is 638 KB, while INT 12h still ends at 639 KB.
    bench.m().mem.write16(0x40E, 0x9F80);  // an area that does not begin where INT 12h ends
    EXPECT_EQ(bench.run(mode_run), result_error) << bench.message();
}

// The memory a module tests is put back as it was.
TEST(Modules, BaseMemoryAboveTheModuleIsPutBack) {
    ModuleBench bench("BASEMEM.KMD");
    // From the first byte after the module to the end of base memory at 640 KB.
    const uint32_t from = bench.image_end(), to = 0xA0000;
    // Marks the memory with a pattern, so that leaving it cleared or filled with a test value
    // would show. The odd step reaches both the low and the high bytes of words.
    for (uint32_t a = from; a < to; a += 97) bench.m().mem.write8(a, static_cast<uint8_t>(a * 7));
    std::vector<uint8_t> before = bench.memory(from, to);
    ASSERT_EQ(bench.run(mode_run), result_ok) << bench.message();
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would try to print two very long vectors on a
    // failure.
    EXPECT_TRUE(bench.memory(from, to) == before);
    EXPECT_NE(bench.message().find("BASE MEMORY: "), std::string::npos) << bench.message();
}

// With 1 MB the module tests all of it in one pass, so the whole range can be compared, and the
// message must confirm that none was left out.
TEST(Modules, ExtendedMemoryIsPutBack) {
    ModuleBench bench("EXTMEM.KMD", one_mb);
    for (uint32_t a = 0x100000; a < 0x200000; a += 89) bench.m().mem.write8(a, static_cast<uint8_t>(a * 13));
    std::vector<uint8_t> before = bench.memory(0x100000, 0x200000);
    std::vector<uint8_t> vectors = bench.memory(0, 0x400);
    ASSERT_EQ(bench.run(mode_run), result_ok) << bench.message();
    EXPECT_TRUE(bench.memory(0x100000, 0x200000) == before);
    EXPECT_TRUE(bench.memory(0, 0x400) == vectors);
    EXPECT_NE(bench.message().find("EXTENDED MEMORY: 1024 KB TESTED OF 1024 KB ABOVE 1 MB"), std::string::npos)
        << bench.message();
}

// A large extended memory is tested one set of blocks per pass: a bit stuck in the last block
// shows in the pass that takes its set, and the passes together cover every block.
TEST(Modules, LargeExtendedMemoryIsCoveredOverPasses) {
    // The stuck byte lies in the last 4 KB block. Counted from 1 MB it is block (FFF000h -
    // 100000h) / 1000h = 3839, and 3839 % 4 = 3 puts it in the fourth set.
    ModuleBench bench("EXTMEM.KMD", [](pc::Profile& p) {
        fifteen_mb(p);
        p.faults.emplace_back("stuck-bits", "FFF000:00:10");
    });
    // The fourth pass meets the fault. The fifth is back at set 1 and passes again, though the bit
    // is still stuck.
    const uint16_t expected[] = {result_ok, result_ok, result_ok, result_error, result_ok};
    // The passes must share one bench: the module carries on from the set it tested last, and a
    // newly loaded one would start again at set 1.
    for (int pass = 0; pass < 5; ++pass) {
        EXPECT_EQ(bench.run(mode_run_nohalt), expected[pass]) << pass << ": " << bench.message();
        std::string set = "(SET " + std::to_string(pass % 4 + 1) + " OF 4;";
        EXPECT_NE(bench.message().find(set), std::string::npos) << bench.message();
    }
    // Pass 5 took set 1, so these two take sets 2 and 3, and the next one is back at set 4. The
    // fault must be reported again on the second round.
    bench.run(mode_run_nohalt);
    bench.run(mode_run_nohalt);
    // Bit 4 held at zero turns the 55h written into 45h, hence 5545H.
    EXPECT_EQ(bench.run(mode_run_nohalt), result_error);
    EXPECT_NE(bench.message().find("EXTENDED MEMORY ERROR AT FFF000H: WROTE 5555H, READ 5545H (BITS 0010H)"),
              std::string::npos)
        << bench.message();
}

TEST(Modules, DisplayMemoryAndTheScreenArePutBack) {
    ModuleBench bench("VIDEOMEM.KMD");
    // The 16 KB of the colour adapter. A step of 3 marks character and attribute bytes alike, and
    // the part on the screen is included.
    for (uint32_t a = 0xB8000; a < 0xBC000; a += 3) bench.m().mem.write8(a, static_cast<uint8_t>(a));
    std::vector<uint8_t> before = bench.memory(0xB8000, 0xBC000);
    ASSERT_EQ(bench.run(mode_run), result_ok) << bench.message();
    EXPECT_TRUE(bench.memory(0xB8000, 0xBC000) == before);
}

// Halting on an error: the module shows the error, waits for a key and leaves the screen as
// it was; Esc stops the run.
TEST(Modules, HaltShowsTheErrorWaitsAndPutsTheScreenBack) {
    // Enter and N both let the run go on with the error as its result; Esc alone turns it into
    // result_stop.
    struct HaltCase {
        uint16_t key;
        uint16_t result;
    } halts[] = {{testing::kKeyEnter, result_error}, {testing::kKeyEsc, result_stop}, {testing::kKeyN, result_error}};
    for (const HaltCase& h : halts) {
        ModuleBench bench("BASEMEM.KMD", [](pc::Profile& p) { p.faults.emplace_back("stuck-bits", "9A001:04:00"); });
        // Taken before the pass, as the module draws its error over this screen and has to restore
        // it.
        std::string screen = bench.screen_text();
        bench.typist.type_keys({h.key});
        EXPECT_EQ(bench.run(mode_run_halt), h.result) << h.key;
        // Exactly one wait. The typist answers any further wait with Enter, so a second prompt
        // would not hang the test and shows up only in this count.
        EXPECT_EQ(bench.typist.waits, 1) << h.key;
        EXPECT_EQ(bench.screen_text(), screen) << h.key;
        // The error must also reach the message for the log, even when the operator stops the run
        // with Esc.
        EXPECT_NE(bench.message().find("BASE MEMORY ERROR AT 9A000H"), std::string::npos) << bench.message();
    }
}

// A module in the halting mode must not stop for a key when it has nothing to show. The typist
// would answer such a stop by itself, so the count of waits is what reveals it.
TEST(Modules, NoHaltWithoutAnError) {
    ModuleBench bench("CMOSCLK.KMD");
    EXPECT_EQ(bench.run(mode_run_halt), result_ok) << bench.message();
    EXPECT_EQ(bench.typist.waits, 0);
}

// The counterpart: there is an error, but the mode says not to halt, so it must be returned
// without a wait.
TEST(Modules, NoHaltInTheModeThatDoesNotHalt) {
    ModuleBench bench("CMOSCLK.KMD", [](pc::Profile& p) { p.faults.emplace_back("clock-stopped", "on"); });
    EXPECT_EQ(bench.run(mode_run_nohalt), result_error);
    EXPECT_EQ(bench.typist.waits, 0);
}

// The printer module asks whether a printer is attached and whether to print a test line.
TEST(Modules, PrinterInterrogationDecidesWhatIsTested) {
    // The answers to the module's questions and the results of the two calls that follow. The
    // first key answers whether a printer is attached, the second whether to print a test line.
    // After N to the first there is no second question, so that case has one key.
    struct AskCase {
        const char* label;
        std::vector<uint16_t> keys;
        uint16_t asked;   // the interrogation's result
        uint16_t result;  // then one pass without halting
    } asks[] = {
        {"no printer: only the adapter", {testing::kKeyN}, result_ok, result_ok},
        {"a printer, no test line", {testing::kKeyY, testing::kKeyN}, result_ok, result_error},
        {"the defaults", {testing::kKeyEnter, testing::kKeyEnter}, result_ok, result_error},
    };
    for (const AskCase& a : asks) {
        // The printer is off line in all three cases, so the pass itself tells what was tested:
        // result_ok means that the printer was left out, result_error that it was looked at.
        ModuleBench bench("PRINTER.KMD", [](pc::Profile& p) { p.faults.emplace_back("printer-offline", "on"); });
        std::string screen = bench.screen_text();
        bench.typist.type_keys(a.keys);
        EXPECT_EQ(bench.run(mode_interrogate), a.asked) << a.label;
        EXPECT_EQ(bench.screen_text(), screen) << a.label;
        // Run on the same bench as the questions, since the module keeps the answers from one call
        // to the next.
        EXPECT_EQ(bench.run(mode_run_nohalt), a.result) << a.label << ": " << bench.message();
    }
    // Esc at the first question ends the interrogation with result_stop, whatever the state of the
    // printer.
    ModuleBench bench("PRINTER.KMD");
    bench.typist.type_keys({testing::kKeyEsc});
    EXPECT_EQ(bench.run(mode_interrogate), result_stop);
}

// With no printer adapter in the equipment list there is nothing to test, unless the operator
// said a printer is attached.
TEST(Modules, PrinterWithoutAnAdapter) {
    ModuleBench bench("PRINTER.KMD");
    // Bits 15 and 14 of the equipment word count the parallel ports, and 3FFFh clears them. The
    // address of the first port at 0040:0008h is cleared as well, so the two places agree that
    // there is none.
    bench.m().mem.write16(0x410, bench.m().mem.read16(0x410) & 0x3FFF);  // no parallel ports
    bench.m().mem.write16(0x408, 0);
    // Before any question is asked, a machine without an adapter passes.
    EXPECT_EQ(bench.run(mode_run), result_ok) << bench.message();
    bench.typist.type_keys({testing::kKeyY, testing::kKeyN});
    EXPECT_EQ(bench.run(mode_interrogate), result_ok);
    // The operator has now said that a printer is attached, so the same machine gives an error.
    // The N was about the test line and does not take that back.
    EXPECT_EQ(bench.run(mode_run_nohalt), result_error);
    EXPECT_NE(bench.message().find("PRINTER: NO PRINTER ADAPTER IS INSTALLED (THE EQUIPMENT LIST SHOWS NONE)"),
              std::string::npos)
        << bench.message();
}

}  // namespace kmqt
