// kmqt runs from the outside on one machine folder: what a folder handed over with planted links
// cannot make a run do, and what two processes on one folder see.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One kmqt process: its arguments, standard input from a pipe the test holds (closed at once
// unless `hold_input`), standard output and error collected. `before` runs in the child just
// before kmqt replaces it, with the child's (and so kmqt's) process id.
struct Kmqt {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string output;  // standard output and standard error together
    int status = -1;

    Kmqt(const std::vector<std::string>& args, bool hold_input = false, const std::function<void(pid_t)>& before = {},
         const std::vector<std::string>& env = {}) {
        int pin[2], pout[2];
        if (::pipe(pin) != 0 || ::pipe(pout) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pin[0], 0);
            ::dup2(pout[1], 1);
            ::dup2(pout[1], 2);
            ::close(pin[0]);
            ::close(pin[1]);
            ::close(pout[0]);
            ::close(pout[1]);
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            if (before) before(::getpid());
            std::vector<char*> argv{const_cast<char*>(KMQT_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(KMQT_BINARY, argv.data());
            ::_exit(127);
        }
        ::close(pin[0]);
        ::close(pout[1]);
        in = pin[1];
        out = pout[0];
        if (!hold_input) close_input();
    }
    ~Kmqt() {
        if (pid > 0 && status < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        close_input();
        if (out >= 0) ::close(out);
    }
    void close_input() {
        if (in >= 0) ::close(in);
        in = -1;
    }
    // Reads what the process writes until `text` shows (true) or the time is up.
    bool wait_for(const std::string& text, int ms = 20000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (output.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || out < 0) return false;
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0) {
                ::close(out);
                out = -1;
                return output.find(text) != std::string::npos;
            }
            output.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    // The exit status once the process has ended (-1 when it has not within the time, or died
    // of a signal: then 128 + the signal).
    int finish(int ms = 60000) {
        wait_for("\x01never\x01", ms);
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (status < 0 && Clock::now() < end) {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            ::usleep(10000);
        }
        return status;
    }
};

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

}  // namespace
