// kmqt runs from the outside on one machine folder: what a folder handed over with planted links
// cannot make a run do, what two processes on one folder see, and what kmqt module leaves.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kmqt_process.h"

namespace {

namespace fs = std::filesystem;
using kmqt::testing::Clock;
using kmqt::testing::Kmqt;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Folder {
    fs::path root = fs::path(::testing::TempDir()) / ("kmqt_folder_runs_" + std::to_string(::getpid()));
    fs::path machine = root / "m";
    fs::path script = root / "end.script";
    Folder() {
        fs::remove_all(root);
        fs::create_directories(root);
        std::ofstream(script) << "end\n";
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<std::string> run_args() const { return {"--machine", machine.string(), "--script", script.string()}; }
};

int pid_max() {
    std::ifstream in("/proc/sys/kernel/pid_max");
    int n = 32768;
    in >> n;
    return n;
}

// A folder handed over with a link at every name a run could choose for a temporary file,
// each leading to a file outside: the run saves its CMOS memory, and the file outside stays as
// it was. The names of this run's own process id are planted by the process itself, just
// before it becomes kmqt; every other id up to the host's limit is planted beforehand.
TEST(FolderRuns, PlantedLinksAtEveryTemporaryNameAreNeverWrittenThrough) {
    Folder f;
    Kmqt make(f.run_args());
    ASSERT_EQ(make.finish(), 0) << make.output;
    const fs::path victim = f.root / "victim.txt";
    std::ofstream(victim) << "precious";
    const int last = std::min(pid_max(), 1 << 16);
    for (int pid = 1; pid <= last; ++pid)
        for (const char* file : {"cmos.bin", "clock-offset"})
            fs::create_symlink(victim, f.machine / (std::string(file) + ".tmp-" + std::to_string(pid)));
    // Without its CMOS memory the machine starts as one whose battery was disconnected, and
    // the power-on test's verdict is saved.
    fs::remove(f.machine / "cmos.bin");
    const std::string target = victim.string();
    Kmqt run(f.run_args(), false, [&](pid_t self) {
        for (const char* file : {"/cmos.bin.tmp-", "/clock-offset.tmp-"}) {
            const std::string name = f.machine.string() + file + std::to_string(self);
            ::unlink(name.c_str());
            if (::symlink(target.c_str(), name.c_str()) != 0) ::_exit(126);
        }
    });
    EXPECT_EQ(run.finish(), 0) << run.output;
    EXPECT_EQ(read(victim), "precious");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.machine / "cmos.bin")));
    EXPECT_EQ(fs::file_size(f.machine / "cmos.bin"), 64u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.machine / ("cmos.bin.tmp-" + std::to_string(run.pid)))));
}

// Two processes on one folder: while one run has it, a second is refused at its start with
// the folder and the process named (exit 2), before it reads its script or touches a file;
// kmqt module --machine reads the folder meanwhile and is not refused. Once the first run has
// ended, the folder is free again.
TEST(FolderRuns, ASecondRunOnAFolderInUseIsRefused) {
    Folder f;
    Kmqt make(f.run_args());
    ASSERT_EQ(make.finish(), 0) << make.output;
    // The first run waits for its script on standard input: it holds the folder meanwhile.
    Kmqt first({"--machine", f.machine.string(), "--script", "-"}, true);
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (read(f.machine / "run.lock") != std::to_string(first.pid) + "\n" && Clock::now() < end) ::usleep(10000);
    ASSERT_EQ(read(f.machine / "run.lock"), std::to_string(first.pid) + "\n");

    Kmqt second(f.run_args());
    EXPECT_EQ(second.finish(), 2) << second.output;
    EXPECT_EQ(second.output, "kmqt: the machine folder " + f.machine.string() +
                                 " is in use by another run of kmqt (process " + std::to_string(first.pid) +
                                 "); end that run first, or give this one another folder with --machine\n");
    Kmqt module({"module", KMD_DIR "/CPUTEST.KMD", "--mode", "2", "--machine", f.machine.string()});
    EXPECT_EQ(module.finish(), 0) << module.output;
    EXPECT_NE(module.output.find("result 0 (result_ok)"), std::string::npos) << module.output;

    ASSERT_EQ(::write(first.in, "end\n", 4), 4);
    first.close_input();
    EXPECT_EQ(first.finish(), 0) << first.output;
    Kmqt after(f.run_args());
    EXPECT_EQ(after.finish(), 0) << after.output;
}

// kmqt module keeps the module's copy in a folder of its own under TMPDIR. A SIGTERM (or
// SIGINT, SIGHUP) while the module runs ends the command as the signal does, the folder gone;
// a SIGKILL leaves it, and the next kmqt module removes it, once its process is gone. Folders
// of live processes stay, and so does what only looks like one.
TEST(FolderRuns, KmqtModuleLeavesNoFolderBehind) {
    Folder f;
    const fs::path tmp = f.root / "tmp";
    fs::create_directories(tmp);
    const std::string env = "TMPDIR=" + tmp.string();
    auto folders = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto wait_for_folder = [&] {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (folders().empty() && Clock::now() < end) ::usleep(5000);
        return !folders().empty();
    };
    const std::vector<std::string> spin = {"module", FIXTURES "/SPIN.KMD", "--mode", "2", "--watchdog", "0"};

    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        Kmqt run(spin, false, {}, {env});
        ASSERT_TRUE(wait_for_folder());
        ::usleep(100000);  // the module runs
        ::kill(run.pid, sig);
        EXPECT_EQ(run.finish(), 128 + sig) << run.output;
        EXPECT_TRUE(folders().empty()) << sig;
    }

    Kmqt killed(spin, false, {}, {env});
    ASSERT_TRUE(wait_for_folder());
    ::kill(killed.pid, SIGKILL);
    EXPECT_EQ(killed.finish(), 128 + SIGKILL);
    ASSERT_EQ(folders().size(), 1u);
    const std::string left = folders()[0];
    EXPECT_EQ(left.rfind("kmqt-module-" + std::to_string(killed.pid) + "-", 0), 0u) << left;
    const std::string live = "kmqt-module-" + std::to_string(::getpid()) + "-abcdef";
    fs::create_directories(tmp / live);
    fs::create_directories(tmp / "kmqt-module-notes");
    Kmqt next({"module", KMD_DIR "/CPUTEST.KMD"}, false, {}, {env});
    EXPECT_EQ(next.finish(), 0) << next.output;
    EXPECT_EQ(folders(), (std::vector<std::string>{live, "kmqt-module-notes"}));
}

}  // namespace
