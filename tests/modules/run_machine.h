// A whole virtual PC running the program from start-up, with drive A a fresh folder that holds
// the module files a test puts there, and a typist that types queued keys (script notation)
// at each real wait for a key, keeping the screen it saw there. With no key left it powers the
// machine off, which ends the run.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/arg_vector.h"
#include "base/workarea.h"
#include "modules/run_diagnostics.h"
#include "platform/bios/display.h"
#include "platform/boot/boot.h"
#include "platform/config/faults.h"
#include "platform/frontend/script.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"
#include "platform/pc/stop.h"
#include "shell/startup.h"

namespace kmqt::testing {

namespace fs = std::filesystem;

inline const fs::path kRunFixtures = RUN_FIXTURES;
inline const fs::path kBundled = KMD_DIR;

class KeyTypist : public pc::FrontEnd {
public:
    std::deque<frontend::Key> keys;
    std::vector<pc::Screen> seen;
    // Called at a key wait before the key is typed (the test may look at the machine).
    std::function<void(pc::Machine&)> on_wait;
    // Called at every timer tick, busy or idle.
    std::function<void(pc::Machine&)> on_poll;
    void poll(pc::Machine& m) override {
        if (on_poll) on_poll(m);
    }
    bool idle(pc::Machine& m, uint64_t due, pc::WaitKind why) override {
        if (why != pc::WaitKind::Key || due <= m.now()) return false;
        // A chord's scan codes come one after the other, at the keyboard's pace: let the
        // machine's time run on to them before the next key.
        if (chord_) {
            chord_ = false;
            return false;
        }
        seen.push_back(bios::read_screen(m));
        if (on_wait) on_wait(m);
        if (keys.empty()) throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "no more keys");
        frontend::Key k = keys.front();
        keys.pop_front();
        if (k.special) {
            pc::press_special(m, *k.special);
            chord_ = true;
        } else {
            pc::type_key(m, k.code);
        }
        return true;
    }
    void type(const std::string& script_keys) {
        for (const frontend::Key& k : frontend::parse_keys(script_keys)) keys.push_back(k);
    }

private:
    bool chord_ = false;
};

class RunMachine {
public:
    fs::path drive;  // drive A
    pc::Profile profile;
    pc::MemoryNvram nvram;
    std::unique_ptr<pc::Machine> machine;
    KeyTypist typist;

    RunMachine() {
        std::string tmpl = (fs::temp_directory_path() / "kmqt-runs-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        drive = tmpl;
        profile.drives[0] = drive;
    }
    ~RunMachine() {
        pc::set_current(nullptr);
        std::error_code ec;
        fs::remove_all(drive, ec);
    }
    RunMachine(const RunMachine&) = delete;
    RunMachine& operator=(const RunMachine&) = delete;

    // Puts a fixture (or bundled) module on drive A, under `as` or its own name.
    void put(const fs::path& file, const std::string& as = "") {
        fs::copy_file(file, drive / (as.empty() ? file.filename().string() : as), fs::copy_options::overwrite_existing);
    }
    void put_fixture(const std::string& name, const std::string& as = "") { put(kRunFixtures / (name + ".KMD"), as); }
    void put_bundled() {
        for (const auto& e : fs::directory_iterator(kBundled))
            if (e.path().extension() == ".KMD") put(e.path());
    }

    // Boots and runs start-up with these DOS arguments; returns nothing, the machine is ready.
    void start(const std::vector<std::string>& args = {}) {
        profile.program_args = args;
        nvram.bytes = pc::cmos_defaults(profile);
        boot::Options options;
        options.front = &typist;
        options.watchdog_ns = 60'000'000'000ull;
        boot::Booted b = boot::start_new(profile, nvram, options);
        machine = std::move(b.machine);
        argv_ = std::make_unique<app::ArgVector>(b.argv);
        program_startup(argv_->argc(), argv_->argv());
    }
    pc::Machine& m() { return *machine; }

    // Main-menu choice 1: true when it returned (the operator quit the dialogue), false when
    // the run ended otherwise (the keys ran out: `stopped` says how).
    std::string stopped;
    bool choose_1() {
        try {
            run_diagnostics();
        } catch (const pc::MachineStop& stop) {
            stopped = stop.what();
            return false;
        }
        return true;
    }

    // The work area, by slot.
    int testnum(int slot) { return static_cast<int8_t>(wa::get8(wa::slot_offset(slot) + wa::rec::testnum)); }
    std::string filenm(int slot) { return m().mem.peek_string(wa::at(wa::slot_offset(slot) + wa::rec::filenm), 9); }
    std::string testdesc(int slot) {
        return m().mem.peek_string(wa::at(wa::slot_offset(slot) + wa::rec::testdesc), 62);
    }
    uint16_t field16(int slot, uint16_t f) { return wa::get16(static_cast<uint16_t>(wa::slot_offset(slot) + f)); }
    uint8_t field8(int slot, uint16_t f) { return wa::get8(static_cast<uint16_t>(wa::slot_offset(slot) + f)); }
    uint16_t testindex() { return wa::get16(wa::testindex.offset); }

    // A screen row's text, and whether any screen seen at a key wait showed `text`.
    static std::string row(const pc::Screen& s, int r) {
        std::string t;
        for (const pc::Cell& c : s.cells[static_cast<size_t>(r)]) t.push_back(static_cast<char>(c.ch ? c.ch : ' '));
        return t;
    }
    bool saw(const std::string& text) const {
        for (const pc::Screen& s : typist.seen)
            for (int r = 0; r < pc::Screen::kRows; ++r)
                if (row(s, r).find(text) != std::string::npos) return true;
        return false;
    }
    int seen_count(const std::string& text) const {
        int n = 0;
        for (const pc::Screen& s : typist.seen)
            for (int r = 0; r < pc::Screen::kRows; ++r)
                if (row(s, r).find(text) != std::string::npos) ++n;
        return n;
    }

private:
    std::unique_ptr<app::ArgVector> argv_;
};

}  // namespace kmqt::testing
