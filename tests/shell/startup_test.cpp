// From the path DOS hands the program to its directory and search pattern.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/workarea.h"
#include "platform/pc/machine.h"
#include "shell/startup.h"

namespace kmqt {

// The path is lower-cased and cut in place. Whatever follows the last backslash or colon goes, and
// the separator stays; a path with neither becomes empty.
TEST(Startup, ProgramPathIsLowerCasedAndCut) {
    struct Case {
        const char* path;
        const char* dir;
    } cases[] = {
        {"C:\\DIAG\\KMQT.EXE", "c:\\diag\\"},
        {"A:\\KMQT.EXE", "a:\\"},
        {"A:KMQT.EXE", "a:"},
        {"a:\\Kmqt.Exe", "a:\\"},
        {"C:\\KMQT.EXE\\KMQT.EXE", "c:\\kmqt.exe\\"},  // the name must end the path
        {"KMQT.EXE", ""},                              // the first two characters never start the name
        {"A:\\TOOLS\\DIAG.EXE", "a:\\tools\\"},        // another name: its directory
        {"A:DIAG.EXE", "a:"},
        {"DIAG", ""},
        {"", ""},
        {"\xC4:\\\xC9KMQT.EXE", "\xC4:\\\xC9"},  // only A-Z change case
    };
    for (const Case& c : cases) {
        // A writable copy, since the cut changes its buffer. The comparison reads up to the new
        // terminator, as buf keeps its old size.
        std::string buf = c.path;
        cut_program_path(buf.data());
        EXPECT_STREQ(buf.c_str(), c.dir) << c.path;
    }
}

// Only argv[1] counts, and only its first character, d in either case. An empty argument has just
// its terminator there and leaves debug mode off.
TEST(Startup, OnlyTheFirstArgumentsFirstCharacterTurnsDebugModeOn) {
    struct Case {
        std::vector<std::string> args;
        bool debug;
    } cases[] = {
        {{}, false},     {{"debug"}, true}, {{"D"}, true},       {{"d1"}, true},
        {{"xd"}, false}, {{"-d"}, false},   {{"x", "d"}, false}, {{""}, false},
    };
    for (Case& c : cases) {
        // The program's own path comes first, so a run without arguments has a count of 1. No null
        // pointer closes this list, so the count alone marks its end.
        std::vector<char*> argv{const_cast<char*>("A:\\KMQT.EXE")};
        for (std::string& a : c.args) argv.push_back(a.data());
        EXPECT_EQ(debug_flag(static_cast<int>(argv.size()), argv.data()), c.debug) << argv.size();
    }
}

class SearchPaths : public ::testing::Test {
protected:
    pc::Machine m;
    // The work area lives in the current machine's memory, so this must come before
    // set_search_paths.
    void SetUp() override { pc::set_current(&m); }
    std::string text(uint16_t off) { return m.mem.peek_string(wa::at(off)); }
};

TEST_F(SearchPaths, PatternIsDirectoryPlusModuleMask) {
    set_search_paths("c:\\diag\\");
    EXPECT_EQ(text(wa::prog_dir.offset), "c:\\diag\\");
    EXPECT_EQ(text(wa::find_pattern.offset), "c:\\diag\\*.kmd");
    // The mask is appended without adding a backslash, so "a:" keeps meaning the drive's current
    // directory.
    set_search_paths("a:");
    EXPECT_EQ(text(wa::find_pattern.offset), "a:*.kmd");
}

TEST_F(SearchPaths, LongestDirectoryFitsAndLongerFallsBackToCurrentDirectory) {
    // 3 + 55 + 1 = 59 characters; with the five of the mask the pattern has 64, plus its
    // terminator.
    std::string longest = "c:\\" + std::string(55, 'x') + "\\";  // 59 characters
    set_search_paths(longest.c_str());
    EXPECT_EQ(text(wa::prog_dir.offset), longest);
    EXPECT_EQ(text(wa::find_pattern.offset), longest + "*.kmd");

    // Fill the neighbours to see that nothing is written past either buffer.
    m.mem.poke8(wa::at(wa::prog_dir.offset + wa::prog_dir.size), 0xEE);
    m.mem.poke8(wa::at(wa::find_pattern.offset + wa::find_pattern.size), 0xEE);
    std::string longer = "c:\\" + std::string(56, 'x') + "\\";  // 60 characters
    set_search_paths(longer.c_str());
    // The buffers still held the 59-character path, so the fallback has to overwrite both: an
    // empty directory, and the bare mask as pattern.
    EXPECT_EQ(text(wa::prog_dir.offset), "");
    EXPECT_EQ(text(wa::find_pattern.offset), "*.kmd");
    EXPECT_EQ(m.mem.peek8(wa::at(wa::prog_dir.offset + wa::prog_dir.size)), 0xEE);
    EXPECT_EQ(m.mem.peek8(wa::at(wa::find_pattern.offset + wa::find_pattern.size)), 0xEE);
}

}  // namespace kmqt
