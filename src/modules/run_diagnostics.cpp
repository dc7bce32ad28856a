// run_diagnostics: discovery and loading on the first choice of menu entry 1, then the run
// dialogue, or in debug mode the dump in its place, after whose key the main menu follows.
#include "modules/run_diagnostics.h"

#include "base/console.h"
#include "base/workarea.h"
#include "modules/find_modules.h"
#include "modules/ident_load.h"
#include "modules/show_diagcom.h"
#include "modules/sort_diagcom.h"
#include "platform/dos/crt.h"
#include "runs/run_dialogue.h"

namespace kmqt {

namespace {

constexpr char kBell = 7;
constexpr const char* kLoading = "LOADING DIAGNOSTIC TESTS. PLEASE WAIT";
constexpr const char* kNoFiles = "%c\nError: No matching files found";
constexpr const char* kUnlisted = "%cfrom find_modules: %u more module files not loaded (the path list is full)\n";
constexpr const char* kLeftOver = "%cfrom run_diagnostics: %u more module files not loaded (at most %u tests)\n";

void load_tests() {
    scr_clear();
    scr_goto(10, 20, 0);
    crt::printf("%s", kLoading);
    uint16_t unlisted = 0;
    crt::FarPtr list = find_modules(&unlisted);
    if (list == crt::FarPtr{}) {
        crt::printf(kNoFiles, kBell);
        kbd_get();
        return;
    }
    wa::put16(wa::testindex.offset, 0);
    unsigned left_over = 0;
    for (crt::FarPtr path = list; !path_list_end(path); path = next_path(path)) {
        uint16_t registered = wa::get16(wa::testindex.offset);
        if (registered >= wa::kSlots) {
            ++left_over;  // never opened
            continue;
        }
        if (ident_load(path)) wa::put16(wa::testindex.offset, static_cast<uint16_t>(registered + 1));
    }
    crt::farfree(list);
    // Slots behind the registered tests are empty, whatever a module wrote into them while it
    // identified itself: a test number left there would be sorted in among the registered ones.
    for (int i = wa::get16(wa::testindex.offset); i < wa::kSlots; ++i)
        wa::put8(static_cast<uint16_t>(wa::slot_offset(i) + wa::rec::testnum), 0);
    // Files that were found but never tried are not passed over in silence.
    if (unlisted) {
        scr_clear();
        crt::printf(kUnlisted, kBell, static_cast<unsigned>(unlisted));
        kbd_get();
    }
    if (left_over) {
        scr_clear();
        crt::printf(kLeftOver, kBell, left_over, static_cast<unsigned>(wa::kSlots));
        kbd_get();
    }
}

}  // namespace

void run_diagnostics() {
    if (wa::get16(wa::tests_loaded.offset) == 0) {
        load_tests();
        sort_diagcom();
        wa::put16(wa::tests_loaded.offset, 1);
    }
    if (wa::get16(wa::debug_mode.offset) == 1)
        show_diagcom();
    else
        run_dialogue();
}

}  // namespace kmqt
