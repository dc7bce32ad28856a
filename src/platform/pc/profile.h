// The machine profile: what the virtual PC is (what machine.toml describes). Plain data: read and
// checked by platform/config; consumed by the board, the BIOS power-on test, DOS and the front ends.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kmqt::pc {

enum class Display { Color, Mono };

constexpr uint8_t kModelAt = 0xFC;  // the PC/AT's model byte

struct Profile {
    uint8_t model = kModelAt;  // ROM model byte at F000:FFFE
    uint8_t submodel = 0x00;
    uint32_t cpu_hz = 8'000'000;
    uint32_t base_kb = 640;     // 512 or 640
    uint32_t expansion_kb = 0;  // memory above 1 MB, up to 15360
    Display primary = Display::Color;
    bool color_adapter = true;                    // display memory at B800h
    bool mono_adapter = false;                    // display memory at B000h
    bool option_rom = false;                      // an adapter ROM with signature 55h AAh at C000:0000
    std::array<uint8_t, 2> diskette_types{2, 0};  // CMOS codes of drives A and B
    std::array<uint8_t, 2> fixed_types{0, 0};     // types of fixed disks C and D (0 none)
    // Host folders of drives A-D (absolute); empty where the drive is absent.
    std::array<std::filesystem::path, 4> drives;
    // What each drive's folder may hold: DOS finds the disk full beyond it.
    uint64_t drive_bytes = uint64_t{128} << 20;
    // Drives DOS keeps from being written (kmqt module lends a machine folder's drives this way).
    std::array<bool, 4> drive_read_only{};
    std::filesystem::path printer_output;  // where the printer's output goes
    // The serial ports fitted: COM1 (3F8h, IRQ 4) and COM2 (2F8h, IRQ 3), and the files what
    // each sends is appended to (empty: nothing is connected to the port).
    std::array<bool, 2> serial_ports{true, true};
    std::array<std::filesystem::path, 2> serial_output;
    bool host_paths = false;                    // loaded with --allow-host-paths: links in the folder may lead out
    std::string program_path = "A:\\KMQT.EXE";  // the path DOS hands the program
    std::vector<std::string> program_args;
    int64_t clock_start = 0;  // headless runs start here (seconds since 1970-01-01, as local time)
    std::vector<std::pair<std::string, std::string>> faults;  // name, value, applied at power-on
};

}  // namespace kmqt::pc
