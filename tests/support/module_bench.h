// A fresh virtual PC with the program's run time as start-up leaves it and one bundled test
// module loaded by the program's own loader, for running the module in each mode. The folder
// of the built modules is the last of the drives D, C, B, A that the profile leaves unmapped.
// Waits for a key are answered from a list of keys, then with Enter.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/call_gate.h"
#include "base/message_service.h"
#include "base/workarea.h"
#include "modules/module_image.h"
#include "platform/config/faults.h"
#include "platform/dos/crt.h"
#include "support/program_pc.h"

namespace kmqt::testing {

inline const std::string kModuleDir = KMD_DIR;

constexpr uint16_t kKeyN = 0x316E;
constexpr uint16_t kKeyY = 0x1579;

class ModuleBench : public ProgramPc {
public:
    pc::FarPtr image{};  // where the module lies (offset a multiple of 16)
    uint32_t image_bytes = 0;
    std::string stopped;  // what the call gate stopped the module for, if it did

    // Changes to the profile (faults included, applied at power-on) and to the CMOS memory the
    // machine starts with, made before it is switched on.
    using Setup = std::function<void(pc::Profile&)>;

    ModuleBench(const std::string& module, const Setup& setup = {}, const CmosSetup& cmos = {}) {
        if (setup) setup(profile);
        int drive = 3;
        while (drive >= 0 && !profile.drives[static_cast<size_t>(drive)].empty()) --drive;
        if (drive < 0) throw std::runtime_error("no drive left for the modules' folder");
        profile.drives[static_cast<size_t>(drive)] = kModuleDir;
        module_drive = static_cast<char>('A' + drive);
        typist.when_out = Typist::WhenOut::Enter;
        watchdog_ns = 60'000'000'000ull;
        power_on(cmos);
        set_vector(0x80);
        g_bench = this;
        xfer_set_module_name(module);
        xfer_set_fault_reporter(&ModuleBench::record_stop);
        load(module);
    }
    ~ModuleBench() {
        if (g_bench == this) g_bench = nullptr;
    }

    // Identifies the module into slot 0; returns its test number (0: it refused).
    int identify() {
        wa::put8(wa::slot_offset(0) + wa::rec::testnum, 0);
        xfer(image.off, image.seg, wa::slot_offset(0), mode_identify);
        return static_cast<int8_t>(wa::get8(wa::slot_offset(0) + wa::rec::testnum));
    }
    std::string description() { return m().mem.peek_string(wa::at(wa::slot_offset(0) + wa::rec::testdesc), 62); }

    // One call in a run mode, as the pass runner makes it: msgbuf emptied, the first free
    // slot's record.
    uint16_t run(uint16_t mode) {
        wa::put8(wa::msgbuf.offset, 0);
        wa::put16(wa::msglen.offset, 0);
        return xfer(image.off, image.seg, wa::slot_offset(1), mode);
    }
    std::string message() { return m().mem.peek_string(wa::at(wa::msgbuf.offset), wa::kMsgMax + 1); }

    void fault(const std::string& name, const std::string& value) { config::apply_fault(m(), name, value); }

    // A copy of physical memory [from, to).
    std::vector<uint8_t> memory(uint32_t from, uint32_t to) {
        std::vector<uint8_t> out(to - from);
        for (uint32_t a = from; a < to; ++a) out[a - from] = m().mem.read8(a);
        return out;
    }
    uint32_t image_end() const { return image.lin() + image_bytes; }

    std::string screen_text() { return testing::screen_text(screen()); }

private:
    void load(const std::string& module) {
        const std::string dos_path = std::string(1, module_drive) + ":\\" + module;
        pc::FarPtr path = crt::farmalloc(static_cast<uint32_t>(dos_path.size() + 1));
        m().mem.poke_string(path, dos_path);
        ModuleImage loaded;
        ModuleLoad got = load_module(path, loaded);
        crt::farfree(path);
        if (got != ModuleLoad::loaded) throw std::runtime_error("the loader did not load " + dos_path);
        image = loaded.image;
        image_bytes = loaded.size;
    }
    static void record_stop(const std::string&, const std::string& why, uint16_t cs, uint16_t ip) {
        char at[32];
        std::snprintf(at, sizeof at, " at %04X:%04X", cs, ip);
        if (g_bench) g_bench->stopped = why + at + (cs == g_bench->image.seg ? " (in the module)" : "");
    }
    char module_drive = 'A';
    static inline ModuleBench* g_bench = nullptr;
};

}  // namespace kmqt::testing
