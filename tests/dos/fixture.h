// A small machine for the DOS tests: memory, DOS booted over a temporary folder per drive, the
// program started, and stand-ins for the BIOS services DOS calls (video teletype, keyboard,
// printer, clock) installed as host-call stubs, so that no BIOS is needed; the CPU is the real one.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/profile.h"
#include "platform/pc/stop.h"
#include "support/temp_folder.h"

namespace kmqt::test {

struct DosMachine {
    DosMachine();
    ~DosMachine();
    DosMachine(const DosMachine&) = delete;
    DosMachine& operator=(const DosMachine&) = delete;

    // The host folder of drive `letter` ('A'..'C'; D is left unmapped).
    std::filesystem::path drive(char letter) const;
    void write_host(const std::filesystem::path& p, const std::string& bytes) const;
    std::string read_host(const std::filesystem::path& p) const;

    // INT 21h with these registers; DS and ES default to the program's data segment.
    pc::Machine::CallResult dos(cpu::Registers r);
    // Puts a NUL-terminated text at data:offset and returns its address.
    pc::FarPtr text(uint16_t offset, const std::string& s);

    // Keys as INT 16h returns them (scan code high, character low): characters by the real key
    // table, or BIOS keys as they are.
    void type(const std::string& chars);
    void type_key(uint16_t key) { keys.push_back(key); }

    testing::TempFolder folder{"kmqt-dos"};
    std::filesystem::path root;
    pc::Profile profile;
    std::unique_ptr<pc::Machine> m;
    std::vector<std::string> argv;
    uint16_t data = 0;

    std::deque<uint16_t> keys;
    std::string teletype;  // every character INT 10h 0Eh was given
    int col = 0, row = 0;
    int beeps = 0;
    std::string printed;
    uint8_t printer_status = 0x90;                   // selected, not busy
    uint8_t rtc_time[3] = {0x12, 0x34, 0x56};        // BCD hour, minute, second
    uint8_t rtc_date[4] = {0x19, 0x90, 0x05, 0x17};  // BCD century, year, month, day
    bool rtc_running = true;
    uint32_t ticks = 0;
};

}  // namespace kmqt::test
