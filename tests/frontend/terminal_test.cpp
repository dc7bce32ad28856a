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
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "ansi_replay.h"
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
            const std::function<void(const fs::path&)>& prepare = {}, std::vector<std::string> args = {}) {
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
            std::vector<char*> argv = {const_cast<char*>(KMQT_BINARY), const_cast<char*>("--machine"),
                                       const_cast<char*>(dir.c_str())};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(KMQT_BINARY, argv.data());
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
    // The same on what the terminal shows as text, its escape sequences taken out (a line may
    // come in several pieces, as the program draws it).
    bool wait_for_text(const std::string& text, int ms = 20000) {
        static const std::regex kEscapes("\x1b(\\[[0-9;?]*[ -/]*[@-~]|\\][^\x07]*\x07|[()][0-9A-Za-z]|[=>])");
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (std::regex_replace(out, kEscapes, "").find(text) != std::string::npos) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            wait_for("\x01never\x01", static_cast<int>(std::min<long>(left, 100)));
        }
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

// Too small: a message that says so, and keys typed meanwhile do not reach the machine unseen
// (the 9 and Enter would otherwise leave the menu); Ctrl-] q still quits.
TEST(Terminal, TooSmallHoldsTheKeys) {
    Session s(23, 80, "xterm");
    ASSERT_TRUE(s.wait_for("(it has 80 x 23)")) << s.out;
    EXPECT_TRUE(s.wait_for("Until then keys typed do not reach")) << s.out;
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

constexpr const char* kReset = "THE SYSTEM WILL NOW RESET";

// A key that is no command of the held help is typed, not eaten: here the 9 of choice 9.
TEST(Terminal, HeldHelpLetsOtherKeysThrough) {
    Session s(26, 80, "xterm");
    ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
    s.type("\x1dh");
    ASSERT_TRUE(s.wait_for_text("z pause")) << s.out;
    s.type("9\r");
    EXPECT_TRUE(s.wait_for(kReset, 5000)) << s.out;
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

// Alt with a letter comes from a terminal as Esc and the letter at once: one key, Alt-X, which
// the menu's line input passes over. (As Esc, then x, the line would be dropped and "x9" read.)
TEST(Terminal, AltLetterIsOneKey) {
    Session s(26, 80, "xterm");
    ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
    s.type("\x1bx9\r");
    EXPECT_TRUE(s.wait_for(kReset, 5000)) << s.out;
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
}

// A terminal without an alternate screen (the Linux console, a VT100) is wiped at the end, so
// the PC's screen does not stay behind the shell's prompt.
TEST(Terminal, NoAlternateScreenIsWipedAtTheEnd) {
    for (const char* term : {"linux", "vt100"}) {
        SCOPED_TRACE(term);
        Session s(25, 80, term);
        ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
        s.type(kQuit);
        EXPECT_EQ(s.finish(), 0);
        const size_t wiped = s.out.rfind("\x1b[H\x1b[J");
        ASSERT_NE(wiped, std::string::npos) << s.out;
        EXPECT_GT(wiped, s.out.rfind(kMenu));
        EXPECT_EQ(s.out.find_first_not_of(std::string("\0\r\n", 3), wiped + 6), std::string::npos)
            << "drawn after the wipe: " << s.out.substr(wiped);
    }
}

// The keys typed for one pass of test 4 (the timer, about two seconds) from the main menu.
constexpr const char* kRunTest4 = "1\r";
constexpr const char* kTest4Answers = "\r4\r\r\r\r";  // the list, test 4, one pass, no interrogation, logging

// While a module runs the row below the PC's screen says which, in which mode, which pass; the
// title is left alone where there is such a row.
TEST(Terminal, TheRowBelowTheScreenShowsWhatRuns) {
    Session s(27, 80, "xterm-256color");
    ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
    s.type(kRunTest4);
    ASSERT_TRUE(s.wait_for_text("IS THE LIST OF OPTIONS CORRECT")) << s.out;
    s.type(kTest4Answers);
    ASSERT_TRUE(s.wait_for_text("test 4 TIMER", 10000)) << s.out;
    EXPECT_TRUE(s.wait_for_text("pass 1 of 1", 2000)) << s.out;
    EXPECT_TRUE(s.wait_for_text("mode 2 (no interrogation)", 2000)) << s.out;
    EXPECT_EQ(s.out.find("\x1b]2;test"), std::string::npos);
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
}

// Without a row to spare (80 x 25) the line goes into the title of a terminal that has one, and
// the title is given back once no module runs.
TEST(Terminal, WithoutASpareRowTheTitleShowsWhatRuns) {
    Session s(25, 80, "xterm-256color");
    ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
    s.type(kRunTest4);
    ASSERT_TRUE(s.wait_for_text("IS THE LIST OF OPTIONS CORRECT")) << s.out;
    s.type(kTest4Answers);
    ASSERT_TRUE(
        s.wait_for("\x1b]2;test 4 TIMER  pass 1 of 1  mode 2 (no interrogation)  passes 0  errors 0\x07", 10000))
        << s.out;
    EXPECT_TRUE(s.wait_for("\x1b]2;kmqt\x07\x1b[23;2t\x1b[22;2t", 10000)) << "title given back";
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
    EXPECT_NE(s.out.rfind("\x1b[23;2t"), std::string::npos);
}

// Ctrl-] f lists the faults with their values now and sets one; a bad one is named in the
// prompt, which stays open until Esc.
TEST(Terminal, FaultPromptSetsAFaultNow) {
    Session s(26, 80, "xterm");
    ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
    s.type(
        "\x1d"
        "f");
    ASSERT_TRUE(s.wait_for_text("Set a fault")) << s.out;
    EXPECT_TRUE(s.wait_for_text("printer-paper-out")) << s.out;
    EXPECT_TRUE(s.wait_for_text("fixed-disk-failure")) << s.out;
    s.type("bogus 1\r");
    EXPECT_TRUE(s.wait_for("unknown fault \"bogus\"")) << s.out;
    s.type("\x15printer-off\t");  // Ctrl-U clears the line; Tab completes the name
    s.type("on\r");
    EXPECT_TRUE(s.wait_for_text("fault printer-offline is now on")) << s.out;
    s.type(
        "\x1d"
        "f");
    EXPECT_TRUE(s.wait_for_text("now on")) << s.out;
    s.type("\x1b");                    // Esc leaves the prompt; keys go to the machine again
    s.wait_for("\x01never\x01", 300);  // (an Esc at once followed by a key would be Alt with it)
    s.type("9\r");
    EXPECT_TRUE(s.wait_for(kReset, 5000)) << s.out;
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
}

// Ctrl-] p writes a picture; Ctrl-] + and - step the processor clock.
TEST(Terminal, PictureAndClockKeys) {
    Session s(26, 80, "xterm");
    ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
    s.type("\x1dp");
    ASSERT_TRUE(s.wait_for_text("picture written to ")) << s.out;
    std::ifstream in(s.machine / "screen-1.png", std::ios::binary);
    std::string magic(8, '\0');
    in.read(magic.data(), 8);
    EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
    s.type("\x1d+");
    EXPECT_TRUE(s.wait_for_text("clock 10 MHz")) << s.out;
    s.type("\x1d-\x1d-\x1d-\x1d-\x1d-\x1d-\x1d-");  // 8, 6, 4.77, 2, 1 and no slower
    EXPECT_TRUE(s.wait_for_text("the slowest")) << s.out;
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
}

// Ctrl-] z stands the machine still: keys typed meanwhile wait, and reach it once it goes on.
TEST(Terminal, PauseHoldsTheMachine) {
    Session s(26, 80, "xterm");
    ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
    s.type("\x1dz");
    ASSERT_TRUE(s.wait_for_text("paused: the machine stands still")) << s.out;
    s.type("9\r");
    EXPECT_FALSE(s.wait_for(kReset, 1000)) << "the machine went on while paused";
    s.type("\x1dz");
    EXPECT_TRUE(s.wait_for(kReset, 5000)) << s.out;
    s.type(kQuit);
    EXPECT_EQ(s.finish(), 0);
}

// --record FILE.cast: an asciicast v2 file, a JSON header and one event a line at rising
// times, that replays to the screen the session showed: the main menu, then choice 9's reset.
TEST(Terminal, RecordWritesAnAsciicast) {
    const fs::path cast = fs::path(::testing::TempDir()) / ("kmqt_terminal_" + std::to_string(::getpid()) + ".cast");
    {
        Session s(24, 80, "xterm", {}, {}, {"--record", cast.string()});
        ASSERT_TRUE(s.wait_for(kMenu)) << s.out;
        s.type("9\r");
        ASSERT_TRUE(s.wait_for(kReset, 5000)) << s.out;
        s.type(kQuit);
        EXPECT_EQ(s.finish(), 0);
    }
    std::ifstream in(cast);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const nlohmann::json header = nlohmann::json::parse(line);
    EXPECT_EQ(header["version"], 2);
    EXPECT_EQ(header["width"], 80);
    EXPECT_EQ(header["height"], 26);
    EXPECT_TRUE(header["timestamp"].is_number());
    kmqt::testing::AnsiReplay t(26, 80);
    double last = 0;
    int events = 0;
    bool menu = false;
    while (std::getline(in, line)) {
        const nlohmann::json e = nlohmann::json::parse(line);
        ASSERT_EQ(e.size(), 3u);
        EXPECT_GE(e[0].get<double>(), last);
        last = e[0].get<double>();
        EXPECT_EQ(e[1], "o");
        t.feed(e[2].get<std::string>());
        ++events;
        const std::u32string row = t.line(10);
        menu = menu || row.find(U"SELECT THE ACTION DESIRED") != std::u32string::npos;
    }
    EXPECT_GE(events, 2);
    EXPECT_TRUE(menu) << "the main menu was never shown";
    std::u32string reset;
    for (int r = 0; r < 25; ++r) reset += t.line(r);
    EXPECT_NE(reset.find(U"THE SYSTEM WILL NOW RESET"), std::u32string::npos);
    fs::remove(cast);
}

}  // namespace
