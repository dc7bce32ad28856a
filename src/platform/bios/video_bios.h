// The video BIOS (INT 10h) and the display adapters' part of the power-on test.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/cpu/cpu.h"
#include "platform/pc/machine.h"
#include "platform/pc/memory.h"
#include "platform/pc/profile.h"
#include "platform/pc/video_adapter.h"

namespace kmqt::bios {

// Brings the display adapters up as at power-on, installs INT 10h and sets the initial video mode
// on the primary display (3 on a colour adapter, 7 on a monochrome one).
void video_power_on(pc::Machine& m, const pc::Profile& profile);

// What the video services work on. Like a PC BIOS, they keep all their state in the BIOS data
// area (0040:0049-0066), so a program that changes it there is followed.
struct VideoBios {
    pc::Memory& mem;
    pc::VideoAdapter& adapter;
    std::function<void()> bell;           // BEL in teletype output
    const uint32_t* addr_mask = nullptr;  // the A20 gate for guest strings (null: all 24 bits)
    uint64_t written = 0;                 // display memory bytes written, for the time they take
};

// Machine time of a call: the BIOS's own code, and each byte it writes into display memory
// (about what an 8 MHz AT spends with the adapter's wait states).
constexpr uint64_t kVideoCallNs = 15'000;
constexpr uint64_t kVideoByteNs = 250;

// INT 10h with the caller's registers: the function in AH, the results left in `r`.
void video_service(VideoBios& v, cpu::Registers& r);

// Function 00h once the adapter is chosen: programs it for `mode` (0-6 colour, 7 monochrome),
// clears its memory and sets the BIOS data area.
void set_video_mode(VideoBios& v, pc::VideoCard& card, uint8_t mode);

// The AT's display parameter table, which INT 1Dh points to: the 6845 values of 40 x 25, 80 x 25,
// graphics and monochrome (16 bytes each), the page sizes (4 words), the columns of modes 0-7 and
// their mode control values. A mode set takes the 6845 values through the vector, as the AT does.
extern const uint8_t kVideoParams[88];

}  // namespace kmqt::bios
