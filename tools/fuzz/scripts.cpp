// Random headless scripts: a fresh machine with drives A, B and C, the bundled modules and a
// random handful of fixture modules (misbehaving ones among them) on drive A, then keys, faults
// and waits drawn at random, biased toward answers the dialogues take so that runs happen. A run
// must end with exit status 0 or 1, within its time, without a sanitizer's report, and leave
// nothing but the machine's own files and error logs behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fuzz.h"

extern char** environ;

namespace kmqt::fuzz {

namespace fs = std::filesystem;

namespace {

// Answers the menus and the dialogue take, and keys that go where they should not.
const char* const kAnswers[] = {
    "",  "1", "2",   "3",   "9",     "1",     "1",
    "2", "q", "Q",   "c",   "C",     "0",     "2",
    "3", "7", "3,7", "1 2", "y",     "n",     "Y",
    "N", "t", "T",   "p",   "a",     "b",     "c",
    "d", "e", "4",   "12q", "65535", "65536", "1,2,3,4,5,6,7,8",
};
const char* const kOddKeys[] = {
    "<Backspace>", "<Esc>",  "<Tab>",   "<Ctrl-C>", "<Ctrl-Break>", "<Ctrl-Z>", "<F3>",
    "<F1>",        "<Left>", "<Right>", "<Up>",     "<Del>",        "<<",       "-",
    ",",           ";",      "x",       "<Alt-X>",
};
// Of the board's faults none that stops the keyboard or the timer, nor parity where the program
// lives: those end a run as the AT would, which is not what this looks for.
const char* const kFaults[] = {
    "printer-offline on",
    "printer-offline off",
    "printer-paper-out on",
    "printer-paper-out off",
    "printer-busy-us 5000000",
    "printer-busy-us 100",
    "stuck-bits 9A001:04:00",
    "stuck-bits off",
    "clock-stopped on",
    "clock-stopped off",
    "serial-line-lost com1:cts",
    "serial-line-lost off",
    "serial-data-bits com2:01",
    "serial-data-bits off",
    "irq-dead 8",
    "irq-dead off",
    "irq-mask-stuck 11:1",
    "irq-mask-stuck off",
    "refresh-stopped on",
    "refresh-stopped off",
    "parity-error 7A123",
    "parity-error off",
    "speaker-gate-stuck low",
    "speaker-gate-stuck off",
};
// Fixture modules a machine may get: they fail, stop, ask, crash, break the keyboard and
// return, write their record, refuse, flood the message buffer.
const char* const kFixtures[] = {
    "ERROR",  "STOP",     "OTHER",  "ASK",    "CTRLC",  "TYPESX", "LONGTEXT", "CRASH1", "CRASH2",
    "CRASH3", "CRASH4",   "CRASH5", "BROKE1", "BROKE2", "BROKE3", "BROKE4",   "BROKE5", "WRITEREC",
    "REFUSE", "REFUSEHK", "T200",   "OK",     "N01",    "N02",    "N03",
};

std::string odd_line(Random& r) {
    std::string s;
    const size_t n = 1 + below(r, chance(r, 10) ? 140 : 6);
    for (size_t i = 0; i < n; ++i) {
        if (!chance(r, 70))
            s += kOddKeys[below(r, std::size(kOddKeys))];
        else if (chance(r, 10))
            s += "<Space>";  // a blank at the end of a command would be cut
        else
            s.push_back("0123456789,q"[below(r, 12)]);
    }
    return s;
}

std::string make_script(Random& r, unsigned commands) {
    std::ostringstream out;
    out << "# kmqt-fuzz\n";
    for (unsigned i = 0; i < commands; ++i) {
        const unsigned what = static_cast<unsigned>(below(r, 100));
        if (what < 70) {
            out << "keys " << kAnswers[below(r, std::size(kAnswers))] << "<Enter>\n";
        } else if (what < 85) {
            out << "keys " << odd_line(r) << (chance(r, 60) ? "<Enter>" : "") << "\n";
        } else if (what < 90) {
            out << "fault " << kFaults[below(r, std::size(kFaults))] << "\n";
        } else if (what < 95) {
            // For a run that only polls the keyboard: a continuous run, a module's own loop.
            out << "typeahead " << (chance(r, 70) ? "<Ctrl-C>" : "x") << "\n";
        } else if (what < 98) {
            out << "sleep 0." << 1 + below(r, 9) << "\n";
        } else {
            out << "screen screen.txt\n";
        }
    }
    out << "end\n";
    return out.str();
}

struct Ran {
    int status = -1;  // exit status, or -1
    int signal = 0;   // the signal that ended it
    bool hung = false;
    std::string err;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Ran spawn(const std::vector<std::string>& args, const fs::path& cwd, unsigned timeout_s) {
    Ran ran;
    const fs::path err_file = cwd / ".stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A sanitizer's report must not pass for the exit status 1 of a failed wait.
    std::vector<std::string> env_text = {"ASAN_OPTIONS=exitcode=86:detect_leaks=1",
                                         "UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1"};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0 && std::string(*e).rfind("UBSAN_OPTIONS=", 0) != 0)
            env.push_back(*e);
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env.data()) != 0) {
        ran.err = "cannot start " + args[0];
        posix_spawn_file_actions_destroy(&fa);
        return ran;
    }
    posix_spawn_file_actions_destroy(&fa);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    int wstatus = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > until) {
            ran.hung = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(wstatus)) ran.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) ran.signal = WTERMSIG(wstatus);
    ran.err = read_file(err_file);
    fs::remove(err_file);
    return ran;
}

void copy_modules(const fs::path& from, const fs::path& to, const std::set<std::string>& only = {}) {
    for (const auto& e : fs::directory_iterator(from)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".KMD") continue;
        if (!only.empty() && !only.count(e.path().stem().string())) continue;
        fs::copy_file(e.path(), to / name, fs::copy_options::overwrite_existing);
    }
}

// What a run may leave in its machine folder: the machine's own files, the modules put on
// drive A, and an error log on each drive.
std::vector<std::string> strays(const fs::path& machine, const std::set<std::string>& before) {
    const std::set<std::string> own = {
        "machine.toml", "cmos.bin", "clock-offset", "printer.txt", "run.lock", "A", "B", "C"};
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(machine)) {
        const fs::path rel = fs::relative(e.path(), machine);
        const std::string r = rel.generic_string();
        if (before.count(r)) continue;
        const std::string top = rel.begin()->string();
        if (rel.has_parent_path() && (top == "A" || top == "B" || top == "C") && rel.filename() == "ERROR.LOG")
            continue;
        if (!rel.has_parent_path() && own.count(r)) continue;
        out.push_back(r);
    }
    return out;
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.insert(fs::relative(e.path(), dir).generic_string());
    return out;
}

}  // namespace

int fuzz_scripts(const ScriptOptions& given) {
    // Each run starts in a folder of its own: every path must hold from there.
    ScriptOptions o = given;
    for (fs::path* p : {&o.kmqt, &o.modules, &o.fixtures, &o.work}) *p = fs::absolute(*p);
    Random r(o.seed);
    int found = 0;
    fs::create_directories(o.work);
    for (uint64_t k = 0; k < o.count; ++k) {
        // Every draw of a case first, so that --only gives the same case as a whole round.
        std::set<std::string> chosen;
        for (unsigned n = static_cast<unsigned>(below(r, 9)); n > 0; --n)
            chosen.insert(kFixtures[below(r, std::size(kFixtures))]);
        const bool fixtures_only = chance(r, 40);
        const std::string script = make_script(r, 1 + static_cast<unsigned>(below(r, o.keys)));
        const bool debug = chance(r, 20);
        if (o.only && *o.only != k) continue;

        const fs::path here = o.work / ("case-" + std::to_string(o.seed) + "-" + std::to_string(k));
        fs::remove_all(here);
        const fs::path machine = here / "machine", out = here / "out";
        fs::create_directories(out);
        std::ofstream(here / "make.script") << "end\n";
        Ran made = spawn({o.kmqt.string(), "--machine", machine.string(), "--script", (here / "make.script").string()},
                         out, o.timeout_s);
        if (made.status != 0) {
            std::printf("finding: %s: the machine folder was not made: %s\n", here.c_str(), made.err.c_str());
            ++found;
            continue;
        }
        // Drives B and C beside A; D stays unmapped.
        fs::create_directories(machine / "B");
        fs::create_directories(machine / "C");
        std::string toml = read_file(machine / "machine.toml");
        const size_t at = toml.find("A = \"A\"");
        if (at != std::string::npos) toml.insert(at + 7, "\nB = \"B\"\nC = \"C\"");
        std::ofstream(machine / "machine.toml") << toml;
        if (!chosen.empty()) copy_modules(o.fixtures, machine / "A", chosen);
        if (fixtures_only) {
            for (const auto& e : fs::directory_iterator(machine / "A")) fs::remove(e.path());
            copy_modules(o.fixtures, machine / "A", chosen.empty() ? std::set<std::string>{"ERROR"} : chosen);
        }
        const std::set<std::string> before = listing(machine);

        std::ofstream(here / "fuzz.script") << script;
        std::vector<std::string> args = {
            o.kmqt.string(), "--machine", machine.string(), "--script", (here / "fuzz.script").string(),
            "--watchdog",    "30",        "--reboot"};
        if (debug) args.push_back("d");
        const Ran ran = spawn(args, out, o.timeout_s);

        std::vector<std::string> problems;
        if (ran.hung) problems.push_back("still running after " + std::to_string(o.timeout_s) + " s");
        if (ran.signal) problems.push_back("ended by signal " + std::to_string(ran.signal));
        if (!ran.hung && !ran.signal && ran.status != 0 && ran.status != 1)
            problems.push_back("exit status " + std::to_string(ran.status));
        for (const char* mark : {"AddressSanitizer", "runtime error:", "LeakSanitizer"})
            if (ran.err.find(mark) != std::string::npos) problems.push_back(std::string("sanitizer: ") + mark);
        for (const std::string& s : strays(machine, before)) problems.push_back("left behind: " + s);
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().filename() != "screen.txt")
                problems.push_back("written beside the script: " + e.path().filename().string());
        if (std::getenv("KMQT_FUZZ_VERBOSE"))
            std::printf("case %llu: exit %d, %zu script bytes: %s", static_cast<unsigned long long>(k), ran.status,
                        script.size(), ran.err.empty() ? "\n" : ran.err.c_str());
        if (problems.empty()) {
            if (!o.only) fs::remove_all(here);
            continue;
        }
        ++found;
        std::printf("finding: seed %llu case %llu (%s):\n", static_cast<unsigned long long>(o.seed),
                    static_cast<unsigned long long>(k), here.c_str());
        for (const std::string& p : problems) std::printf("  %s\n", p.c_str());
        if (!ran.err.empty()) std::printf("  stderr: %s\n", ran.err.substr(0, 2000).c_str());
    }
    return found;
}

}  // namespace kmqt::fuzz
