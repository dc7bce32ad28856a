// A fresh virtual PC with the program's run time as start-up leaves it and one bundled test
// module loaded by the program's own loader, for running the module in each mode. The folder
// of the built modules is the last of the drives D, C, B, A that the profile leaves unmapped.
// Waits for a key are answered from a list of keys, then with Enter.
#pragma once
#include <array>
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
#include "platform/bios/display.h"
#include "platform/boot/boot.h"
#include "platform/config/faults.h"
#include "platform/dos/crt.h"
#include "platform/pc/disk_image.h"
#include "platform/pc/diskette_media.h"
#include "platform/pc/frontend.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"

namespace kmqt::testing {

inline const std::string kModuleDir = KMD_DIR;

constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeyEsc = 0x011B;
constexpr uint16_t kKeyN = 0x316E;
constexpr uint16_t kKeyY = 0x1579;

class Typist : public pc::FrontEnd {
public:
    std::vector<uint16_t> keys;  // typed in this order, one per wait
    int waits = 0;
    void poll(pc::Machine&) override {}
    // Types only when the machine really waits, not when software merely polls the keyboard.
    bool idle(pc::Machine& m, uint64_t due, pc::WaitKind why) override {
        if (why != pc::WaitKind::Key || due <= m.now()) return false;
        ++waits;
        uint16_t key = kKeyEnter;
        if (!keys.empty()) {
            key = keys.front();
            keys.erase(keys.begin());
        }
        pc::type_key(m, key);
        return true;
    }
};

class ModuleBench {
public:
    pc::Profile profile;
    pc::MemoryNvram nvram;
    // As on the template: a formatted scratch diskette in each diskette drive.
    std::array<std::unique_ptr<pc::MemoryImage>, 2> diskettes;
    pc::DiskMedia media;
    std::unique_ptr<pc::Machine> machine;
    Typist typist;
    pc::FarPtr image{};  // where the module lies (offset a multiple of 16)
    uint32_t image_bytes = 0;
    std::string stopped;  // what the call gate stopped the module for, if it did

    // Changes to the profile (faults included, applied at power-on) and to the CMOS memory the
    // machine starts with, made before it is switched on.
    using Setup = std::function<void(pc::Profile&)>;
    using CmosSetup = std::function<void(pc::CmosBytes&)>;

    ModuleBench(const std::string& module, const Setup& setup = {}, const CmosSetup& cmos = {}) {
        if (setup) setup(profile);
        int drive = 3;
        while (drive >= 0 && !profile.drives[static_cast<size_t>(drive)].empty()) --drive;
        if (drive < 0) throw std::runtime_error("no drive left for the modules' folder");
        profile.drives[static_cast<size_t>(drive)] = kModuleDir;
        module_drive = static_cast<char>('A' + drive);
        nvram.bytes = pc::cmos_defaults(profile);
        if (cmos) cmos(*nvram.bytes);
        for (unsigned n = 0; n < 2; ++n) {
            if (!pc::diskette_drive_type(profile.diskette_types[n])) continue;
            diskettes[n] =
                std::make_unique<pc::MemoryImage>(pc::formatted_diskette(pc::native_format(profile.diskette_types[n])));
            media.drives[n] = diskettes[n].get();
        }
        boot::Options options;
        options.front = &typist;
        options.media = &media;
        options.watchdog_ns = 60'000'000'000ull;
        machine = boot::start_new(profile, nvram, options).machine;
        set_vector(0x80);
        g_bench = this;
        xfer_set_module_name(module);
        xfer_set_fault_reporter(&ModuleBench::record_stop);
        load(module);
    }
    ~ModuleBench() {
        if (g_bench == this) g_bench = nullptr;
        pc::set_current(nullptr);
    }
    ModuleBench(const ModuleBench&) = delete;
    ModuleBench& operator=(const ModuleBench&) = delete;

    pc::Machine& m() { return *machine; }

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

    std::string screen_text() {
        pc::Screen s = bios::read_screen(m());
        std::string text;
        for (const auto& row : s.cells) {
            for (const pc::Cell& c : row) text.push_back(static_cast<char>(c.ch));
            text.push_back('\n');
        }
        return text;
    }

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
