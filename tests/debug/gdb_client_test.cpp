// The GDB stub against the real client: gdb-multiarch in batch mode, attached to kmqt module
// with the fixture DEBUGFIX.KMD (offsets below from its listing): stopped at the entry, three
// steps, registers and memory read, a breakpoint by linear address, a watchpoint on msgbuf that
// fires, on to the module's result, detached. Then INT 3 and a fault with a debugger attached,
// and the whole machine. Every process runs under a deadline; ports are the kernel's choice.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "child.h"

namespace kmqt::test {
namespace {

const std::string kGdbinit = GDBINIT;
const std::string kKmqt = KMQT_BINARY, kGdb = GDB_MULTIARCH, kFixtures = FIXTURES, kProgramFixtures = PROGRAM_FIXTURES;
const std::regex kPort("waiting for a debugger on 127\\.0\\.0\\.1:([0-9]+) ");

struct Session {
    std::string gdb_out;  // gdb's standard output and error
    int gdb_status = -1;
    int kmqt_status = -1;
    std::string kmqt_out, kmqt_err;
};

// Runs kmqt with `args` (--gdb 0 among them), then gdb with the commands `script` (PORT in it
// replaced by the port kmqt took).
Session debug_session(const std::vector<std::string>& args, std::string script) {
    Session s;
    std::vector<std::string> argv = {kKmqt};
    argv.insert(argv.end(), args.begin(), args.end());
    Child kmqt(argv);
    EXPECT_TRUE(kmqt.started());
    const std::string port = kmqt.wait_for_stderr(kPort, 10000);
    EXPECT_FALSE(port.empty()) << kmqt.err;
    if (port.empty()) return s;
    for (size_t at; (at = script.find("PORT")) != std::string::npos;) script.replace(at, 4, port);
    const std::string file = ::testing::TempDir() + "kmqt-gdb-" + std::to_string(getpid()) + ".gdb";
    std::ofstream(file) << "set architecture i8086\nset confirm off\nset pagination off\nset width 0\n"
                        << "target remote 127.0.0.1:" << port << "\n"
                        << script;
    {
        Child gdb({kGdb, "-batch", "-nx", "-x", file});
        s.gdb_status = gdb.wait(30000);
        s.gdb_out = gdb.out + gdb.err;
    }
    std::remove(file.c_str());
    s.kmqt_status = kmqt.wait(10000);
    s.kmqt_out = kmqt.out;
    s.kmqt_err = kmqt.err;
    return s;
}

void expect_line(const std::string& text, const std::string& pattern) {
    EXPECT_TRUE(std::regex_search(text, std::regex(pattern))) << "no line like /" << pattern << "/ in:\n" << text;
}

class GdbClient : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kGdb.c_str(), X_OK) != 0) GTEST_SKIP() << kGdb << " is not installed (tools/install-deps.sh)";
    }
};

// DEBUGFIX.KMD: run: at 0037h, the loop's ADD at 003Dh, the message service's INT 80h at 004Eh,
// the RETF of the run modes at 0059h.
TEST_F(GdbClient, BreakStepReadWatchContinueDetach) {
    Session s = debug_session({"module", kFixtures + "/DEBUGFIX.KMD", "--mode", "2", "--gdb", "0"}, R"(
printf "entry %04X:%04X\n", $cs, $eip
set $mcs = $cs
stepi
stepi
stepi
printf "stepped %04X:%04X SP=%04X BP=%04X\n", $cs, $eip, $sp, $bp
info registers eflags
x/4xb $cs*16
set $wa = *(unsigned short *)($ss*16 + $bp + 6)
break *($mcs*16 + 0x3D)
continue
printf "loop AX=%04X CX=%04X IP=%04X\n", $ax, $cx, $eip
delete
watch -l *(unsigned char *)($wa*16 + 0x256)
continue
printf "watched %04X:%04X\n", $cs, $eip
x/s $wa*16 + 0x256
delete
break *($mcs*16 + 0x59)
continue
printf "result AX=%04X at %04X:%04X\n", $ax, $cs, $eip
detach
)");
    EXPECT_EQ(s.gdb_status, 0) << s.gdb_out;
    expect_line(s.gdb_out, "entry ([0-9A-F]{4}):0000");
    expect_line(s.gdb_out, "stepped [0-9A-F]{4}:0004 SP=3FF4 BP=3FF4");
    expect_line(s.gdb_out, "eflags +0x202 +\\[ IF \\]");
    expect_line(s.gdb_out, "0x55\\s+0x89\\s+0xe5\\s+0xfc");  // push bp; mov bp, sp; cld
    expect_line(s.gdb_out, "loop AX=1234 CX=0003 IP=003D");
    expect_line(s.gdb_out, "Program received signal SIGTRAP");  // the breakpoint: gdb's pc is IP
    expect_line(s.gdb_out, "Hardware watchpoint [0-9]+: -location");
    expect_line(s.gdb_out, "Old value = 0 '\\\\000'\nNew value = 70 'F'");
    expect_line(s.gdb_out, "watched F000:[0-9A-F]{4}");
    expect_line(s.gdb_out, "\"FOUND IT\\\\r\\\\n\"");
    expect_line(s.gdb_out, "result AX=0001 at [0-9A-F]{4}:0059");
    EXPECT_EQ(s.kmqt_status, 1) << s.kmqt_err;
    expect_line(s.kmqt_out, "mode 2 \\(mode_run\\): result 1 \\(result_error\\)");
    expect_line(s.kmqt_err, "the debugger detached");
}

// The README's kmqt.gdbinit: CS:IP after each stop, a breakpoint by segment:offset, watches by
// segment:offset on writes (msgbuf) and on reads (the entry stack's work-area segment, which
// the module reads with MOV ES, [BP+6]), the monitor's test table.
TEST_F(GdbClient, TheGdbinitOfTheReadme) {
    Session s = debug_session({"module", kFixtures + "/DEBUGFIX.KMD", "--mode", "2", "--gdb", "0"},
                              "source " + kGdbinit + "\n" + R"(
csip
monitor tests
set $m = $cs
bseg $m 0x3D
continue
delete
rwseg $ss $bp+6 2
continue
delete
set $wa = *(unsigned short *)($ss*16 + $bp + 6)
wseg $wa 0x256 16
continue
delete
xseg $wa 0x256 4
continue
)");
    expect_line(s.gdb_out, "[0-9A-F]{4}:0000 +0x[0-9a-f]+:\\s+push +bp");  // csip, Intel syntax
    expect_line(s.gdb_out, "work area at [0-9A-F]{4}:0000 \\(linear [0-9A-F]{5}\\); msgbuf at [0-9A-F]{4}:0256");
    expect_line(s.gdb_out, " 99 .*DEBUGGER FIXTURE");
    expect_line(s.gdb_out, "[0-9A-F]{4}:003D +0x[0-9a-f]+:\\s+add +ax,cx");
    expect_line(s.gdb_out, "Hardware read watchpoint [0-9]+: -location");
    expect_line(s.gdb_out, "Value = ");
    expect_line(s.gdb_out, "[0-9A-F]{4}:004E +0x[0-9a-f]+:\\s+int +0x80");  // after MOV ES, [BP+6]
    expect_line(s.gdb_out, "New value = \"FOUND IT\\\\r\\\\n");
    expect_line(s.gdb_out, "0x46\\s+0x4f\\s+0x55\\s+0x4e");
    expect_line(s.gdb_out, "exited with code 01");
    EXPECT_EQ(s.gdb_out.find("Error while running hook_stop"), std::string::npos) << s.gdb_out;
}

// Without --mode the stop is at the entry of identify mode; a continue runs to the command's end,
// whose exit status the debugger hears.
TEST_F(GdbClient, ContinueToTheEndTellsTheExitStatus) {
    Session s = debug_session({"module", kFixtures + "/DEBUGFIX.KMD", "--gdb", "0"}, R"(
printf "identify BX=%04X IP=%04X\n", $bx, $eip
monitor where
monitor pic
continue
)");
    expect_line(s.gdb_out, "identify BX=0001 IP=0000");
    expect_line(s.gdb_out, "[0-9A-F]{4}:0000  55 +push bp");
    expect_line(s.gdb_out, "master \\(20h-21h\\): IRR=[0-9A-F]{2} ISR=[0-9A-F]{2} IMR=[0-9A-F]{2}");
    expect_line(s.gdb_out, "exited normally|exited with code 00");
    EXPECT_EQ(s.kmqt_status, 0);
}

// INT 3 in the module holds the machine after it, the registers as the module had them.
TEST_F(GdbClient, Int3HoldsAfterItself) {
    Session s = debug_session({"module", kFixtures + "/INT3.KMD", "--mode", "2", "--gdb", "0"}, R"(
continue
printf "trap AX=%04X IP=%04X\n", $eax, $eip
x/1xb $cs*16 + $eip - 1
continue
)");
    expect_line(s.gdb_out, "SIGTRAP");
    expect_line(s.gdb_out, "trap AX=ABCD IP=[0-9A-F]{4}");
    expect_line(s.gdb_out, ":\\s+0xcc");
    EXPECT_EQ(s.kmqt_status, 0) << s.kmqt_err;
}

// A module that faults (FAULTS.KMD in identify mode: an undefined opcode): the debugger hears
// SIGILL with the registers as at the instruction; going on, the module is stopped as without
// a debugger.
TEST_F(GdbClient, FaultIsToldBeforeTheModuleIsStopped) {
    Session s = debug_session({"module", kProgramFixtures + "/FAULTS.KMD", "--gdb", "0"}, R"(
continue
printf "fault BX=%04X IP=%04X\n", $bx, $eip
x/2xb $cs*16 + $eip
continue
)");
    expect_line(s.gdb_out, "SIGILL");
    expect_line(s.gdb_out, "fault BX=0001 IP=[0-9A-F]{4}");
    expect_line(s.gdb_out, ":\\s+0xff\\s+0xff");
    expect_line(s.gdb_out, "exited with code 03");
    EXPECT_EQ(s.kmqt_status, 3);
    expect_line(s.kmqt_err, "stopped at [0-9A-F]{4}:[0-9A-F]{4}: invalid opcode");
}

// The whole machine: held before the first instruction the processor runs, the screen and the
// chips by monitor, then on to the end of a script.
TEST_F(GdbClient, WholeMachineHoldsBeforeItsFirstInstruction) {
    const std::string dir = ::testing::TempDir() + "kmqt-gdb-machine-" + std::to_string(getpid());
    const std::string script = dir + ".script";
    std::ofstream(script) << "wait-at 10 21 SELECT THE ACTION DESIRED\nkeys 9<Enter>\n";
    Session s = debug_session({"--machine", dir, "--script", script, "--gdb", "0"}, R"(
printf "first %04X:%04X\n", $cs, $eip
monitor cmos
monitor fault printer-offline on
monitor fault no-such-fault on
continue
)");
    expect_line(s.gdb_out, "first F000:[0-9A-F]{4}");
    expect_line(s.gdb_out, "00: [0-9A-F]{2} [0-9A-F]{2}");
    expect_line(s.gdb_out, "fault printer-offline on");
    expect_line(s.gdb_out, "unknown fault \"no-such-fault\"");
    expect_line(s.gdb_out, "exited normally|exited with code 00");
    EXPECT_EQ(s.kmqt_status, 0) << s.kmqt_err;
    std::remove(script.c_str());
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace kmqt::test
