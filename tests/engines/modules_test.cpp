// The bundled test modules (build/kmd/*.KMD) on the whole machine, once with decoded blocks
// and once interpreting: identify, then a pass, healthy and with the faults their areas
// find. Both runs must end with the same registers, cycle count, machine time, result,
// message and memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/module_bench.h"

namespace kmqt {
namespace {

using testing::ModuleBench;

// Plays each test module on a fresh bench per engine and compares how the runs end, with the
// interpreter as the reference. cases() lists the modules found on disk plus three with a fault
// set, run() turns one case and one engine into an Outcome, and the test compares the Outcomes
// field by field. The decode count is left out of that comparison, since it differs by engine; it
// only has to be above zero.
struct Outcome {
    std::string state;
    std::string message;
    std::vector<uint8_t> memory;
    uint64_t decodes = 0;
};

struct Case {
    std::string module;
    ModuleBench::Setup setup;
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string label;
};

Outcome run(const Case& c, cpu::Cpu::Engine engine) {
    ModuleBench bench(c.module, c.setup);
    pc::Machine& m = bench.m();
    // Set before identify, so that both calls into the module run on the engine under test.
    m.cpu.set_engine(engine);
    Outcome out;
    int number = bench.identify();
    uint16_t result = bench.run(mode_run);
    const cpu::Registers& r = m.cpu.r;
    // With every number at its widest and four-digit flags the line takes 228 characters; a new
    // field needs a larger buffer, or snprintf cuts off the end.
    char b[240];
    std::snprintf(b, sizeof b,
                  "test %d result %u AX=%04X CX=%04X DX=%04X BX=%04X SP=%04X BP=%04X SI=%04X "
                  "DI=%04X ES=%04X CS=%04X SS=%04X DS=%04X IP=%04X F=%04X cycles=%llu "
                  "instructions=%llu time=%llu",
                  number, result, r.ax, r.cx, r.dx, r.bx, r.sp, r.bp, r.si, r.di, r.es, r.cs, r.ss, r.ds, r.ip,
                  m.cpu.flags(), static_cast<unsigned long long>(m.cpu.cycles()),
                  static_cast<unsigned long long>(m.cpu.instructions()), static_cast<unsigned long long>(m.now()));
    // A run that stopped carries its reason in the state, so both engines must stop for the same
    // one.
    out.state = b + (bench.stopped.empty() ? "" : " stopped: " + bench.stopped);
    out.message = bench.message();
    // 1 MB and the 64 KB above it, which covers the highest real-mode address, FFFF:FFFF =
    // 10FFEFh.
    out.memory = bench.memory(0, 0x110000);
    out.decodes = m.cpu.block_stats().decodes;
    return out;
}

std::vector<Case> cases() {
    std::vector<std::string> modules;
    // The extension must be in upper case. A missing folder throws here, before a test has run.
    for (const auto& e : std::filesystem::directory_iterator(testing::kModuleDir))
        if (e.path().extension() == ".KMD") modules.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting keeps the order of the tests the same on each host.
    std::sort(modules.begin(), modules.end());
    std::vector<Case> out;
    for (const auto& m : modules) out.push_back({m, {}, m.substr(0, m.find('.'))});
    // Faults send the modules down their error paths.
    auto fault = [](const char* name, const char* value) {
        // Copies the two pointers, not the text, so pass string literals: the setup is called long
        // after fault() has returned.
        return [=](pc::Profile& p) { p.faults.emplace_back(name, value); };
    };
    // The plain run of this module is already labelled BASEMEM, so the fault run needs a label of
    // its own.
    out.push_back({"BASEMEM.KMD", fault("stuck-bits", "12345:01:00"), "BASEMEMStuckBits"});
    out.push_back({"CMOSCLK.KMD", fault("clock-stopped", "on"), "CMOSCLKStopped"});
    out.push_back({"PRINTER.KMD", fault("printer-offline", "on"), "PRINTEROffline"});
    return out;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class ModuleEngines : public ::testing::TestWithParam<Case> {};

TEST_P(ModuleEngines, EnginesAgreeWithTheInterpreter) {
    Outcome interp = run(GetParam(), cpu::Cpu::Engine::Interpreter);
    for (auto engine : {cpu::Cpu::Engine::Blocks, cpu::Cpu::Engine::Translator}) {
        SCOPED_TRACE(engine == cpu::Cpu::Engine::Blocks ? "blocks" : "translator");
        Outcome blocks = run(GetParam(), engine);
        EXPECT_EQ(blocks.state, interp.state);
        EXPECT_EQ(blocks.message, interp.message);
        // Reads as many bytes from the second range as the first one has; both hold 110000h.
        // Reporting the first difference also spares the log a dump of the whole memory.
        auto diff = std::mismatch(blocks.memory.begin(), blocks.memory.end(), interp.memory.begin());
        EXPECT_TRUE(diff.first == blocks.memory.end())
            << "memory differs first at " << std::hex << (diff.first - blocks.memory.begin());
        // Without this, an engine that quietly fell back to interpreting would pass by being
        // compared with itself.
        EXPECT_GT(blocks.decodes, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleEngines, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace kmqt
