// The instruction trace of kmqt module on fixtures whose instructions are known: one line per
// instruction with CS:IP, bytes, disassembly and the registers changed, the module's calls
// noted, INT n, host calls, a hardware interrupt and INT 3 marked, the limit and the start and
// stop places kept, and the run itself unchanged by the trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "child.h"

namespace kmqt::test {
namespace {

const std::string kKmqt = KMQT_BINARY, kFixtures = FIXTURES;

std::string trace_file(const char* what) {
    return ::testing::TempDir() + "kmqt-trace-" + what + "-" + std::to_string(getpid()) + ".txt";
}

TEST(CpuTrace, OneLinePerInstructionWithWhatItChanged) {
    const std::string file = trace_file("debugfix");
    const Ran r = run({kKmqt, "module", kFixtures + "/DEBUGFIX.KMD", "--mode", "2", "--cpu-trace", file});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("mode 2 (mode_run): result 1 (result_error)"), std::string::npos);
    const std::string t = read_file(file);
    std::remove(file.c_str());
    EXPECT_EQ(count_matches(t, "^-- DEBUGFIX\\.KMD called in mode 1 --$"), 1u) << t;
    EXPECT_EQ(count_matches(t, "^-- DEBUGFIX\\.KMD called in mode 2 --$"), 1u);
    EXPECT_EQ(count_matches(t, "^-- the call of DEBUGFIX\\.KMD ended --$"), 2u);
    // The entry in both calls; the run path's lines, each as often as it ran.
    EXPECT_EQ(count_matches(t, "^[0-9A-F]{4}:0000  55 +push bp +SP=3FF4$"), 2u);
    EXPECT_EQ(count_matches(t, "^[0-9A-F]{4}:0037  B8 34 12 +mov ax, 0x1234 +AX=1234$"), 1u);
    EXPECT_EQ(count_matches(t, "^[0-9A-F]{4}:003D  01 C8 +add ax, cx +AX=1237$"), 1u);
    EXPECT_EQ(count_matches(t, "^[0-9A-F]{4}:003D  01 C8 +add ax, cx +AX="), 3u);
    EXPECT_EQ(count_matches(t, "^[0-9A-F]{4}:003F  E2 FC +loop 0x3d +CX=0000$"), 1u);
    EXPECT_EQ(count_matches(t, "^[0-9A-F]{4}:0043"), 0u) << "the line that never runs";
    // INT 80h: into the ROM stub, the host call by its service's name, back by IRET.
    EXPECT_EQ(count_matches(t, "^[0-9A-F]{4}:004E  CD 80 +int 0x80 +SP=3FEA CS=F000 FLAGS="), 1u);
    EXPECT_EQ(
        count_matches(t, "^F000:[0-9A-F]{4}  0F FF [0-9A-F]{2} [0-9A-F]{2} +\\(host call [0-9]+: msg_service\\)$"), 1u);
    EXPECT_EQ(count_matches(t, "^F000:[0-9A-F]{4}  CF +iret +SP=3FF0 CS=[0-9A-F]{4}"), 1u);
    // Each module call returns to the stop stub.
    EXPECT_EQ(count_matches(t, "^F000:0000  0F FF 00 00 +\\(host call 0: "), 2u);
}

TEST(CpuTrace, InterruptsAndInt3AreMarked) {
    const std::string file = trace_file("int3");
    const Ran r = run({kKmqt, "module", kFixtures + "/INT3.KMD", "--mode", "2", "--cpu-trace", file});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string t = read_file(file);
    std::remove(file.c_str());
    EXPECT_EQ(count_matches(t, "^[0-9A-F]{4}:[0-9A-F]{4}  CC +int3 +SP=3FEE CS=F000 FLAGS="), 1u) << t;
    EXPECT_EQ(count_matches(t, "^[0-9A-F]{4}:[0-9A-F]{4}  F4 +hlt$"), 1u);
    EXPECT_GE(count_matches(t, "^-- interrupt 08h \\(IRQ 0\\) --$"), 1u);
}

TEST(CpuTrace, LimitAndPlaces) {
    const std::string file = trace_file("limit");
    Ran r = run(
        {kKmqt, "module", kFixtures + "/DEBUGFIX.KMD", "--mode", "2", "--cpu-trace", file, "--cpu-trace-limit", "10"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("result 1 (result_error)"), std::string::npos) << "the run goes on";
    std::string t = read_file(file);
    EXPECT_EQ(count_matches(t, "^"), 12u) << t;  // 10 lines, the note, the end
    EXPECT_EQ(count_matches(t, "^-- the trace stops here: 10 lines, as --cpu-trace-limit says; the machine ran on --$"),
              1u);

    // From run: (+37) to the JMP over the line that never runs (+46 not written).
    r = run({kKmqt, "module", kFixtures + "/DEBUGFIX.KMD", "--mode", "2", "--cpu-trace", file, "--cpu-trace-start",
             "+37", "--cpu-trace-stop", "+46"});
    EXPECT_EQ(r.status, 1) << r.err;
    t = read_file(file);
    std::remove(file.c_str());
    EXPECT_EQ(count_matches(t.substr(0, t.find('\n')), "^[0-9A-F]{4}:0037  B8 34 12 +mov ax, 0x1234"), 1u) << t;
    EXPECT_EQ(count_matches(t, "^[0-9A-F]{4}:0041  EB 03 +jmp 0x46"), 1u) << t;
    EXPECT_EQ(count_matches(t, "^[0-9A-F]{4}:0046"), 0u);
    EXPECT_EQ(count_matches(t, "^-- the trace stops at \\+0046h, as --cpu-trace-stop says --$"), 1u);
}

TEST(CpuTrace, BadOptionsAreNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::string fix = kFixtures + "/DEBUGFIX.KMD";
    const std::string script = ::testing::TempDir() + "kmqt-trace-" + std::to_string(getpid()) + ".script";
    std::FILE* f = std::fopen(script.c_str(), "w");
    std::fputs("end\n", f);
    std::fclose(f);
    const Case cases[] = {
        {{"module", fix, "--cpu-trace", "/no/such/folder/t.txt"}, "--cpu-trace /no/such/folder/t.txt: "},
        {{"module", fix, "--cpu-trace", "/dev/null", "--cpu-trace-start", "12:zz"}, "--cpu-trace-start 12:zz: give"},
        {{"module", fix, "--cpu-trace", "/dev/null", "--cpu-trace-stop", "1000000"}, "--cpu-trace-stop 1000000: give"},
        {{"--cpu-trace", "/dev/null", "--cpu-trace-start", "+10", "--script", script}, "+OFF is for kmqt module"},
        {{"--cpu-trace-in", "modules", "module", fix}, "--cpu-trace-in does not apply to kmqt module"},
        {{"--gdb", "99999", "--script", script}, "--gdb 99999: the port must be a number from 0 to 65535"},
        {{"module", fix, "--gdb", "no.such.host.invalid:1"}, "--gdb no.such.host.invalid:1: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kKmqt};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Ran r = run(argv);
        EXPECT_EQ(r.status, 2) << c.says << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    std::remove(script.c_str());
}

}  // namespace
}  // namespace kmqt::test
