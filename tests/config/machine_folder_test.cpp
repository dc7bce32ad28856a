// Machine folders: made whole from a template, never over someone's files; cmos.bin and the
// clock offset replaced atomically and checked when read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/config/machine_folder.h"
#include "support/temp_folder.h"

namespace kmqt::config {
namespace {

using pc::CmosBytes, pc::Profile;

namespace fs = std::filesystem;

std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Temp {
    kmqt::testing::TempFolder tmp{"kmqt-folder"};
    fs::path root = tmp.path();
    // Nothing but these names in the root: no temporary leftovers.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(root)) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
};

const std::string kProfile = "[drives]\nA = \"A\"\nC = \"C\"\n[memory]\nbase_kb = 512\n";
const std::string kModule = "\x90\xCB";
const std::vector<TemplateFile> kTemplate = {{"machine.toml", bytes_of(kProfile)}, {"A/TEST.KMD", bytes_of(kModule)}};

TEST(MachineFolder, MadeFromTheTemplate) {
    Temp t;
    const fs::path dir = t.root / "deep" / "machine";
    EXPECT_TRUE(ensure_machine_folder(dir, kTemplate));
    EXPECT_EQ(read(dir / "machine.toml"), kProfile);
    EXPECT_EQ(read(dir / "A" / "TEST.KMD"), kModule);
    EXPECT_TRUE(fs::is_directory(dir / "C"));  // a mapped drive without files still gets its folder
    Profile p = load_profile(dir);
    const CmosBytes want = cmos_defaults(p);
    EXPECT_EQ(read(dir / kCmosFile), std::string(want.begin(), want.end()));
    EXPECT_EQ(fs::file_size(dir / kCmosFile), 64u);
    EXPECT_FALSE(fs::exists(dir / kClockOffsetFile));
    EXPECT_EQ(t.names(), std::vector<std::string>{"deep"});
    EXPECT_EQ(fs::directory_iterator(t.root / "deep")->path().filename(), "machine");

    // A second start keeps what is there.
    std::ofstream(dir / "machine.toml", std::ios::app) << "# edited\n";
    EXPECT_FALSE(ensure_machine_folder(dir, kTemplate));
    EXPECT_EQ(read(dir / "machine.toml"), kProfile + "# edited\n");
}

TEST(MachineFolder, AnEmptyFolderIsFilled) {
    Temp t;
    fs::create_directory(t.root / "m");
    EXPECT_TRUE(ensure_machine_folder(t.root / "m", kTemplate));
    EXPECT_TRUE(fs::exists(t.root / "m" / "machine.toml"));
    EXPECT_EQ(t.names(), std::vector<std::string>{"m"});
}

TEST(MachineFolder, SomeoneElsesFolderIsLeftAlone) {
    Temp t;
    fs::create_directory(t.root / "photos");
    std::ofstream(t.root / "photos" / "a.jpg") << "x";
    EXPECT_THROW(ensure_machine_folder(t.root / "photos", kTemplate), ProfileError);
    EXPECT_EQ(read(t.root / "photos" / "a.jpg"), "x");
    EXPECT_FALSE(fs::exists(t.root / "photos" / "machine.toml"));
    std::ofstream(t.root / "file") << "y";
    EXPECT_THROW(ensure_machine_folder(t.root / "file", kTemplate), ProfileError);
}

TEST(MachineFolder, ABadTemplateLeavesNothing) {
    Temp t;
    const std::string bad = "[memory]\nbase_kb = 1\n";
    const std::vector<std::vector<TemplateFile>> templates = {
        {{"machine.toml", bytes_of(bad)}},
        {{"machine.toml", bytes_of(kProfile)}, {"../escape.txt", bytes_of(kModule)}},
        {{"A/TEST.KMD", bytes_of(kModule)}},
    };
    for (const auto& files : templates) {
        EXPECT_THROW(ensure_machine_folder(t.root / "m", files), ProfileError);
        EXPECT_TRUE(t.names().empty());
    }
}

TEST(MachineFolder, CmosBinRoundTrip) {
    Temp t;
    {
        FolderNvram n(t.root, false);
        EXPECT_FALSE(n.load());  // never saved: a machine whose battery was disconnected
        CmosBytes b{};
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 3);
        n.save(b);
        EXPECT_EQ(n.load(), b);
    }
    FolderNvram again(t.root, false);
    ASSERT_TRUE(again.load());
    EXPECT_EQ((*again.load())[21], 63);
    EXPECT_EQ(fs::file_size(t.root / kCmosFile), 64u);
    EXPECT_EQ(t.names(), std::vector<std::string>{kCmosFile});
}

// A save is a flushed file: right after one the store asks the chip to wait, a moment later
// it takes the next.
TEST(MachineFolder, CmosSavesAreAFewASecondAtMost) {
    Temp t;
    FolderNvram n(t.root, false);
    EXPECT_FALSE(n.save_later());
    CmosBytes b{};
    b[1] = 1;
    n.save(b);
    EXPECT_TRUE(n.save_later());
    ::usleep(300'000);
    EXPECT_FALSE(n.save_later());
}

TEST(MachineFolder, AFolderThatCannotKeepTheCmosMemory) {
    Temp t;
    FolderNvram n(t.root / "gone", false);  // nothing to read; writing fails
    EXPECT_THROW(n.save(CmosBytes{}), ProfileError);
}

TEST(MachineFolder, CmosBinOfTheWrongSize) {
    Temp t;
    std::ofstream(t.root / kCmosFile) << "short";
    try {
        FolderNvram n(t.root, false);
        ADD_FAILURE() << "a 5-byte cmos.bin was taken";
    } catch (const ProfileError& e) {
        EXPECT_NE(std::string(e.what()).find("cmos.bin: 5 bytes"), std::string::npos) << e.what();
    }
}

TEST(MachineFolder, ClockOffsetKeptOnlyInteractively) {
    Temp t;
    {
        FolderNvram interactive(t.root, true);
        EXPECT_EQ(interactive.clock_offset(), 0);
        interactive.set_clock_offset(-3600);
        EXPECT_EQ(interactive.clock_offset(), -3600);
    }
    EXPECT_EQ(read(t.root / kClockOffsetFile), "-3600\n");
    EXPECT_EQ(FolderNvram(t.root, true).clock_offset(), -3600);

    FolderNvram headless(t.root, false);
    EXPECT_EQ(headless.clock_offset(), 0);  // headless runs start at the profile's instant
    headless.set_clock_offset(99);
    EXPECT_EQ(headless.clock_offset(), 99);  // for the rest of this run only
    EXPECT_EQ(read(t.root / kClockOffsetFile), "-3600\n");

    std::ofstream(t.root / kClockOffsetFile) << "soon";
    EXPECT_THROW(FolderNvram(t.root, true), ProfileError);
    EXPECT_NO_THROW(FolderNvram(t.root, false));
}

// What a run killed in the middle of a save leaves (a temporary cmos.bin, a folder being made
// from the template) is removed at the next start once its process is gone; a live run's and
// other people's files stay.
TEST(MachineFolder, LeftoversOfKilledRunsAreRemoved) {
    Temp t;
    const fs::path dir = t.root / "m";
    ASSERT_TRUE(ensure_machine_folder(dir, kTemplate));
    // A process id that is surely gone: a child that has exited and been reaped.
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), live = std::to_string(::getpid());
    for (const std::string& name : {"cmos.bin.tmp-" + dead, "clock-offset.tmp-" + dead, "cmos.bin.tmp-" + live,
                                    "cmos.bin.tmp-x" + dead, "notes.tmp-" + dead})
        std::ofstream(dir / name) << "x";
    fs::create_directories(t.root / ("m.new.tmp-" + dead) / "A");
    fs::create_directories(t.root / ("other.new.tmp-" + dead));
    EXPECT_FALSE(ensure_machine_folder(dir, kTemplate));
    EXPECT_FALSE(fs::exists(dir / ("cmos.bin.tmp-" + dead)));
    EXPECT_FALSE(fs::exists(dir / ("clock-offset.tmp-" + dead)));
    EXPECT_FALSE(fs::exists(t.root / ("m.new.tmp-" + dead)));
    EXPECT_TRUE(fs::exists(dir / ("cmos.bin.tmp-" + live)));
    EXPECT_TRUE(fs::exists(dir / ("cmos.bin.tmp-x" + dead)));
    EXPECT_TRUE(fs::exists(dir / ("notes.tmp-" + dead)));
    EXPECT_TRUE(fs::exists(t.root / ("other.new.tmp-" + dead)));
}

// A folder handed over with links at the names of the temporaries (this process's own, and
// those of runs long gone) cannot make a save write anywhere else: the links are removed or
// replaced, the file they lead to stays as it was, and cmos.bin and clock-offset end up
// regular files of their own.
TEST(MachineFolder, PlantedLinksAtTemporaryNamesAreNeverFollowed) {
    Temp t;
    const fs::path dir = t.root / "m";
    ASSERT_TRUE(ensure_machine_folder(dir, kTemplate));
    const fs::path victim = t.root / "victim.txt";
    std::ofstream(victim) << "precious";
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    for (const pid_t pid : {::getpid(), gone})
        for (const char* file : {kCmosFile, kClockOffsetFile})
            fs::create_symlink(victim, dir / (std::string(file) + ".tmp-" + std::to_string(pid)));
    ::mkfifo((dir / ("cmos.bin.tmp-" + std::to_string(gone) + "0")).c_str(), 0600);  // no temporary of ours
    {
        FolderNvram n(dir, true);
        CmosBytes b{};
        b[7] = 0x42;
        n.save(b);
        n.set_clock_offset(77);
    }
    EXPECT_EQ(read(victim), "precious");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / kCmosFile)));
    EXPECT_EQ(read(dir / kCmosFile)[7], 0x42);
    EXPECT_EQ(read(dir / kClockOffsetFile), "77\n");
    for (const char* file : {kCmosFile, kClockOffsetFile})
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / (std::string(file) + ".tmp-" + std::to_string(::getpid())))));
    // Stale temporaries of any kind go at the next start, links and FIFOs too.
    EXPECT_FALSE(ensure_machine_folder(dir, kTemplate));
    for (const char* file : {kCmosFile, kClockOffsetFile})
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / (std::string(file) + ".tmp-" + std::to_string(gone)))));
}

// cmos.bin or clock-offset as a link is refused by name, not read through.
TEST(MachineFolder, CmosBinAndClockOffsetAsLinksAreRefused) {
    Temp t;
    const fs::path dir = t.root / "m";
    ASSERT_TRUE(ensure_machine_folder(dir, kTemplate));
    std::ofstream(t.root / "outside.bin") << std::string(64, 'x');
    for (const char* file : {kCmosFile, kClockOffsetFile}) {
        fs::remove(dir / file);
        fs::create_symlink(t.root / "outside.bin", dir / file);
        try {
            FolderNvram n(dir, true);
            ADD_FAILURE() << file << " was read through a link";
        } catch (const ProfileError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string(file) + ": a link, which is not followed here"),
                      std::string::npos)
                << e.what();
        }
        fs::remove(dir / file);
    }
}

// One run at a time: a second lock on the folder is refused with a message that names the
// folder and the process holding it; once the first is let go, the folder is free again.
TEST(MachineFolder, OneRunAtATimeHoldsTheFolder) {
    Temp t;
    const fs::path dir = t.root / "m";
    ASSERT_TRUE(ensure_machine_folder(dir, kTemplate));
    {
        FolderLock first(dir);
        try {
            FolderLock second(dir);
            ADD_FAILURE() << "two locks on one folder";
        } catch (const ProfileError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "the machine folder " + dir.string() + " is in use by another run of kmqt (process " +
                          std::to_string(::getpid()) +
                          "); end that run first, or give this one another folder with --machine");
        }
    }
    EXPECT_NO_THROW(FolderLock again(dir));
    // The lock file is the folder's own: a link in its place is not followed.
    fs::remove(dir / kLockFile);
    fs::create_symlink(t.root / "elsewhere", dir / kLockFile);
    try {
        FolderLock linked(dir);
        ADD_FAILURE() << "a lock through a link";
    } catch (const ProfileError& e) {
        EXPECT_NE(std::string(e.what()).find("run.lock is a link, which is not followed here"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(t.root / "elsewhere"));
}

// Every way the folder's own files can be wrong gets a message that names the file and says
// what is wrong with it, never a library's text about a temporary name.
TEST(MachineFolder, BadFolderFilesAreNamed) {
    Temp t;
    auto message = [](auto fn) {
        try {
            fn();
        } catch (const ProfileError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    const fs::path m = t.root / "m";
    ASSERT_TRUE(ensure_machine_folder(m, kTemplate));
    fs::remove(m / kCmosFile);
    fs::create_directory(m / kCmosFile);
    EXPECT_EQ(message([&] { FolderNvram(m, false); }),
              "cannot read the CMOS memory file " + (m / kCmosFile).string() + ": a folder, not a file");
    fs::remove(m / kCmosFile);
    ::mkfifo((m / kCmosFile).c_str(), 0600);
    EXPECT_NE(message([&] { FolderNvram(m, false); }).find("cmos.bin: a FIFO"), std::string::npos);

    fs::remove(m / "machine.toml");
    fs::create_directory(m / "machine.toml");
    EXPECT_EQ(message([&] { load_profile(m); }),
              "cannot read the machine profile " + (m / "machine.toml").string() + ": a folder, not a file");

    // A clock offset that is no number is quoted without the bytes that would act on a terminal.
    fs::create_directory(t.root / "c");
    std::ofstream(t.root / "c" / kClockOffsetFile) << "\x1b[2J";
    EXPECT_NE(message([&] { FolderNvram(t.root / "c", true); }).find("\"\\x1B[2J\" is not a number of seconds"),
              std::string::npos);

    std::ofstream(t.root / "plain") << "x";
    EXPECT_NE(message([&] {
                  ensure_machine_folder(t.root / "plain", kTemplate);
              }).find("plain is a file, not a machine folder"),
              std::string::npos);
    // Below a file nothing can be made: the message names the folder asked for.
    const std::string cannot = message([&] { ensure_machine_folder(t.root / "plain" / "m", kTemplate); });
    EXPECT_NE(cannot.find("cannot make the machine folder " + (t.root / "plain" / "m").string()), std::string::npos)
        << cannot;
    EXPECT_EQ(cannot.find(".tmp-"), std::string::npos) << cannot;
}

}  // namespace
}  // namespace kmqt::config
