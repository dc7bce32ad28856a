// cpu-conformance DIR [--show N] [OPCODE...]: runs the MOO vectors of DIR against the CPU core
// and prints each failing test's differences, then "N passed, N failed".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "moo.h"
#include "platform/cpu/cpu.h"

namespace fs = std::filesystem;
using kmqt::cpu::Bus;
using kmqt::cpu::Cpu;
using kmqt::cpu::Stop;
using namespace kmqt::moo;

namespace {

// Flat 16 MB with open-bus ports. In strict mode no page is writable, so every write goes
// through write_slow() and is recorded: that catches stray writes and exercises the slow path.
class TestBus final : public Bus {
public:
    // mem and page_writable are raw pointers into these two vectors, so neither vector may be
    // resized or replaced while a CPU uses the bus. That is why set_strict() refills pages_ in
    // place.
    TestBus() : ram_(kMemorySize, 0), pages_(kPages, 1) {
        mem = ram_.data();
        page_writable = pages_.data();
    }
    void set_strict(bool strict) { std::fill(pages_.begin(), pages_.end(), strict ? 0 : 1); }
    // The byte must be stored here as well as logged, because reads and the later comparison take
    // it from ram_. The log holds addresses without values, so a byte written twice is judged by
    // what it holds at the end.
    void write_slow(uint32_t addr, uint8_t value) override {
        ram_[addr] = value;
        writes.push_back(addr);
    }
    uint8_t in8(uint16_t) override { return 0xFF; }
    void out8(uint16_t, uint8_t) override {}
    uint8_t acknowledge_interrupt() override { return 8; }

    std::vector<uint8_t> ram_;
    std::vector<uint8_t> pages_;
    std::vector<uint32_t> writes;
};

// The default compares all the flags. A cleared bit marks a flag whose result is not to be
// compared.
struct Meta {
    uint16_t flags_mask = 0xFFFF;
};

// Finds the entry for a file's stem. "F7.3" splits into opcode "F7" and reg "3", and a reg entry
// takes the place of the opcode's entry. The mask is read from the entry chosen last, so a reg
// entry without "flags-mask" leaves the default 0xFFFF.
Meta lookup(const nlohmann::json& meta, const std::string& stem) {
    Meta m;
    std::string op = stem.substr(0, stem.find('.'));
    const auto& ops = meta["opcodes"];
    if (!ops.contains(op)) return m;
    const nlohmann::json* e = &ops[op];
    // A stem longer than its opcode part must contain the dot, so op.size() + 1 is a valid start
    // for substr().
    if (stem.size() > op.size() && e->contains("reg")) {
        std::string reg = stem.substr(op.size() + 1);
        if ((*e)["reg"].contains(reg)) e = &(*e)["reg"][reg];
    }
    if (e->contains("flags-mask")) m.flags_mask = (*e)["flags-mask"].get<uint16_t>();
    return m;
}

// digits is a minimum width: hex(0x5, 4) gives "0005", while a larger value prints in full.
std::string hex(unsigned v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

// There is no default case, so a compiler that checks enum switches can point out a Stop value
// added later. The return after the switch serves values outside the list.
const char* stop_name(Stop s) {
    switch (s) {
        case Stop::Budget: return "budget spent";
        case Stop::HostCall: return "host call";
        case Stop::Halt: return "halt";
        case Stop::Shutdown: return "shutdown";
        case Stop::Unsupported: return "unsupported";
        case Stop::Breakpoint: return "breakpoint";
    }
    return "?";
}

// The table follows the order of Reg, so both must change together, here and in get_reg(). It has
// 13 entries, indexes 0 to 12. FLAGS is 13, past its end, and must be handled before the table is
// indexed.
void set_reg(Cpu& cpu, unsigned i, uint16_t v) {
    auto& r = cpu.r;
    uint16_t* map[] = {&r.ax, &r.bx, &r.cx, &r.dx, &r.cs, &r.ss, &r.ds, &r.es, &r.sp, &r.bp, &r.si, &r.di, &r.ip};
    if (i == FLAGS)
        cpu.set_flags(v & 0x0FFF);  // the generator's bits 12-15 cannot exist
    else
        *map[i] = v;
}

uint16_t get_reg(const Cpu& cpu, unsigned i) {
    const auto& r = cpu.r;
    const uint16_t* map[] = {&r.ax, &r.bx, &r.cx, &r.dx, &r.cs, &r.ss, &r.ds, &r.es, &r.sp, &r.bp, &r.si, &r.di, &r.ip};
    return i == FLAGS ? cpu.flags() : *map[i];
}

// Runs one test; returns the list of differences (empty when it passed).
std::vector<std::string> run_test(Cpu& cpu, TestBus& bus, const Test& t, uint16_t fmask, bool strict) {
    std::vector<std::string> diffs;
    bus.set_strict(strict);
    bus.writes.clear();
    // The bus is shared by all tests, so this loads onto memory the previous run has put back to
    // 0.
    for (auto [a, v] : t.init.ram) bus.ram_[a & 0xFFFFFF] = v;
    // Registers are loaded after the reset, so that run() starts from the test's values and not
    // the reset ones.
    cpu.reset();
    for (unsigned i = 0; i < kRegCount; ++i) set_reg(cpu, i, t.init.regs[i]);

    Stop s = cpu.run(100000);
    // A test is complete when it reaches a halt. Any other stop is a difference in itself, and the
    // comparison still goes on so that the report shows how far the state got.
    if (s != Stop::Halt) {
        std::string d = std::string("stopped: ") + stop_name(s);
        if (s == Stop::Unsupported) d += std::string(" (") + cpu.unsupported_reason() + ")";
        diffs.push_back(d);
    }

    // The final state lists some registers only. One it leaves out must still hold its initial
    // value, so an unexpected change to it is reported too.
    for (unsigned i = 0; i < kRegCount; ++i) {
        uint16_t want = t.final.has(Reg(i)) ? t.final.regs[i] : t.init.regs[i];
        uint16_t got = get_reg(cpu, i);
        // Bits 12-15 are left out here as they are in set_reg(). With an fmask of 0xFFEF the flags
        // are compared under 0x0FEF, so a difference in bit 4 passes.
        uint16_t mask = i == FLAGS ? static_cast<uint16_t>(fmask & 0x0FFF) : 0xFFFF;
        if ((want & mask) != (got & mask))
            diffs.push_back(std::string(kRegNames[i]) + " want " + hex(want & mask, 4) + " got " + hex(got & mask, 4));
    }

    // The final bytes go in second, so an address in both lists ends up with its final value, and
    // one in the initial list alone is expected unchanged.
    std::unordered_map<uint32_t, uint8_t> expect;
    for (auto [a, v] : t.init.ram) expect[a] = v;
    for (auto [a, v] : t.final.ram) expect[a] = v;
    // The pushed FLAGS carry the instruction's undefined flags. The record gives the address
    // of the bus word (even), so with an odd SP the flags sit one byte higher; the handler only
    // halts, so they are exactly at the final SS:SP+4.
    uint32_t flags_at = ~0u;
    if (t.exception) {
        uint16_t ss = t.final.has(SS) ? t.final.regs[SS] : t.init.regs[SS];
        uint16_t sp = t.final.has(SP) ? t.final.regs[SP] : t.init.regs[SP];
        // An exception pushes FLAGS, CS and IP, which leaves FLAGS four bytes above the final SP.
        // The sum must wrap within the segment: with SS 1000 and SP FFFC the offset becomes 0000
        // and the address 10000, not 20000.
        flags_at = (uint32_t(ss) << 4) + static_cast<uint16_t>(sp + 4);
        if ((flags_at & ~1u) != (t.exception->flags_address & ~1u))
            diffs.push_back("exception record at " + hex(t.exception->flags_address, 6) + " but the frame is at " +
                            hex(flags_at, 6));
    }
    for (auto [a, want] : t.final.ram) {
        uint8_t mask = 0xFF;
        // The mask is split over the two pushed bytes. With fmask 0xFFEF the low byte is compared
        // under 0xEF and the high byte under 0xFF.
        if (a == flags_at) mask = static_cast<uint8_t>(fmask);
        if (a == flags_at + 1) mask = static_cast<uint8_t>(fmask >> 8);
        uint8_t got = bus.ram_[a];
        if ((got & mask) != (want & mask))
            diffs.push_back("mem[" + hex(a, 6) + "] want " + hex(want & mask, 2) + " got " + hex(got & mask, 2));
    }
    // An address in neither list should still be 0. Addresses in the final list are skipped, as
    // the loop above has compared them. A write that leaves the expected value behind is not
    // reported.
    for (uint32_t a : bus.writes) {
        auto it = expect.find(a);
        uint8_t want = it == expect.end() ? 0 : it->second;
        if (bus.ram_[a] != want && std::find_if(t.final.ram.begin(), t.final.ram.end(),
                                                [&](auto& p) { return p.first == a; }) == t.final.ram.end())
            diffs.push_back("stray write mem[" + hex(a, 6) + "] = " + hex(bus.ram_[a], 2));
    }

    // The stray-write check expects 0 in unlisted bytes, so the next run depends on this. Clearing
    // the known addresses avoids refilling 16 MB for each run.
    for (auto [a, v] : t.init.ram) bus.ram_[a & 0xFFFFFF] = 0;
    for (auto [a, v] : t.final.ram) bus.ram_[a & 0xFFFFFF] = 0;
    for (uint32_t a : bus.writes) bus.ram_[a] = 0;
    return diffs;
}

// Entries are lowercased because main() looks up a test's hash by exact match. A file that cannot
// be opened gives an empty set, so the list is optional.
std::set<std::string> read_revoked(const fs::path& file) {
    std::set<std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // For a line of blanks find_first_not_of() returns npos and the whole line is erased. On
        // the empty line, npos + 1 in the next statement wraps to 0, which is a valid position.
        line.erase(0, line.find_first_not_of(" \t"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (line.empty() || line[0] == '#') continue;
        std::transform(line.begin(), line.end(), line.begin(), ::tolower);
        out.insert(line);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    unsigned show = 3;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--show" && i + 1 < argc)
            show = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (dir.empty())
            dir = a;
        else
            only.push_back(a);
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: cpu-conformance DIR [--show N] [OPCODE...]\n");
        return 2;
    }
    nlohmann::json meta;
    {
        std::ifstream in(fs::path(dir) / "metadata.json");
        if (!in) {
            std::fprintf(stderr, "%s: no metadata.json\n", dir.c_str());
            return 2;
        }
        meta = nlohmann::json::parse(in);
    }
    std::set<std::string> revoked = read_revoked(fs::path(dir) / "revocation_list.txt");

    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.size() > 7 && n.ends_with(".MOO.gz")) files.push_back(e.path());
    }
    // Directory order is unspecified; sorting keeps reports comparable between runs.
    std::sort(files.begin(), files.end());

    // Declared before the CPU that refers to it, so it is also destroyed after it.
    auto bus = std::make_unique<TestBus>();
    Cpu cpu(*bus);
    uint64_t passed = 0, failed = 0;
    bool broken = false;
    for (const auto& f : files) {
        std::string stem = f.filename().string();
        // Cuts the seven characters of ".MOO.gz": "F7.3.MOO.gz" becomes "F7.3".
        stem.resize(stem.size() - 7);
        // The added dot keeps the filter to whole opcodes: "F7" selects "F7" and "F7.3" but not
        // "F7A".
        if (!only.empty() && std::none_of(only.begin(), only.end(),
                                          [&](const std::string& o) { return stem == o || stem.starts_with(o + "."); }))
            continue;
        std::vector<Test> tests;
        std::string err;
        // An unreadable file does not stop the round, but it makes the exit status 1 even if no
        // test fails.
        if (!read_file(f.string(), tests, err)) {
            std::printf("%s: %s\n", f.filename().c_str(), err.c_str());
            broken = true;
            continue;
        }
        Meta m = lookup(meta, stem);
        unsigned file_failed = 0;
        for (const Test& t : tests) {
            // A revoked test counts as neither passed nor failed.
            if (revoked.count(t.hash)) continue;
            // Each engine the host has, first with direct writes and then with every write
            // through the bus (the second run finds the code seen before and decodes it, so
            // the block engines run it as a block), then the interpreter alone: all must
            // match the hardware.
            std::vector<std::string> diffs;
            for (Cpu::Engine e : {Cpu::Engine::Translator, Cpu::Engine::Blocks}) {
                // Keeps the first engine's differences, which the next run would overwrite.
                if (!diffs.empty()) break;
                cpu.set_engine(e);
                // The label comes from the engine the CPU reports, not from the one asked for.
                const char* name = cpu.engine() == Cpu::Engine::Translator ? "translator: " : "blocks: ";
                diffs = run_test(cpu, *bus, t, m.flags_mask, false);
                if (diffs.empty()) diffs = run_test(cpu, *bus, t, m.flags_mask, true);
                for (auto& d : diffs) d = name + d;
            }
            cpu.set_engine(Cpu::Engine::Interpreter);
            if (diffs.empty()) {
                diffs = run_test(cpu, *bus, t, m.flags_mask, false);
                for (auto& d : diffs) d = "interpreter: " + d;
            }
            if (diffs.empty()) {
                // A test counts once, after up to five runs: two for each pass of the engine loop
                // and one in the interpreter.
                ++passed;
                continue;
            }
            ++failed;
            // Failures past the limit are still counted: with a limit of 3 and 10 failures, three
            // are printed and the file's total says 10.
            if (file_failed++ < show) {
                std::string bytes;
                for (uint8_t b : t.bytes) bytes += hex(b, 2);
                std::printf("FAIL %s #%u %s [%s]:", stem.c_str(), t.index, t.name.c_str(), bytes.c_str());
                for (auto& d : diffs) std::printf(" %s;", d.c_str());
                std::printf("\n");
            }
        }
        if (file_failed) std::printf("%s: %u of %zu failed\n", stem.c_str(), file_failed, tests.size());
    }
    std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(passed),
                static_cast<unsigned long long>(failed));
    return failed == 0 && !broken ? 0 : 1;
}
