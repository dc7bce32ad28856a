// Discovery and loading through menu choice 1: directory order, the sort by signed test
// number, refused modules, the loader's messages for each kind of bad file, the limits of 20
// tests and of the path list, and the debug dump.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "modules/module_image.h"
#include "support/run_machine.h"

namespace kmqt {

using testing::RunMachine;

namespace {

void write_bytes(const testing::fs::path& p, size_t n, char c) {
    std::ofstream out(p, std::ios::binary);
    out << std::string(n, c);
}

}  // namespace

TEST(Loader, RegistersInDirectoryOrderAndSortsByTestNumber) {
    RunMachine rm;
    rm.put_fixture("T30", "A.KMD");
    rm.put_fixture("T10", "B.KMD");
    rm.put_fixture("T20", "C.KMD");
    rm.start();
    rm.typist.type("<Enter>Q<Enter>");
    rm.choose_1();
    EXPECT_EQ(rm.testindex(), 3);
    EXPECT_EQ(rm.testnum(0), 10);
    EXPECT_EQ(rm.testnum(1), 20);
    EXPECT_EQ(rm.testnum(2), 30);
    EXPECT_EQ(rm.testnum(3), 0);
    EXPECT_EQ(rm.filenm(0), "B");
    EXPECT_EQ(rm.filenm(2), "A");
    EXPECT_EQ(rm.testdesc(0), "FIXTURE MODULE 10");
    EXPECT_EQ(wa::get16(wa::tests_loaded.offset), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rm.field16(i, wa::rec::startoff) % 16, 0) << i;
        EXPECT_NE(rm.field16(i, wa::rec::startseg), 0) << i;
    }
    EXPECT_FALSE(rm.saw("from ident_load"));
}

TEST(Loader, EqualNumbersKeepDirectoryOrderAndNumbersAbove127SortFirst) {
    RunMachine rm;
    rm.put_fixture("T10", "SECOND.KMD");
    rm.put_fixture("T10", "FIRST.KMD");
    rm.put_fixture("T200", "BIG.KMD");
    rm.put_fixture("N05", "MEMTEST.KMD");
    rm.start();
    rm.typist.type("<Enter>Q<Enter>");
    rm.choose_1();
    ASSERT_EQ(rm.testindex(), 4);
    EXPECT_EQ(rm.testnum(0), -56);  // 200 as a signed byte
    EXPECT_EQ(rm.testnum(1), 5);
    EXPECT_EQ(rm.filenm(1), "MEMTEST");
    EXPECT_EQ(rm.filenm(2), "FIRST");
    EXPECT_EQ(rm.filenm(3), "SECOND");
}

TEST(Loader, ARefusedModuleIsReleasedAndItsSlotReused) {
    RunMachine first, second;
    first.put_fixture("T10", "B.KMD");
    first.start();
    first.typist.type("<Enter>Q<Enter>");
    first.choose_1();
    const uint16_t free_with_one = crt::coreleft();

    second.put_fixture("REFUSE", "A.KMD");
    second.put_fixture("T10", "B.KMD");
    second.start();
    second.typist.type("<Enter>Q<Enter>");
    second.choose_1();
    EXPECT_EQ(second.testindex(), 1);
    EXPECT_EQ(second.testnum(0), 10);
    EXPECT_EQ(second.filenm(0), "B");
    EXPECT_FALSE(second.saw("from ident_load"));
    EXPECT_EQ(crt::coreleft(), free_with_one) << "the refused module's image stayed allocated";
}

// A module that hooks the timer tick and then refuses leaves no vector into its freed image,
// which the next module's image takes over.
TEST(Loader, ARefusedModuleLeavesNoHookedVectorBehind) {
    RunMachine rm;
    rm.put_fixture("REFUSEHK", "A.KMD");
    rm.put_fixture("T10", "B.KMD");
    rm.start();
    const pc::FarPtr tick = rm.m().vector(0x1C);
    rm.typist.type("<Enter>Q<Enter>");
    EXPECT_TRUE(rm.choose_1()) << rm.stopped;
    EXPECT_EQ(rm.m().vector(0x1C), tick);
    EXPECT_EQ(rm.testindex(), 1);
    EXPECT_EQ(rm.testnum(0), 10);
}

// A module that, identifying, writes a test number into the slot after its own: that slot is
// no registered test, and the sort must not bring it in among them.
TEST(Loader, ATestNumberWrittenBehindTheRegisteredSlotsIsNotSortedIn) {
    RunMachine rm;
    rm.put_fixture("T10", "A.KMD");
    rm.put_fixture("T20", "B.KMD");
    rm.put_fixture("SCRIBBLE", "Z.KMD");
    rm.start();
    rm.typist.type("<Enter>Q<Enter>");
    EXPECT_TRUE(rm.choose_1()) << rm.stopped;
    ASSERT_EQ(rm.testindex(), 3);
    EXPECT_EQ(rm.testnum(0), 10);
    EXPECT_EQ(rm.testnum(1), 20);
    EXPECT_EQ(rm.testnum(2), 30);
    EXPECT_EQ(rm.filenm(2), "Z");
    EXPECT_EQ(rm.testnum(3), 0);
}

// Each bad file gives its message on a cleared screen and a key; the good one beside it is
// still registered.
TEST(Loader, BadFilesAreToldAndSkipped) {
    struct Case {
        const char* label;
        std::function<void(RunMachine&)> put;
        const char* message;  // on row 0; "" when none is shown
        int registered;
    } cases[] = {
        {"zero length", [](RunMachine& rm) { write_bytes(rm.drive / "EMPTY.KMD", 0, 0); },
         "from ident_load: file not found or filesize a:\\EMPTY.KMD =0", 1},
        {"there but gives no byte", [](RunMachine& rm) { rm.put_fixture("T20", "NUL.KMD"); },
         "from ident_load: error loading file a:\\NUL.KMD", 1},
        {"over 65520 bytes", [](RunMachine& rm) { write_bytes(rm.drive / "HUGE.KMD", 65521, 'x'); },
         "from ident_load: file too large (65521 bytes, at most 65520) a:\\HUGE.KMD", 1},
        {"exactly 65520 bytes", [](RunMachine& rm) { rm.put_fixture("MAXSIZE"); }, "", 2},
        {"a directory named X.KMD", [](RunMachine& rm) { testing::fs::create_directory(rm.drive / "X.KMD"); }, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunMachine rm;
        rm.put_fixture("T10", "GOOD.KMD");
        c.put(rm);
        rm.start();
        rm.typist.type("<Enter><Enter>Q<Enter>");
        rm.choose_1();
        EXPECT_EQ(rm.testindex(), c.registered);
        bool shown = false;
        for (const pc::Screen& s : rm.typist.seen)
            if (RunMachine::row(s, 0).rfind(c.message, 0) == 0 && *c.message) shown = true;
        if (*c.message) {
            EXPECT_TRUE(shown) << "row 0 of the first screen: " << RunMachine::row(rm.typist.seen.front(), 0);
        } else {
            EXPECT_FALSE(rm.saw("from ident_load"));
        }
    }
}

TEST(Loader, TwentyFilesAreRegisteredAndTheOperatorIsToldOfTheRest) {
    RunMachine rm;
    // The last five are empty: were any of them opened, its message would show.
    for (int n = 1; n <= 25; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "N%02d", n);
        if (n <= 20)
            rm.put_fixture(name);
        else
            write_bytes(rm.drive / (std::string(name) + ".KMD"), 0, 0);
    }
    rm.start();
    rm.typist.type("<Enter><Enter><Enter>Q<Enter>");
    rm.choose_1();
    EXPECT_EQ(rm.testindex(), 20);
    EXPECT_EQ(rm.testnum(19), 20);
    EXPECT_EQ(rm.filenm(19), "N20");
    EXPECT_TRUE(rm.saw("from run_diagnostics: 5 more module files not loaded (at most 20 tests)"));
    EXPECT_FALSE(rm.saw("from ident_load"));
}

TEST(Loader, PathsThatDoNotFitTheListAreLeftOutAndTold) {
    RunMachine rm;
    // A program directory of 57 characters: each path takes 65 bytes, so 15 fit in 1024.
    testing::fs::path dir = rm.drive;
    std::string dos = "A:\\";
    for (int i = 0; i < 6; ++i) {
        dir /= "ABCDEFGH";
        dos += "ABCDEFGH\\";
    }
    testing::fs::create_directories(dir);
    ASSERT_EQ(dos.size(), 57u);
    rm.profile.program_path = dos + "KMQT.EXE";
    for (int n = 1; n <= 18; ++n) {
        char name[12];
        std::snprintf(name, sizeof name, "N%02d.KMD", n);
        testing::fs::copy_file(testing::kRunFixtures / name, dir / name);
    }
    rm.start();
    rm.typist.type("<Enter><Enter>Q<Enter>");
    rm.choose_1();
    EXPECT_EQ(rm.testindex(), 15);
    EXPECT_TRUE(rm.saw("from find_modules: 3 more module files not loaded (the path list is full)"));
}

TEST(Loader, NoFilesIsToldOnceAndTheSearchIsNeverRepeated) {
    RunMachine rm;
    rm.start();
    rm.typist.type("<Enter><Enter>Q<Enter>Q<Enter>");
    rm.choose_1();
    const pc::Screen& told = rm.typist.seen.front();
    EXPECT_EQ(RunMachine::row(told, 10).substr(20, 37), "LOADING DIAGNOSTIC TESTS. PLEASE WAIT");
    EXPECT_EQ(RunMachine::row(told, 11).substr(0, 30), "Error: No matching files found");
    EXPECT_EQ(wa::get16(wa::tests_loaded.offset), 1);
    rm.put_fixture("T10");  // too late: this run of the program has searched already
    size_t before = rm.typist.seen.size();
    rm.choose_1();
    ASSERT_GT(rm.typist.seen.size(), before);
    EXPECT_EQ(RunMachine::row(rm.typist.seen[before], 2).substr(29, 25), "SYSTEM  EQUIPMENT  LIST  ");
    EXPECT_EQ(rm.testindex(), 0);
    EXPECT_EQ(rm.seen_count("LOADING DIAGNOSTIC TESTS"), 1);
}

TEST(Loader, DebugModeShowsTheDumpInPlaceOfTheDialogue) {
    RunMachine rm;
    rm.put_fixture("T200", "AB.KMD");
    rm.put_fixture("T10", "MEMTEST.KMD");
    rm.start({"d"});
    rm.typist.type("<Enter>");
    EXPECT_TRUE(rm.choose_1()) << "the dump's key leads back to the main menu: " << rm.stopped;
    ASSERT_EQ(rm.typist.seen.size(), 1u);
    const pc::Screen& dump = rm.typist.seen.front();
    EXPECT_EQ(RunMachine::row(dump, 0).substr(0, 58), "test# filenm err run passes errors offset segment testdesc");
    EXPECT_EQ(RunMachine::row(dump, 1).substr(0, 16), "65480  AB       ");
    EXPECT_EQ(RunMachine::row(dump, 2).substr(0, 14), " 10  MEMTEST  ");
    EXPECT_EQ(RunMachine::row(dump, 3).substr(0, 5), "  0  ");
    EXPECT_EQ(RunMachine::row(dump, 21).substr(0, 15), "testindex is 2 ");
    EXPECT_EQ(RunMachine::row(dump, 22).substr(0, 35), "from show_diagcom: exit:mem avail: ");
    EXPECT_FALSE(rm.saw("IS THE LIST OF OPTIONS CORRECT"));
}

// A description that fills all 62 bytes of its field, without a NUL: the list shows its first
// 48 characters, the dump all 62 and nothing of the registered record behind it.
TEST(Loader, ADescriptionWithoutItsNulStaysInItsField) {
    RunMachine rm;
    rm.put_fixture("FULLDESC");
    rm.put_fixture("T10");
    rm.start({"d"});
    rm.typist.type("<Enter>");
    EXPECT_TRUE(rm.choose_1()) << rm.stopped;
    wa::put16(wa::debug_mode.offset, 0);  // the list next, from the dialogue
    rm.typist.type("<Enter>Q<Enter>");
    EXPECT_TRUE(rm.choose_1()) << rm.stopped;
    const pc::Screen& dump = rm.typist.seen.front();
    const std::string line = RunMachine::row(dump, 1) + RunMachine::row(dump, 2);
    EXPECT_EQ(line.substr(0, 14), "  9  FULLDESC ");
    EXPECT_EQ(line.substr(45, 62), std::string(62, 'D'));
    EXPECT_EQ(line.substr(107, 3), "   ") << line;
    const pc::Screen& list = rm.typist.seen[1];
    EXPECT_EQ(RunMachine::row(list, 6).substr(1, 58), "    9  " + std::string(48, 'D') + "   ");
}

TEST(Loader, TheAuthorToolsLoaderIsTheProgramsOwn) {
    // load_module refuses what ident_load refuses, with the same outcome.
    RunMachine rm;
    write_bytes(rm.drive / "HUGE.KMD", 70000, 'x');
    rm.put_fixture("T10");
    rm.start();
    auto load = [&](const std::string& path) {
        pc::FarPtr p = crt::farmalloc(64);
        rm.m().mem.poke_string(p, path);
        ModuleImage image;
        ModuleLoad got = load_module(p, image);
        free_module(image);
        crt::farfree(p);
        return std::make_pair(got, image);
    };
    auto [huge, huge_image] = load("a:\\HUGE.KMD");
    EXPECT_EQ(huge, ModuleLoad::too_large);
    EXPECT_EQ(huge_image.size, 70000u);
    EXPECT_EQ(load("a:\\NONE.KMD").first, ModuleLoad::no_file);
    auto [ok, image] = load("a:\\T10.KMD");
    EXPECT_EQ(ok, ModuleLoad::loaded);
    EXPECT_EQ(image.image.off % 16, 0);
    EXPECT_EQ(image.read, image.size);
}

}  // namespace kmqt
