// A whole virtual PC running the program from start-up, with drive A a fresh folder that holds
// the module files a test puts there, and the typist typing queued keys (script notation) at each
// real wait for a key, keeping the screen it saw there. With no key left it powers the machine
// off, which ends the run.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "base/workarea.h"
#include "modules/run_diagnostics.h"
#include "platform/pc/stop.h"
#include "shell/startup.h"
#include "support/program_pc.h"
#include "support/temp_folder.h"

namespace kmqt::testing {

inline const fs::path kRunFixtures = RUN_FIXTURES;
inline const fs::path kBundled = KMD_DIR;

class RunMachine : public ProgramPc {
public:
    TempFolder folder{"kmqt-runs"};
    fs::path drive = folder.path();  // drive A

    RunMachine() {
        profile.drives[0] = drive;
        watchdog_ns = 60'000'000'000ull;
        typist.keep_screens = true;
    }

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
        power_on();
        argv_ = std::make_unique<ArgVector>(argv);
        program_startup(argv_->argc(), argv_->argv());
    }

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

    // A screen row's text, and whether (how often) the screens seen at key waits showed `text`.
    static std::string row(const pc::Screen& s, int r) { return row_text(s, r); }
    bool saw(const std::string& text) const { return seen_count(text) > 0; }
    int seen_count(const std::string& text) const { return rows_showing(typist.seen, text); }

private:
    std::unique_ptr<ArgVector> argv_;
};

}  // namespace kmqt::testing
