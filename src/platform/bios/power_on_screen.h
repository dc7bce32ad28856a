// The power-on test's screen as the AT shows it: the memory count in the top left corner, one
// line for each error a test found, with its code ("164-Memory Size Error-(Run SETUP)"), and
// after any error the wait for F1. Written through the BIOS's own video and keyboard services.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/machine.h"

namespace kmqt::bios {

// What the tests of one power-on found, in the order they found it. A test that finds a fault
// adds one line: report.add("1780", "Disk 0 Failure").
class PowerOnReport {
public:
    void add(std::string_view code, std::string_view text);
    const std::vector<std::string>& lines() const { return lines_; }
    bool empty() const { return lines_.empty(); }

private:
    std::vector<std::string> lines_;
};

// The AT's prompt after an error, and the key it waits for (F1's scan code).
constexpr std::string_view kResumePrompt = "(RESUME = \"F1\" KEY)";
constexpr uint8_t kResumeScanCode = 0x3B;

// The memory test's time for each 64 KB block it counts: a write and a read of every byte at
// about two processor cycles each, as the AT's test takes.
constexpr uint64_t kCountCyclesPerBlock = 2 * 65536;

// Shows the power-on screen: on a cold start the memory count ("00640 KB OK": base and
// expansion memory, rising in blocks of 64 KB); on a warm start (1234h at 0040:0072) the AT
// skips its memory test, and with it the count. Then the report's lines, and after any the
// prompt and the wait for F1 (other keys are taken and ignored).
void show_power_on_screen(pc::Machine& m, uint32_t memory_kb, bool warm, const PowerOnReport& report);

}  // namespace kmqt::bios
