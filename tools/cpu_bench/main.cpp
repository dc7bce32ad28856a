// cpu-bench [--engine interpreter|blocks|translator]... [FILE...]: runs flat binaries on the
// CPU core and prints, for each, guest instructions and millions of instructions per second
// (the median of five runs, min and max beside it) on each engine named, all three side by
// side without --engine. Without files it runs the shipped binaries (tools/cpu_bench/*.asm).
// A binary may leave an element count in DX:AX at its HLT (the REP file and the guest INT
// round trips do); host calls (INT 80h) are counted as round trips. With --once it runs one
// file once on one engine (the translator unless named) and prints ax=N at the HLT: the form
// the peers' harness (shared/peers, run.sh --ours) times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/cpu/host_call.h"
#include "platform/cpu/translate.h"

using kmqt::cpu::Bus;
using kmqt::cpu::Cpu;
using kmqt::cpu::Stop;
using kmqt::cpu::Translator;

namespace {

// Times flat guest binaries on a bare CPU core with no machine around it. main loads each file and
// hands it to run_once several times; every run gets new memory and a new Cpu, so code or data
// changed by one run can't affect the next. run_once restarts the core after each host call until
// it stops for another reason, and only a halt counts as success. main turns the counts into
// rates, which spread sorts and reduces. A file that fails sets the exit status to 1, but the
// files after it still run.
constexpr uint16_t kLoadSeg = 0x1000;
constexpr uint32_t kStub = 0xF0000;  // INT 80h handler: 0F FF 01 00 (host call 1), IRET
// An odd count gives spread a true middle value.
constexpr int kRuns = 5;

class BenchBus final : public Bus {
public:
    // The CPU works through raw pointers into both vectors, so they must not be resized
    // afterwards. With every page marked writable, guest stores go straight to memory and not
    // through write_slow, which drops its data.
    BenchBus() : ram_(kMemorySize, 0), pages_(kPages, 1) {
        mem = ram_.data();
        page_writable = pages_.data();
    }
    void write_slow(uint32_t, uint8_t) override {}
    uint8_t in8(uint16_t) override { return 0xFF; }
    void out8(uint16_t, uint8_t) override {}
    uint8_t acknowledge_interrupt() override { return 8; }
    std::vector<uint8_t> ram_;
    std::vector<uint8_t> pages_;
};

struct Result {
    double seconds = 0;
    uint64_t instructions = 0;
    uint64_t host_calls = 0;
    uint32_t elements = 0;
    bool ok = false;
};

Result run_once(const std::vector<uint8_t>& image, Cpu::Engine engine) {
    auto bus = std::make_unique<BenchBus>();
    std::copy(image.begin(), image.end(), bus->ram_.begin() + (kLoadSeg << 4));
    const auto call = kmqt::cpu::host_call_code(1);
    const uint8_t stub[] = {call[0], call[1], call[2], call[3], 0xCF};
    std::copy(std::begin(stub), std::end(stub), bus->ram_.begin() + kStub);
    bus->ram_[0x80 * 4 + 0] = 0x00;
    bus->ram_[0x80 * 4 + 1] = 0x00;
    bus->ram_[0x80 * 4 + 2] = static_cast<uint8_t>((kStub >> 4) & 0xFF);
    bus->ram_[0x80 * 4 + 3] = static_cast<uint8_t>(kStub >> 12);

    Cpu cpu(*bus);
    cpu.set_engine(engine);
    cpu.r.cs = cpu.r.ds = cpu.r.es = cpu.r.ss = kLoadSeg;
    cpu.r.ip = 0;
    cpu.r.sp = 0xFFFE;
    cpu.set_flags(0x0202);
    cpu.set_host_call_window(kStub, kStub + 16);
    cpu.set_host_writes_reported(true);  // the host calls write nothing

    Result res;
    auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        Stop s = cpu.run(int64_t(1) << 40);
        if (s == Stop::HostCall) {
            ++res.host_calls;  // the trivial host service: nothing to do
            continue;
        }
        res.ok = s == Stop::Halt;
        break;
    }
    auto t1 = std::chrono::steady_clock::now();
    res.seconds = std::chrono::duration<double>(t1 - t0).count();
    res.instructions = cpu.instructions();
    res.elements = uint32_t(cpu.r.dx) << 16 | cpu.r.ax;
    return res;
}

struct Spread {
    double min, median, max;
};
// Takes a copy to sort, and needs at least one value. With five, index 2 is the median.
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

struct EngineName {
    const char* name;
    Cpu::Engine engine;
};
constexpr EngineName kEngines[] = {
    {"interpreter", Cpu::Engine::Interpreter},
    {"blocks", Cpu::Engine::Blocks},
    {"translator", Cpu::Engine::Translator},
};

// "median (min-max)" of a rate, or of its parts per second.
std::string figure(const std::vector<double>& v, const char* fmt) {
    Spread s = spread(v);
    char b[80];
    std::snprintf(b, sizeof b, fmt, s.median, s.min, s.max);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::vector<EngineName> engines;
    bool once = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--once") {
            once = true;
            continue;
        }
        if (a == "--interpreter") a = "--engine=interpreter";
        if (a == "--engine" && i + 1 < argc) a = std::string("--engine=") + argv[++i];
        if (a.rfind("--engine=", 0) == 0) {
            std::string name = a.substr(9);
            bool found = false;
            for (const auto& e : kEngines)
                if (name == e.name) engines.push_back(e), found = true;
            if (!found) {
                std::fprintf(stderr, "cpu-bench: no engine %s (interpreter, blocks, translator)\n", name.c_str());
                return 2;
            }
            continue;
        }
        files.push_back(a);
    }
    if (once) {
        if (files.size() != 1) {
            std::fprintf(stderr, "cpu-bench: --once runs one file\n");
            return 2;
        }
        std::ifstream in(files[0], std::ios::binary);
        std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
        if (image.empty() || image.size() > 0x10000) {
            std::fprintf(stderr, "cpu-bench: %s: cannot load\n", files[0].c_str());
            return 1;
        }
        Result r = run_once(image, engines.empty() ? Cpu::Engine::Translator : engines[0].engine);
        if (!r.ok) {
            std::fprintf(stderr, "cpu-bench: %s: did not reach HLT\n", files[0].c_str());
            return 1;
        }
        std::printf("ax=%u\n", r.elements & 0xFFFF);
        return 0;
    }
    if (engines.empty()) engines.assign(std::begin(kEngines), std::end(kEngines));
    if (!Translator::available()) std::printf("(this host has no translator: the translator column runs the blocks)\n");
    if (files.empty())
        for (const char* n : {"alu", "branch", "mem", "rep", "cmps", "int", "intguest", "smc"})
            files.push_back(std::string(KMQT_BENCH_DIR) + "/" + n + ".bin");
    std::printf("%-10s %11s", "workload", "instructions");
    for (const auto& e : engines) std::printf("  %-30s", e.name);
    std::printf("\n");
    int status = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
        if (!in.good() && !in.eof()) image.clear();
        std::string name = file.substr(file.find_last_of('/') + 1);
        if (name.size() > 4 && name.ends_with(".bin")) name.resize(name.size() - 4);
        if (image.empty() || image.size() > 0x10000) {
            std::printf("%s: cannot load\n", file.c_str());
            status = 1;
            continue;
        }
        std::vector<std::string> cells;
        uint64_t instructions = 0;
        bool ok = true;
        for (const auto& e : engines) {
            std::vector<double> mips, elems, calls;
            Result last;
            for (int i = 0; i < kRuns; ++i) {
                last = run_once(image, e.engine);
                if (!last.ok) break;
                mips.push_back(last.instructions / last.seconds / 1e6);
                elems.push_back(last.elements / last.seconds / 1e6);
                calls.push_back(last.host_calls / last.seconds / 1e6);
            }
            if (!last.ok) {
                ok = false;
                break;
            }
            instructions = last.instructions;
            // The figure that says most: round trips, elements, else instructions per second.
            if (last.host_calls)
                cells.push_back(figure(calls, "%6.2f M calls/s (%.2f-%.2f)"));
            else if (last.elements)
                cells.push_back(figure(elems, "%8.0f M elem/s (%.0f-%.0f)"));
            else
                cells.push_back(figure(mips, "%7.1f MIPS (%.0f-%.0f)"));
        }
        if (!ok) {
            std::printf("%s: did not reach HLT\n", name.c_str());
            status = 1;
            continue;
        }
        std::printf("%-10s %11llu", name.c_str(), static_cast<unsigned long long>(instructions));
        for (const auto& c : cells) std::printf("  %-30s", c.c_str());
        std::printf("\n");
    }
    return status;
}
