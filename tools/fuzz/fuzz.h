// kmqt-fuzz: seeded random drivers over the program's pure pieces (the answer readers, the
// test-number parser, the record's date line) and over random headless scripts run by the kmqt
// binary on fresh machines. Each finding is printed with the seed and case that give it again.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace kmqt::fuzz {

using Random = std::mt19937_64;

inline uint64_t below(Random& r, uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(r); }
inline bool chance(Random& r, unsigned percent) { return below(r, 100) < percent; }

// Runs `count` cases of every piece; returns the number of findings.
int fuzz_pieces(uint64_t seed, uint64_t count);

struct ScriptOptions {
    std::filesystem::path kmqt;      // the binary under test
    std::filesystem::path modules;   // the bundled modules (*.KMD)
    std::filesystem::path fixtures;  // the fixture modules (*.KMD)
    std::filesystem::path work;      // where the machines go (kept for each finding)
    uint64_t seed = 1;
    uint64_t count = 10;
    unsigned keys = 120;  // commands of each script, at most
    // Host seconds a run may take before it counts as hung. A script that waits out a 60-second
    // key limit during a continuous run of the whole suite takes several host seconds, and many
    // times that in the sanitizer build.
    unsigned timeout_s = 600;
    std::optional<uint64_t> only;  // run this case of the round alone, and keep its folder
};

// Runs `count` random scripts; returns the number of findings.
int fuzz_scripts(const ScriptOptions& options);

}  // namespace kmqt::fuzz
