// What kmqt writes to the terminal about texts it did not write itself (a module's name, its
// description and messages, machine.toml's keys and values, the program's arguments): their
// control bytes shown as escapes, long values cut with a note, and no raw control byte but the
// line ends kmqt writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kmqt_process.h"

namespace {

namespace fs = std::filesystem;
using kmqt::testing::Kmqt;

// The output holds no byte that acts on a terminal: below 20h only the line feed.
bool no_raw_controls(const std::string& out) {
    for (char c : out)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) return false;
    return true;
}

struct Work {
    fs::path root = fs::path(::testing::TempDir()) / ("kmqt_messages_" + std::to_string(::getpid()));
    Work() {
        fs::remove_all(root);
        fs::create_directories(root);
        std::ofstream(root / "end.script") << "end\n";
    }
    ~Work() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A machine folder made by kmqt, then its machine.toml with `extra` appended.
    fs::path machine(const std::string& name, const std::string& extra) {
        const fs::path dir = root / name;
        Kmqt make({"--machine", dir.string(), "--script", (root / "end.script").string()});
        EXPECT_EQ(make.finish(), 0) << make.output;
        std::ofstream(dir / "machine.toml", std::ios::app) << extra;
        return dir;
    }
    Kmqt run(const fs::path& machine, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"--machine", machine.string(), "--script", (root / "end.script").string()};
        args.insert(args.end(), more.begin(), more.end());
        return Kmqt(args);
    }
};

TEST(Messages, ProfileKeysAndValuesAreShownNotObeyed) {
    Work w;
    struct Case {
        const char* label;
        std::string extra;
        std::string expect;
    } cases[] = {
        // The template ends with its [faults] table: what is appended lands there.
        {"a quoted key", "\"\\u001b]0;owned\\u0007\" = 1\n", "faults.\\x1B]0;owned\\x07 = 1: unknown fault"},
        {"a quoted table", "[\"\\u001b[2J\"]\nx = 1\n", "\\x1B[2J = "},
        {"a bad value", "stuck-bits = \"\\u001b[2J\"\n", "fault stuck-bits: bad value \"\\x1B[2J\""},
        {"a value of 780 KB", "stuck-bits = \"" + std::string(780'000, '9') + "\"\n",
         std::string(120, '9') + "... (780000 bytes in all)\" (expected ADDR:ONES:ZEROS"},
    };
    int n = 0;
    for (const Case& c : cases) {
        Kmqt run = w.run(w.machine("m" + std::to_string(n++), c.extra));
        EXPECT_EQ(run.finish(), 2) << c.label << ": " << run.output;
        EXPECT_NE(run.output.find(c.expect), std::string::npos) << c.label << ": " << run.output.substr(0, 2000);
        EXPECT_TRUE(no_raw_controls(run.output)) << c.label;
        EXPECT_LT(run.output.size(), 1000u) << c.label;
    }
    Kmqt args = w.run(w.machine("args", ""), {"--", "a\x1b[2J"});
    EXPECT_EQ(args.finish(), 2) << args.output;
    EXPECT_NE(args.output.find("program argument \"a\\x1B[2J\""), std::string::npos) << args.output;
    EXPECT_TRUE(no_raw_controls(args.output));
}

TEST(Messages, AnEmptyMachineFolderIsNamedAsSuch) {
    Work w;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--machine", "", "--script", (w.root / "end.script").string()},
                                               {"module", KMD_DIR "/CPUTEST.KMD", "--machine", ""}}) {
        Kmqt run(args);
        EXPECT_EQ(run.finish(), 2) << run.output;
        EXPECT_EQ(run.output, "kmqt: --machine needs a folder\n");
    }
}

// kmqt module shows a module's file name, description and message with their controls as
// escapes, the message's lines as lines; the watchdog's message names the module the same way.
TEST(Messages, AModulesTextsAreShownNotObeyed) {
    Work w;
    const fs::path controls = w.root / "ti\x1b]0;x\x07tle.kmd";
    fs::copy_file(FIXTURES "/CONTROLS.KMD", controls);
    Kmqt run({"module", controls.string(), "--mode", "2"});
    EXPECT_EQ(run.finish(), 1) << run.output;
    EXPECT_NE(run.output.find("ti\\x1B]0;x\\x07tle.kmd: test 11, \"TITLE\\x1B]0;OWNED\\x07\""), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("message:\nCLEAR\\x1B[2J\nBELL\\x07\n"), std::string::npos) << run.output;
    EXPECT_TRUE(no_raw_controls(run.output)) << run.output;

    const fs::path spin = w.root / "sp\x1b[2Jin.kmd";
    fs::copy_file(FIXTURES "/SPIN.KMD", spin);
    Kmqt stopped({"module", spin.string(), "--mode", "2", "--watchdog", "0.5"});
    EXPECT_EQ(stopped.finish(), 3) << stopped.output;
    EXPECT_NE(stopped.output.find("sp\\x1B[2Jin.kmd did not return within 0.5 s"), std::string::npos) << stopped.output;
    EXPECT_TRUE(no_raw_controls(stopped.output)) << stopped.output;
}

// The debug port's output is bounded per run: a module that writes without end gets 4 MB of
// it through, then one note that the rest is dropped; the run itself goes on to its end.
TEST(Messages, TheDebugPortsOutputStopsAtItsLimit) {
    Kmqt run({"module", FIXTURES "/FLOOD.KMD", "--mode", "2"});
    EXPECT_EQ(run.finish(), 0) << run.output.substr(run.output.size() > 500 ? run.output.size() - 500 : 0);
    const std::string note =
        "[kmqt: the debug port wrote 4194304 bytes in this run, its limit; the rest of its output "
        "was dropped]\n";
    const size_t at = run.output.find(note);
    ASSERT_NE(at, std::string::npos) << run.output.substr(0, 200);
    EXPECT_EQ(at, 4194304u + 1);  // the bytes, a line end, the note
    EXPECT_EQ(run.output.find(note, at + 1), std::string::npos);
    EXPECT_NE(run.output.find("mode 2 (mode_run): result 0 (result_ok)", at), std::string::npos);
    EXPECT_LT(run.output.size(), 4194304u + 1000);
}

}  // namespace
