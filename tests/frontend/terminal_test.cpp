// The terminal front end from the outside: kmqt in a pseudo-terminal of a given size and type,
// its output read as a terminal would receive it, keys written as a user types them.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Session {
    pid_t pid = -1;
    int fd = -1;
    std::string out;  // everything the program wrote to the terminal
    int status = -1;
    kmqt::testing::TempFolder parent{"kmqt-terminal"};
    fs::path machine;

    // The machine folder a session runs on: made by kmqt from the template unless a test made it first.
    fs::path machine_dir() const { return parent / "machine"; }
    Session(int rows, int cols, const std::string& term, std::vector<std::string> env = {},
            const std::function<void(const fs::path&)>& prepare = {}) {
        machine = machine_dir();
        if (prepare) prepare(machine);
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        pid = ::forkpty(&fd, nullptr, nullptr, &ws);
        if (pid == 0) {
            ::unsetenv("LINES");
            ::unsetenv("COLUMNS");
            ::unsetenv("NO_COLOR");
            ::setenv("TERM", term.c_str(), 1);
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            const std::string dir = machine.string();
            ::execl(KMQT_BINARY, KMQT_BINARY, "--machine", dir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Session() {
        if (pid > 0 && status < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) ::close(fd);
    }
    // Reads until `text` has been written (true) or the time is up.
    bool wait_for(const std::string& text, int ms = 20000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (out.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return out.find(text) != std::string::npos;
            out.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(::write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Waits for the program to end; its exit status, or -1.
    int finish(int ms = 20000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            wait_for("\x01never\x01", 50);  // keep draining the terminal
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return status;
            }
        }
        return -1;
    }
};

constexpr const char* kMenu = "SELECT THE ACTION DESIRED";
constexpr const char* kQuit = "\x1dq";  // Ctrl-] q
constexpr const char* kHint = "Ctrl-] q: power off and quit";

// An 8-colour terminal with 64 pairs (xterm, screen, the Linux console) gets the PC's colours:
// the main menu's frame is black on light grey. 80 x 24 is enough, and the hint shows.
TEST(Terminal, EightColoursAt80x24) {
    Session s(24, 80, "xterm");
    ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
    EXPECT_NE(s.out.find("\x1b[30m\x1b[47m"), std::string::npos) << "no black on grey";
    EXPECT_TRUE(s.wait_for(kHint, 2000));
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
}

TEST(Terminal, QuitHintAt80x25) {
    Session s(25, 80, "xterm-256color");
    ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
    EXPECT_TRUE(s.wait_for(kHint, 2000)) << s.out;
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
}

TEST(Terminal, NoColorGivesBoldAndReverseOnly) {
    Session s(25, 80, "xterm", {"NO_COLOR=1"});
    ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
    EXPECT_EQ(s.out.find("\x1b[47m"), std::string::npos);
    EXPECT_TRUE(std::regex_search(s.out, std::regex("\x1b\\[[0-9;]*7m")));  // reverse video (SGR 7)
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
}

TEST(Terminal, DumbTerminalIsRefused) {
    Session s(24, 80, "dumb");
    EXPECT_TRUE(s.wait_for("TERM=dumb cannot place the cursor")) << s.out;
    EXPECT_EQ(s.finish(), 2);
}

// Too small: a message, and keys typed meanwhile do not reach the machine unseen (the 9 and
// Enter would otherwise leave the menu); Ctrl-] q still quits.
TEST(Terminal, TooSmallHoldsTheKeys) {
    Session s(23, 80, "xterm");
    ASSERT_TRUE(s.wait_for("(it has 80 x 23)")) << s.out;
    s.type("9\r");
    EXPECT_TRUE(s.wait_for("\a", 5000));
    EXPECT_FALSE(s.wait_for("THE SYSTEM WILL NOW RESET", 1000));
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
}

TEST(Terminal, CtrlBracketSWritesAScreenDump) {
    Session s(26, 80, "xterm");
    ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
    s.type("\x1ds");
    ASSERT_TRUE(s.wait_for("screen written to ")) << s.out;
    std::ifstream in(s.machine / "screen-1.txt");
    std::string line;
    int lines = 0;
    bool menu = false;
    while (std::getline(in, line)) ++lines, menu = menu || line.find(kMenu) != std::string::npos;
    EXPECT_EQ(lines, 52);
    EXPECT_TRUE(menu);
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
}

// Ctrl-] h holds the help line "Ctrl-] + q quit ...": the keys it shows work as shown, Ctrl-]
// included, and the command alone works too; no Ctrl-] reaches the machine on the way.
TEST(Terminal, HeldHelpTakesTheCommandsItShows) {
    Session s(26, 80, "xterm");
    ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
    s.type("\x1dh");
    ASSERT_TRUE(s.wait_for("s screen dump")) << s.out;
    s.type("\x1ds");
    ASSERT_TRUE(s.wait_for("screen written to ", 5000)) << s.out;
    EXPECT_TRUE(fs::exists(s.machine / "screen-1.txt"));
    s.type("\x1dh");
    s.type("s");
    for (int i = 0; i < 100 && !fs::exists(s.machine / "screen-2.txt"); ++i) s.wait_for("\x01never\x01", 50);
    EXPECT_TRUE(fs::exists(s.machine / "screen-2.txt"));
    s.type("\x1dh");
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
}

// The power-on screen of a machine whose CMOS memory was lost: 161 and the prompt;
// a key other than F1 leaves it waiting, F1 goes on to the program.
TEST(Terminal, PowerOnScreenWaitsForF1AfterAnError) {
    Session s(25, 80, "xterm", {}, [](const fs::path& machine) {
        const fs::path script = machine.string() + ".script";
        std::ofstream(script) << "end\n";
        const std::string make =
            std::string(KMQT_BINARY) + " --machine " + machine.string() + " --script " + script.string();
        ASSERT_EQ(std::system(make.c_str()), 0);
        fs::remove(script);
        ASSERT_TRUE(fs::remove(machine / "cmos.bin"));
    });
    ASSERT_TRUE(s.wait_for("161-System Options Not Set-(Run SETUP)")) << s.out;
    ASSERT_TRUE(s.wait_for("(RESUME = \"F1\" KEY)")) << s.out;
    s.type("x");
    EXPECT_FALSE(s.wait_for(kMenu, 1000));
    s.type("\x1bOP");  // F1
    EXPECT_TRUE(s.wait_for(kMenu)) << s.out;
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
}

}  // namespace
