// machine.toml: the template as it is read, and a table of bad files whose message must name
// the key and the value.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/config/machine_toml.h"
#include "support/temp_folder.h"

namespace kmqt::config {
namespace {

using pc::Display, pc::Profile;

namespace fs = std::filesystem;

// Feeds TOML text and a machine folder to parse_profile, then compares the fields of the resulting
// Profile or searches the message of the ProfileError. The folder has to exist on disk, because
// relative paths are resolved against it and a mapped drive must have its directory; this is why
// an A directory is made for each test. The tests go from the template through a file that sets
// nearly everything to a table of refused files, and end with paths outside the folder and the
// check of program arguments.
struct Folder {
    kmqt::testing::TempFolder tmp{"kmqt-profile"};
    fs::path dir = tmp.path();
    Folder() { fs::create_directories(dir / "A"); }
};

// Reads the file unchanged, in binary. A path that cannot be opened gives an empty string and no
// error of its own.
std::string read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Profile, TheTemplate) {
    Folder f;
    // The path of the template is fixed at compile time, so the file itself is tested, not a copy
    // of its text.
    Profile p = parse_profile(read(KMQT_TEMPLATE_PROFILE), f.dir);
    EXPECT_EQ(p.model, 0xFC);
    EXPECT_EQ(p.cpu_hz, 8'000'000u);
    EXPECT_EQ(p.base_kb, 640u);
    EXPECT_EQ(p.expansion_kb, 0u);
    EXPECT_EQ(p.primary, Display::Color);
    EXPECT_TRUE(p.color_adapter);
    EXPECT_FALSE(p.mono_adapter);
    // Drives are indexed by letter, A being 0, and a relative path comes out absolute and
    // normalized.
    EXPECT_EQ(p.drives[0], fs::absolute(f.dir / "A").lexically_normal());
    // A letter that is not mapped leaves an empty path.
    EXPECT_TRUE(p.drives[1].empty());
    EXPECT_EQ(p.drive_bytes, 128u << 20);  // each drive a disk of 128 MB
    EXPECT_EQ(p.printer_output, fs::absolute(f.dir / "printer.txt").lexically_normal());
    EXPECT_EQ(p.serial_ports, (std::array<bool, 2>{true, true}));
    EXPECT_TRUE(p.serial_output[0].empty() && p.serial_output[1].empty()) << "no cables";
    EXPECT_EQ(p.program_path, "A:\\KMQT.EXE");
    EXPECT_TRUE(p.program_args.empty());
    // The local time is counted as if it were UTC: 7438 days of 86,400 seconds plus 32,400 for
    // nine hours give 642,675,600, whatever the host's time zone.
    EXPECT_EQ(p.clock_start, 642675600);  // 1990-05-14 09:00:00
    EXPECT_TRUE(p.faults.empty());
}

TEST(Profile, EveryKey) {
    Folder f;
    // Must be there before parsing, since a drive whose folder is missing is refused. The space in
    // the name checks that such a path survives whole.
    fs::create_directories(f.dir / "disk c");
    // Nearly every value here differs from the template's, so a key that was ignored would show.
    // The faults are given as a string, an integer and a boolean on purpose: all three end up as
    // text.
    Profile p = parse_profile(R"(
[machine]
model = 0xFA
submodel = 1
cpu_mhz = 12.5
[memory]
base_kb = 512
expansion_kb = 1024
[display]
adapters = ["mono", "color"]
primary = "mono"
option_rom = true
[disks]
diskette_a = 4
diskette_b = 1
fixed_c = 47
fixed_d = 255
[drives]
A = "A"
C = "disk c"
size_mb = 16
[printer]
output = "A/lpt.txt"
[serial]
com1 = false
com2 = true
com2_output = "modem.txt"
[program]
path = 'C:\DIAG\KMQT.EXE'
args = ["d", "x"]
[clock]
start = 2085-12-31T23:59:58
[faults]
printer-offline = "on"
printer-busy-us = 250
clock-stopped = true
)",
                              f.dir);
    EXPECT_EQ(p.model, 0xFA);
    EXPECT_EQ(p.submodel, 1);
    // 12.5 MHz times 1,000,000; a fractional clock must not be cut to 12.
    EXPECT_EQ(p.cpu_hz, 12'500'000u);
    EXPECT_EQ(p.base_kb, 512u);
    EXPECT_EQ(p.expansion_kb, 1024u);
    EXPECT_TRUE(p.mono_adapter && p.color_adapter && p.option_rom);
    EXPECT_EQ(p.primary, Display::Mono);
    EXPECT_EQ(p.diskette_types, (std::array<uint8_t, 2>{4, 1}));
    EXPECT_EQ(p.fixed_types, (std::array<uint8_t, 2>{47, 255}));
    EXPECT_EQ(p.drives[2].filename(), "disk c");
    // 16 shifted left by 20 is 16,777,216 bytes, so size_mb counts in units of 1,048,576.
    EXPECT_EQ(p.drive_bytes, 16u << 20);
    EXPECT_EQ(p.printer_output.filename(), "lpt.txt");
    EXPECT_EQ(p.serial_ports, (std::array<bool, 2>{false, true}));
    // The output file need not exist yet; only its folder has to.
    EXPECT_EQ(p.serial_output[1], fs::absolute(f.dir / "modem.txt").lexically_normal());
    EXPECT_EQ(p.program_path, "C:\\DIAG\\KMQT.EXE");
    EXPECT_EQ(p.program_args, (std::vector<std::string>{"d", "x"}));
    // Two seconds before 2086 begins, 3,660,681,600 - 2. This is beyond a signed 32-bit count,
    // which ends at 2,147,483,647, so the field must be wider or unsigned.
    EXPECT_EQ(p.clock_start, 3660681598);
    // In key order: the file's table is read sorted, so the order never depends on chance.
    EXPECT_EQ(p.faults, (std::vector<std::pair<std::string, std::string>>{
                            {"clock-stopped", "true"}, {"printer-busy-us", "250"}, {"printer-offline", "on"}}));
}

TEST(Profile, BadFilesNameKeyAndValue) {
    // message is a part of the expected text: key, value and reason, with the line number where
    // that matters. Values are picked near the rules: 15360 KB is 16 MB less the first one, so
    // 16384 is too much, and 192 is a multiple of 64 but not of 128.
    struct Case {
        const char* toml;
        const char* message;
    } cases[] = {
        {"[memory]\nbase_kb = 600\n", "machine.toml:2: memory.base_kb = 600: must be 512 or 640"},
        {"[memory]\nbase_kb = \"640\"\n", "memory.base_kb = '640': must be an integer"},
        {"[memory]\nexpansion_kb = 16384\n", "memory.expansion_kb = 16384: must be from 0 to 15360"},
        {"[memory]\nexpansion_kb = 100\n", "memory.expansion_kb = 100: must be a multiple of 128"},
        {"[memory]\nexpansion_kb = 192\n", "memory.expansion_kb = 192: must be a multiple of 128"},
        {"[machine]\nmodel = 256\n", "machine.model = 256: must be from 0 to 255"},
        {"[machine]\ncpu_mhz = 0.5\n", "machine.cpu_mhz = 0.5: must be from 1 to 50"},
        {"[machine]\ncpu_mhz = \"8\"\n", "machine.cpu_mhz = '8': must be a number"},
        {"[machine]\nmodle = 1\n", "machine.modle = 1: unknown key"},
        {"[machin]\nmodel = 1\n", "machin = "},
        {"memory = 640\n", "memory = 640: must be a table"},
        {"[disks]\ndiskette_a = 5\n", "disks.diskette_a = 5: must be from 0 to 4"},
        {"[disks]\nfixed_c = 256\n", "disks.fixed_c = 256: must be from 0 to 255"},
        {"[drives]\nB = \"missing\"\n", "drives.B = 'missing': the folder"},
        {"[drives]\nE = \"A\"\n", "drives.E = 'A': unknown key"},
        {"[drives]\nsize_mb = 0\n", "drives.size_mb = 0: must be from 1 to 4095"},
        {"[drives]\nA = \"/etc\"\n", "drives.A = '/etc': must be a path inside the machine folder"},
        {"[drives]\nA = \"../x\"\n", "drives.A = '../x': leads out of the machine folder"},
        {"[drives]\nA = \"A/../../x\"\n", "drives.A = 'A/../../x': leads out of the machine folder"},
        {"[drives]\nA = \"\"\n", "drives.A = '': must not be empty"},
        {"[drives]\nA = \"link\"\n", "drives.A = 'link': leads out of the machine folder through a link"},
        {"[drives]\nA = \"A\\u0000B\"\n", "drives.A = \"A\\u0000B\": must not hold a NUL character"},
        {"[printer]\noutput = \"p\\u0000.txt\"\n", "must not hold a NUL character"},
        {"[serial]\ncom1 = \"yes\"\n", "serial.com1 = 'yes': must be true or false"},
        {"[serial]\ncom3 = true\n",
         "serial.com3 = true: unknown key (serial has com1, com1_output, com2, com2_output)"},
        {"[serial]\ncom1_output = \"A\"\n", "serial.com1_output = 'A': is a folder"},
        {"[serial]\ncom1_output = \"/tmp/x\"\n",
         "serial.com1_output = '/tmp/x': must be a path inside the machine folder"},
        {"[serial]\ncom2 = false\ncom2_output = \"c2.txt\"\n",
         "machine.toml:3: serial.com2_output = 'c2.txt': the port is not fitted (serial.com2 = false)"},
        {"[display]\nadapters = [\"cga\"]\n", "display.adapters = 'cga': must be \"color\" or \"mono\""},
        {"[display]\nadapters = []\n", "display.adapters = []: must be an array"},
        {"[display]\nadapters = [\"mono\", \"mono\"]\n", "names an adapter twice"},
        {"[display]\nprimary = \"mono\"\n", "display.primary = 'mono': is not among display.adapters"},
        {"[display]\noption_rom = 1\n", "display.option_rom = 1: must be true or false"},
        {"[program]\npath = 'B:\\KMQT.EXE'\n", "program.path = 'B:\\KMQT.EXE': drive B is not mapped"},
        {"[program]\npath = 'KMQT.EXE'\n", "program.path = 'KMQT.EXE': must be a DOS path with a drive"},
        {"[program]\nargs = [\"a b\"]\n", "program.args = [ 'a b' ]: program argument \"a b\""},
        {"[program]\nargs = \"d\"\n", "program.args = 'd': must be an array"},
        {"[printer]\noutput = \"nodir/p.txt\"\n", "printer.output = 'nodir/p.txt': the folder"},
        {"[printer]\noutput = \"A\"\n", "printer.output = 'A': is a folder"},
        {"[clock]\nstart = 2000-01-01T00:00:00\n", "clock.start = 2000-01-01T00:00:00: the year must be 1980-1999"},
        {"[clock]\nstart = 1990-01-01T00:00:00Z\n", "without a time zone"},
        {"[clock]\nstart = \"1990\"\n", "clock.start = '1990': must be a local date and time"},
        {"[faults]\nclock-stopped = 1.5\n", "faults.clock-stopped = 1.5: must be a string"},
        {"[faults]\nprinter-of = \"on\"\n", "faults.printer-of = 'on': unknown fault (faults: printer-offline, "},
        {"[memory\n", "machine.toml:1:"},
        {"[memory]\nbase_kb = 640\nbase_kb = 512\n", "machine.toml:3:"},
    };
    Folder f;
    // For the case that maps A to "link": the name looks as if it stayed inside the folder, and
    // only following it shows that it ends in /tmp.
    fs::create_directory_symlink("/tmp", f.dir / "link");
    for (const Case& c : cases) {
        // Each case on its own, with drive A mapped where the case does not change drives.
        std::string toml = c.toml;
        if (toml.find("[drives]") == std::string::npos) toml += "[drives]\nA = \"A\"\n";
        const std::string want = c.message;
        try {
            parse_profile(toml, f.dir);
            // Records the failure without leaving the loop, so one run shows all the cases that go
            // wrong.
            ADD_FAILURE() << "no error for:\n" << c.toml;
        } catch (const ProfileError& e) {
            // Prints the text as it was parsed, with the added table, so that a line number in the
            // message can be matched to it.
            EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << "file:\n"
                                                                           << toml << "message: " << e.what();
        }
    }
}

TEST(Profile, HostPathsWhenAllowed) {
    Folder f;
    ProfileOptions allow;
    allow.allow_host_paths = true;
    const fs::path a = (f.dir / "A").lexically_normal();
    // The machine folder here is A itself. Its absolute path and "../A", which steps out and back
    // in, are both forms that are refused without the option.
    Profile p = parse_profile("[drives]\nA = \"" + a.string() + "\"\nB = \"../A\"\n", a, allow);
    EXPECT_EQ(p.drives[0], a);
    // The ".." is resolved away, so both drives end up with the identical path.
    EXPECT_EQ(p.drives[1], a);
}

TEST(Profile, ProgramArguments) {
    EXPECT_NO_THROW(check_program_args({"d", "x1"}));
    // An empty argument would vanish between the spaces of a DOS command line.
    EXPECT_THROW(check_program_args({""}), ProfileError);
    // A tab separates arguments just as a space does, so it may not stand inside one.
    EXPECT_THROW(check_program_args({"a\tb"}), ProfileError);
    // A DOS command tail holds at most 126 characters between its count byte and the closing
    // carriage return. With one space ahead of the argument 125 remain, so 126 is the first length
    // refused and 125 the last accepted.
    EXPECT_THROW(check_program_args({std::string(126, 'x')}), ProfileError);
    EXPECT_NO_THROW(check_program_args({std::string(125, 'x')}));
}

}  // namespace
}  // namespace kmqt::config
