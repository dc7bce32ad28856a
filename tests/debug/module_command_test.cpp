// What kmqt module gained for module authors: faults by --fault, the module's screen shown and
// dumped, a machine folder made when missing, several modes in one run, and reports of a fault,
// the watchdog and INT 3 that show the instruction there and the registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "child.h"

namespace kmqt::test {
namespace {

const std::string kKmqt = KMQT_BINARY, kFixtures = FIXTURES, kProgramFixtures = PROGRAM_FIXTURES,
                  kAppFixtures = APP_FIXTURES, kModules = KMD_DIR;

bool has(const std::string& text, const std::string& pattern) { return std::regex_search(text, std::regex(pattern)); }

TEST(ModuleCommand, FaultsByName) {
    Ran r = run({kKmqt, "module", kModules + "/PRINTER.KMD", "--mode", "2", "--fault", "printer-offline=on"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.out, "NOT SELECTED")) << r.out;
    // Several, after the machine folder's: the last of a name wins.
    r = run({kKmqt, "module", kModules + "/PRINTER.KMD", "--mode", "2", "--fault", "printer-offline=on", "--fault",
             "printer-offline=off"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    struct Bad {
        const char* fault;
        const char* says;
    };
    for (const Bad& b :
         {Bad{"no-such=on", "--fault no-such=on: unknown fault \"no-such\""},
          Bad{"printer-offline=maybe", "--fault printer-offline=maybe: fault printer-offline: bad value"},
          Bad{"printer-offline", "--fault printer-offline: give NAME=VALUE"},
          Bad{"=on", "--fault =on: give NAME=VALUE"}}) {
        r = run({kKmqt, "module", kModules + "/PRINTER.KMD", "--mode", "2", "--fault", b.fault});
        EXPECT_EQ(r.status, 2) << b.fault;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    }
}

TEST(ModuleCommand, TheScreenWhenTheModuleChangedItAndItsDump) {
    const std::string dump = ::testing::TempDir() + "kmqt-screen-" + std::to_string(getpid()) + ".txt";
    Ran r = run({kKmqt, "module", kFixtures + "/SCREEN.KMD", "--mode", "2", "--screen", dump});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "screen:\n(.*\n)*HELLO FROM THE MODULE\n")) << r.out;
    const std::string d = read_file(dump);
    EXPECT_NE(d.find("HELLO FROM THE MODULE"), std::string::npos);
    EXPECT_NE(d.find("\n--\n"), std::string::npos);
    EXPECT_TRUE(has(d, "\ncursor [0-9]+ [0-9]+\n$"));
    // A module that leaves the screen as it was: none shown.
    r = run({kKmqt, "module", kFixtures + "/DEBUGFIX.KMD", "--mode", "2", "--screen", dump});
    EXPECT_EQ(r.out.find("screen:"), std::string::npos) << r.out;
    EXPECT_FALSE(read_file(dump).empty());
    std::remove(dump.c_str());
    r = run({kKmqt, "module", kFixtures + "/SCREEN.KMD", "--mode", "2", "--screen", "/no/such/folder/s.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("/no/such/folder/s.txt"), std::string::npos) << r.err;
}

TEST(ModuleCommand, AMissingMachineFolderIsMadeFromTheTemplate) {
    const std::string dir = ::testing::TempDir() + "kmqt-new-machine-" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    const Ran r = run({kKmqt, "module", kFixtures + "/DEBUGFIX.KMD", "--mode", "2", "--machine", dir});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("made a new machine folder " + dir), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/machine.toml"));
    std::filesystem::remove_all(dir);
}

TEST(ModuleCommand, SeveralModesInOrder) {
    const Ran r = run({kKmqt, "module", kFixtures + "/DEBUGFIX.KMD", "--mode", "1", "--mode", "2", "--mode", "5"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.out, "mode 1 \\(mode_identify\\).*\n(.*\n)*mode 2 \\(mode_run\\).*\n(.*\n)*mode 5 ")) << r.out;
    const Ran bad = run({kKmqt, "module", kFixtures + "/DEBUGFIX.KMD", "--mode", "2", "--mode", "7"});
    EXPECT_EQ(bad.status, 2);
}

TEST(ModuleCommand, ReportsSayWhereWithTheInstructionAndTheRegisters) {
    // FAULTS.KMD in identify mode: FF FF, no instruction.
    Ran r = run({kKmqt, "module", kProgramFixtures + "/FAULTS.KMD"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(has(r.err,
                    "FAULTS.KMD: stopped at ([0-9A-F]{4}):([0-9A-F]{4}): invalid opcode\n"
                    "  \\1:\\2  FF +\\(not an instruction\\)\n"
                    "  AX=[0-9A-F]{4} BX=0001 .* CS=\\1 IP=\\2 FLAGS=[0-9A-F]{4} \\(.*\\)\n"))
        << r.err;
    // SPIN.KMD runs past the watchdog in its loop.
    r = run({kKmqt, "module", kAppFixtures + "/SPIN.KMD", "--mode", "2", "--watchdog", "0.1"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(has(r.err,
                    "did not return within 0.1 s of machine time\n  [0-9A-F]{4}:[0-9A-F]{4}  EB FE +jmp 0x"
                    "[0-9a-f]+\n  AX=.* FLAGS=[0-9A-F]{4} \\(.*IF.*\\)\n"))
        << r.err;
    // INT 3 is reported and the module goes on.
    r = run({kKmqt, "module", kFixtures + "/INT3.KMD", "--mode", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "INT3.KMD: INT 3 at ([0-9A-F]{4}):([0-9A-F]{4})\n  \\1:\\2  CC +int3\n  AX=ABCD ")) << r.err;
    EXPECT_TRUE(has(r.out, "mode 2 \\(mode_run\\): result 0 \\(result_ok\\)"));
}

}  // namespace
}  // namespace kmqt::test
