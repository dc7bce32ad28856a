// Seeded random checks of the setup editor: its pure pieces against small reference models, and
// whole editor sessions of random keys on random machines, each judged by what it may leave
// behind. Shared by the unit tests (a few seeds) and tools/setup_fuzz (as many as asked).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kmqt::testing {

// parse_time_date with the date and time tests, against a model of the accepted lines.
std::vector<std::string> fuzz_time_date(uint32_t seed, int cases);
// read_number, put_kb, put_type and cmos_checksum on a virtual PC, against their models.
std::vector<std::string> fuzz_console(uint32_t seed, int cases);

struct Session {
    std::string machine;  // what the machine was, for the report
    std::string keys;     // every key typed, in the script's names
    std::string ending;   // "esc", "return", "save" (the machine restarted)
    std::vector<std::string> findings;
    int stack_used = 0;  // the deepest the editor's own stack went, in bytes
};
// One run of cmos_setup: `random_keys` random keys (with random pauses between them), then keys
// that lead out of any question, until the editor returns or restarts the machine. `long_waits`
// lets some pauses last minutes, so the running clock is left open for long.
Session fuzz_session(uint32_t seed, int random_keys, bool long_waits = false);

}  // namespace kmqt::testing
