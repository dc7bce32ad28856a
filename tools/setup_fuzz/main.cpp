// setup-fuzz [--sessions N] [--keys K] [--seed S] [--cases C] [--long] [-v]: random-key sessions
// of the setup editor on random machines, and the pure pieces against their models; prints
// every finding with its seed, machine and keys. Exit status 1 when anything was found.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "setup_fuzz.h"

// Turns the options into limits and a starting seed, then runs the time-and-date check, the
// console check and the sessions in that order. The report lambda prints each result's findings
// and adds them to one running total, which decides the exit status. Sessions also feed a tally of
// endings and a deepest-stack figure for the closing summary.
int main(int argc, char** argv) {
    int sessions = 200, keys = 300, cases = 20000;
    uint32_t seed = 1;
    bool long_waits = false, verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i past the number it consumes, so the loop doesn't take that number for an option.
        // Text without leading digits reads as 0.
        auto value = [&]() -> long {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "setup-fuzz: %s needs a number\n", a.c_str());
                std::exit(2);
            }
            return std::strtol(argv[++i], nullptr, 10);
        };
        if (a == "--sessions")
            sessions = static_cast<int>(value());
        else if (a == "--keys")
            keys = static_cast<int>(value());
        else if (a == "--seed")
            seed = static_cast<uint32_t>(value());
        else if (a == "--cases")
            cases = static_cast<int>(value());
        else if (a == "--long")
            long_waits = true;
        else if (a == "-v")
            verbose = true;
        else {
            std::fprintf(stderr, "usage: setup-fuzz [--sessions N] [--keys K] [--seed S] [--cases C] [--long] [-v]\n");
            return 2;
        }
    }
    int found = 0;
    auto report = [&](const std::string& what, const std::vector<std::string>& findings) {
        for (const std::string& f : findings) std::printf("%s: %s\n", what.c_str(), f.c_str());
        found += static_cast<int>(findings.size());
    };
    report("time and date, seed " + std::to_string(seed), kmqt::testing::fuzz_time_date(seed, cases));
    // The default 20000 cases give 1000 console cases; fewer than 20 give none.
    report("console, seed " + std::to_string(seed), kmqt::testing::fuzz_console(seed, cases / 20));
    std::map<std::string, int> endings;
    int deepest = 0;
    for (int n = 0; n < sessions; ++n) {
        // Each session has its own seed, so one can be replayed alone: with --seed 1, n = 6 runs
        // seed 7, which --seed 7 --sessions 1 repeats if --keys and --long are unchanged.
        const uint32_t s = seed + static_cast<uint32_t>(n);
        const kmqt::testing::Session session = kmqt::testing::fuzz_session(s, keys, long_waits);
        ++endings[session.ending.empty() ? "none" : session.ending];
        deepest = std::max(deepest, session.stack_used);
        if (verbose) std::printf("session %u: %s, %s\n", s, session.machine.c_str(), session.ending.c_str());
        if (session.findings.empty()) continue;
        std::printf("session %u (%s):\n  keys: %s\n", s, session.machine.c_str(), session.keys.c_str());
        report("  session " + std::to_string(s), session.findings);
    }
    std::printf("%d sessions:", sessions);
    for (const auto& [ending, count] : endings) std::printf(" %s %d", ending.c_str(), count);
    std::printf("; the editor's stack at most %d bytes deep; %d findings\n", deepest, found);
    // Not the count itself: where a status keeps only eight bits, 256 findings would read as
    // success.
    return found ? 1 : 0;
}
