// kmqt-fuzz pieces [--seed S] [--count N]
// kmqt-fuzz scripts --kmqt FILE --modules DIR --fixtures DIR --work DIR [--seed S] [--count N]
//                   [--keys N] [--timeout SECONDS] [--only CASE]
// Exit status 0 when nothing was found, 1 with findings, 2 for bad usage.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: kmqt-fuzz pieces [--seed S] [--count N]\n"
                 "       kmqt-fuzz scripts --kmqt FILE --modules DIR --fixtures DIR --work DIR [--seed S] [--count N]\n"
                 "                         [--keys N] [--timeout SECONDS] [--only CASE]\n");
    return 2;
}

bool number(const char* text, uint64_t& out) {
    char* end = nullptr;
    out = std::strtoull(text, &end, 10);
    return end && *end == '\0' && end != text;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // findings show as they come, also in a log file
    if (argc < 2) return usage();
    const std::string what = argv[1];
    kmqt::fuzz::ScriptOptions o;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        uint64_t n = 0;
        if (opt == "--seed" && number(value, n))
            o.seed = n;
        else if (opt == "--count" && number(value, n))
            o.count = n;
        else if (opt == "--keys" && number(value, n))
            o.keys = static_cast<unsigned>(n);
        else if (opt == "--timeout" && number(value, n))
            o.timeout_s = static_cast<unsigned>(n);
        else if (opt == "--only" && number(value, n))
            o.only = n;
        else if (opt == "--kmqt")
            o.kmqt = value;
        else if (opt == "--modules")
            o.modules = value;
        else if (opt == "--fixtures")
            o.fixtures = value;
        else if (opt == "--work")
            o.work = value;
        else
            return usage();
    }
    int found = 0;
    if (what == "pieces") {
        found = kmqt::fuzz::fuzz_pieces(o.seed, o.count);
    } else if (what == "scripts") {
        if (o.kmqt.empty() || o.modules.empty() || o.fixtures.empty() || o.work.empty()) return usage();
        found = kmqt::fuzz::fuzz_scripts(o);
    } else {
        return usage();
    }
    std::printf("kmqt-fuzz %s: seed %llu, %llu cases, %d finding%s\n", what.c_str(),
                static_cast<unsigned long long>(o.seed), static_cast<unsigned long long>(o.count), found,
                found == 1 ? "" : "s");
    return found ? 1 : 0;
}
