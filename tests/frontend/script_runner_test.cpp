// The script runner on a bare machine: keyboard and screen replaced by fakes, machine time moved
// by stalls, and the runner called at the moments the machine would call it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/config/machine_toml.h"
#include "platform/frontend/screen_dump.h"
#include "platform/frontend/screen_png.h"
#include "platform/frontend/script_runner.h"
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"
#include "platform/pc/stop.h"
#include "support/temp_folder.h"

namespace kmqt::frontend {
namespace {

namespace fs = std::filesystem;
constexpr uint64_t kMs = 1'000'000, kS = 1'000'000'000;

// No interrupts are taken: there is no BIOS to take them.
void quiet(pc::Machine& m) { m.pic.out8(0x21, 0xFF); }

struct Fixture {
    pc::Machine m;
    std::vector<uint16_t> typed;  // keys typed at the keyboard
    std::vector<pc::SpecialKey> chords;
    std::vector<uint16_t> buffer;  // the BIOS buffer, for typeahead
    bool buffer_empty = true;
    pc::Screen screen;
    std::vector<std::string> faults;
    std::ostringstream notes;
    kmqt::testing::TempFolder out_folder{"kmqt-runner"};
    fs::path out = out_folder.path();
    std::unique_ptr<ScriptRunner> runner;

    explicit Fixture(const std::string& script) : Fixture(parse_script(script, "t.script")) {}
    explicit Fixture(Script script) {
        quiet(m);
        RunnerIo io;
        io.type_key = [this](pc::Machine&, uint16_t k) { typed.push_back(k); };
        io.press_special = [this](pc::Machine&, pc::SpecialKey k) { chords.push_back(k); };
        io.buffer_empty = [this](pc::Machine&) { return buffer_empty; };
        io.buffer_put = [this](pc::Machine&, uint16_t k) {
            if (buffer.size() >= 15) return false;
            buffer.push_back(k);
            return true;
        };
        io.read_screen = [this](pc::Machine&) { return screen; };
        io.apply_fault = [this](pc::Machine&, const std::string& n, const std::string& v) {
            if (v == "bad") throw config::ProfileError("fault " + n + ": bad value " + v);
            faults.push_back(n + "=" + v);
        };
        runner = std::make_unique<ScriptRunner>(std::move(script), io, out, notes);
    }

    void pass(uint64_t ns) { m.stall(ns); }
    bool key_wait() { return runner->idle(m, m.now() + kMs, pc::WaitKind::Key); }
    bool pause() { return runner->idle(m, m.now() + kMs, pc::WaitKind::Event); }
    bool look() { return runner->idle(m, m.now(), pc::WaitKind::Key); }
    void tick() { runner->poll(m); }
    void show(int row, int col, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            screen.cells[static_cast<size_t>(row)][static_cast<size_t>(col) + i].ch = static_cast<uint8_t>(text[i]);
    }
};

// Runs `fn` and returns the MachineStop it ends with.
template <class F>
pc::MachineStop stop_of(F fn) {
    try {
        fn();
    } catch (const pc::MachineStop& s) {
        return s;
    }
    ADD_FAILURE() << "the run did not stop";
    return pc::MachineStop(pc::MachineStop::Kind::Fault, "none");
}

TEST(ScriptRunner, KeysOnlyWhenTheMachineWaitsForOne) {
    Fixture f("keys ab\nwait never\n");
    f.tick();
    EXPECT_FALSE(f.look());   // software polling the keyboard is not asking
    EXPECT_FALSE(f.pause());  // nor is a pause
    EXPECT_TRUE(f.typed.empty());
    f.buffer_empty = false;  // typeahead still there: the key waits
    EXPECT_FALSE(f.key_wait());
    f.buffer_empty = true;
    EXPECT_TRUE(f.key_wait());
    EXPECT_EQ(f.typed, (std::vector<uint16_t>{0x1E61}));
    EXPECT_TRUE(f.key_wait());  // one key per wait
    EXPECT_EQ(f.typed, (std::vector<uint16_t>{0x1E61, 0x3062}));
    EXPECT_EQ(f.runner->position(), 0u);  // typed, not yet taken
    EXPECT_FALSE(f.key_wait());           // the program waits again: keys done, wait begins
    EXPECT_EQ(f.runner->position(), 1u);
}

TEST(ScriptRunner, ChordsArePressed) {
    Fixture f("keys <Ctrl-Break>x\n");
    EXPECT_TRUE(f.key_wait());
    EXPECT_EQ(f.chords, std::vector<pc::SpecialKey>{pc::SpecialKey::CtrlBreak});
    EXPECT_TRUE(f.key_wait());
    EXPECT_EQ(f.typed, std::vector<uint16_t>{0x2D78});
}

TEST(ScriptRunner, AfterTheLastKeyTheScriptWaitsForTheProgramToSettle) {
    Fixture f("keys 1\nscreen s.txt\nend\n");
    EXPECT_TRUE(f.key_wait());
    f.tick();  // the program is drawing
    EXPECT_EQ(f.runner->position(), 0u);
    f.pass(500 * kMs);
    f.tick();
    EXPECT_EQ(f.runner->position(), 0u);
    // A program that stays busy: after a second the script goes on regardless.
    f.pass(600 * kMs);
    f.tick();
    EXPECT_EQ(f.runner->position(), 1u);  // the screen in turn waits to settle
    pc::MachineStop s = stop_of([&] { f.pause(); });
    EXPECT_EQ(s.kind, pc::MachineStop::Kind::PowerOff);
    EXPECT_TRUE(fs::exists(f.out / "s.txt"));
}

TEST(ScriptRunner, AKeyNobodyAsksForFailsTheScript) {
    Fixture f("wait X\nkeys 12\n");
    f.show(0, 0, "X");
    f.tick();
    EXPECT_TRUE(f.key_wait());
    f.pass(301 * kS);
    pc::MachineStop s = stop_of([&] { f.tick(); });
    EXPECT_EQ(s.kind, pc::MachineStop::Kind::WaitFailed);
    EXPECT_EQ(s.exit_status(), 1);
    EXPECT_STREQ(s.what(), "t.script:2: keys 12: the machine did not ask for key 2 of 2 within 300 s");
}

TEST(ScriptRunner, WaitAnywhereAndAt) {
    Fixture f("wait MENU\nwait-at 18 21 =>\nend\n");
    f.tick();
    EXPECT_EQ(f.runner->position(), 0u);
    f.show(3, 40, "MAIN MENU");
    f.tick();
    EXPECT_EQ(f.runner->position(), 1u);
    f.show(18, 20, "=>");  // one column off
    f.tick();
    EXPECT_EQ(f.runner->position(), 1u);
    f.show(18, 21, "=>");
    EXPECT_EQ(stop_of([&] { f.tick(); }).kind, pc::MachineStop::Kind::PowerOff);
}

// With the screen's inputs known, a wait draws the screen again only when they changed, and
// still finds the text once they do; a new command looks afresh.
TEST(ScriptRunner, WaitsDrawOnlyAScreenThatMayHaveChanged) {
    Fixture f("end\n");
    std::vector<uint8_t> inputs{1};
    int draws = 0;
    RunnerIo io;
    io.read_screen = [&](pc::Machine&) {
        ++draws;
        return f.screen;
    };
    io.screen_inputs = [&](pc::Machine&, std::vector<uint8_t>& out) { out = inputs; };
    io.buffer_empty = [](pc::Machine&) { return true; };
    f.runner = std::make_unique<ScriptRunner>(parse_script("wait MENU\nwait MENU\nwait DONE\nend\n", "t.script"), io,
                                              f.out, f.notes);
    for (int i = 0; i < 5; ++i) f.tick();
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(f.runner->position(), 0u);
    f.show(3, 40, "MAIN MENU");
    f.tick();
    EXPECT_EQ(draws, 1);  // the inputs say nothing changed
    inputs[0] = 2;
    f.tick();  // finds MENU, and each wait after it looks afresh: MENU again, no DONE yet
    EXPECT_EQ(f.runner->position(), 2u);
    EXPECT_EQ(draws, 4);
    for (int i = 0; i < 5; ++i) f.tick();
    EXPECT_EQ(draws, 4);
    f.show(4, 0, "DONE");
    inputs[0] = 3;
    EXPECT_EQ(stop_of([&] { f.tick(); }).kind, pc::MachineStop::Kind::PowerOff);
    EXPECT_EQ(draws, 5);
}

TEST(ScriptRunner, TextAcrossRowsDoesNotMatch) {
    Fixture f("wait AB\n");
    f.show(0, 79, "A");
    f.show(1, 0, "B");
    f.tick();
    f.pass(301 * kS);
    pc::MachineStop s = stop_of([&] { f.tick(); });
    EXPECT_STREQ(s.what(), "t.script:1: wait AB: not on the screen after 300 s");
}

TEST(ScriptRunner, NulCellsMatchBlanks) {
    Fixture f("wait-at 0 0 A B\nend\n");
    f.screen.cells[0][0].ch = 'A';
    f.screen.cells[0][1].ch = 0x00;
    f.screen.cells[0][2].ch = 'B';
    EXPECT_EQ(stop_of([&] { f.tick(); }).kind, pc::MachineStop::Kind::PowerOff);
}

TEST(ScriptRunner, WaitsAreCheckedAtKeyboardPollsAtMostEachMillisecond) {
    Fixture f("wait X\nend\n");
    f.show(0, 0, "X");
    EXPECT_FALSE(f.look());  // too soon after the wait began
    f.pass(kMs);
    EXPECT_EQ(stop_of([&] { f.look(); }).kind, pc::MachineStop::Kind::PowerOff);
}

TEST(ScriptRunner, ScreenFileHoldsTheDump) {
    Fixture f("screen sub/a.txt\n");
    fs::create_directories(f.out / "sub");
    f.show(5, 5, "HELLO");
    f.screen.cursor_row = 5;
    f.screen.cursor_col = 10;
    f.tick();
    EXPECT_FALSE(fs::exists(f.out / "sub" / "a.txt"));  // not while the program may be drawing
    stop_of([&] { f.key_wait(); });
    std::ifstream in(f.out / "sub" / "a.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), format_screen(f.screen));
}

TEST(ScriptRunner, PictureFileHoldsThePng) {
    Fixture f("picture sub/a.png\n");
    fs::create_directories(f.out / "sub");
    f.show(5, 5, "HELLO");
    f.tick();
    EXPECT_FALSE(fs::exists(f.out / "sub" / "a.png"));  // not while the program may be drawing
    stop_of([&] { f.key_wait(); });
    std::ifstream in(f.out / "sub" / "a.png", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), screen_png(f.screen));
}

TEST(ScriptRunner, ScreenThatCannotBeWrittenIsAScriptError) {
    Fixture f("screen missing/a.txt\n");
    try {
        f.pause();
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_NE(std::string(e.what()).find("t.script:1: cannot write the screen"), std::string::npos) << e.what();
    }
}

TEST(ScriptRunner, TypeaheadGoesStraightIntoTheBuffer) {
    Fixture f("typeahead 12\ntypeahead 123456789012345\nend\n");
    stop_of([&] { f.tick(); });
    EXPECT_EQ(f.buffer.size(), 15u);
    EXPECT_EQ(f.buffer[0], 0x0231);
    EXPECT_TRUE(f.typed.empty());
    EXPECT_EQ(f.notes.str(), "t.script:2: the keyboard buffer was full: 2 of 15 keys were lost\n");
}

TEST(ScriptRunner, SleepLetsTimePass) {
    Fixture f("sleep 2\nend\n");
    f.tick();
    f.pass(1999 * kMs);
    f.tick();
    EXPECT_EQ(f.runner->position(), 0u);
    f.pass(kMs);
    EXPECT_EQ(stop_of([&] { f.tick(); }).kind, pc::MachineStop::Kind::PowerOff);
}

TEST(ScriptRunner, FaultsAreAppliedAtOnce) {
    // Built by hand: the parser accepts only the faults this build knows.
    Script s{"t.script", {}};
    for (const char* value : {"offline", "bad"}) {
        Command c;
        c.kind = Command::Kind::Fault;
        c.line = static_cast<int>(s.commands.size()) + 1;
        c.source = std::string("fault printer ") + value;
        c.text = "printer";
        c.value = value;
        s.commands.push_back(c);
    }
    Fixture f(s);
    try {
        f.tick();
        ADD_FAILURE() << "a bad fault value was taken";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "t.script:2: fault printer: bad value bad");
    }
    EXPECT_EQ(f.faults, std::vector<std::string>{"printer=offline"});
}

TEST(ScriptRunner, RunningOutOfLinesPowersOff) {
    Fixture f("");
    pc::MachineStop s = stop_of([&] { f.tick(); });
    EXPECT_EQ(s.kind, pc::MachineStop::Kind::PowerOff);
    EXPECT_EQ(s.exit_status(), 0);
}

TEST(ScriptRunner, LimitsStartAgainOnANewMachine) {
    Fixture f("wait X\n");
    f.pass(250 * kS);
    f.tick();
    // --reboot: a fresh machine's clock starts at 0; the wait gets its full time there.
    pc::Machine fresh;
    quiet(fresh);
    f.runner->machine_restarted();
    f.runner->poll(fresh);
    fresh.stall(299 * kS);
    f.runner->poll(fresh);
    EXPECT_EQ(f.runner->position(), 0u);
    fresh.stall(2 * kS);
    EXPECT_EQ(stop_of([&] { f.runner->poll(fresh); }).kind, pc::MachineStop::Kind::WaitFailed);
}

// `screen` writes inside the working folder: a link planted there does not send it elsewhere.
TEST(ScriptRunner, ScreenFollowsNoLinkOutOfTheWorkingFolder) {
    for (const char* line : {"screen out.txt\n", "screen sub/a.txt\n"}) {
        Fixture f(line);
        const fs::path elsewhere = f.out.string() + "_elsewhere";
        fs::create_directories(elsewhere);
        fs::create_symlink(elsewhere / "target.txt", f.out / "out.txt");
        fs::create_symlink(elsewhere, f.out / "sub");
        try {
            f.pause();
            ADD_FAILURE() << "the screen was written through a link: " << line;
        } catch (const ScriptError& e) {
            EXPECT_NE(std::string(e.what()).find("is a link, which is not followed here"), std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(fs::is_empty(elsewhere)) << line;
        fs::remove_all(elsewhere);
    }
}

// After a reset that ends the run the runner tells what it did not get to: a keys command whose
// last key was typed is done; waits and screens among the rest make the run a failure.
TEST(ScriptRunner, WhatAResetLeftUnrun) {
    Fixture f("keys 9<Enter>\nwait RESET\nscreen reset.txt\nkeys x\nend\n");
    f.key_wait();
    f.key_wait();  // the Enter: the program resets the machine here
    ScriptRunner::Unrun u = f.runner->unrun();
    EXPECT_EQ(u.commands, 3u);
    EXPECT_EQ(u.first_line, 2);
    EXPECT_TRUE(u.checks);

    Fixture g("keys ab\nkeys x\nend\n");
    g.key_wait();  // a is typed, b is not
    u = g.runner->unrun();
    EXPECT_EQ(u.commands, 2u);
    EXPECT_EQ(u.first_line, 1);
    EXPECT_FALSE(u.checks);

    Fixture h("keys a\nend\n");
    h.key_wait();
    EXPECT_EQ(h.runner->unrun().commands, 0u);  // only the end is left
}

}  // namespace
}  // namespace kmqt::frontend
