// The AT's system board logic around its chips: system control port B (61h: timer 2's gate and
// the speaker written; the refresh request toggle, timer 2's output and the parity and I/O
// channel checks read, with their enables), the NMI mask (bit 7 of each write to port 70h,
// which the board latches beside the clock's register index), and the speaker. Knows nothing
// of the BIOS.
#pragma once
#include <cstdint>

#include "platform/pc/io.h"

namespace kmqt::pc {

class Machine;
class Pit;

class SystemBoard : public IoDevice {
public:
    static constexpr uint16_t kPortB = 0x61, kNmiPort = 0x70;
    // Port B, written (and read back): timer 2's gate, the speaker data, and the two checks'
    // disables (a 1 also clears what the check latched).
    static constexpr uint8_t kGate2 = 0x01, kSpeakerData = 0x02, kParityOff = 0x04, kChannelOff = 0x08;
    // Port B, read: the refresh request toggle, timer 2's output, the latched checks.
    static constexpr uint8_t kRefresh = 0x10, kOut2 = 0x20, kChannelCheck = 0x40, kParityCheck = 0x80;
    static constexpr uint8_t kNmiMasked = 0x80;  // port 70h
    // The board holds the first 512 KB; memory from here on is on cards in the I/O channel,
    // whose parity errors come as I/O channel checks.
    static constexpr uint32_t kChannelMemory = 0x80000;

    SystemBoard(Machine& m, Pit& pit);

    // A read of memory whose parity is wrong: on the system board (port B bit 7) or on a card
    // in the I/O channel (bit 6, its I/O channel check). Latched while its check is enabled; the
    // NMI follows unless it is masked.
    void parity_error(bool in_channel);
    // Bit 7 of a write to port 70h.
    void set_nmi_masked(bool masked);
    bool nmi_masked() const { return nmi_masked_; }

    // The speaker sounds while timer 2's gate and the speaker data are both on: timer 2's
    // frequency then, else 0.
    uint32_t speaker_hz() const;
    // Times port B switched the speaker on since power-on: a front end rings once for each.
    uint32_t speaker_starts() const { return speaker_starts_; }

    // Faults. The refresh toggle stands still (memory keeps its contents). Timer 2's gate
    // stays low or high whatever port B holds.
    void set_refresh_stopped(bool on);
    bool refresh_stopped() const { return refresh_stopped_; }
    enum class Stuck { No, Low, High };
    void set_gate2_stuck(Stuck s);
    Stuck gate2_stuck() const { return gate_stuck_; }

    // Port B as a read would give it, without reading it (for a debugger).
    uint8_t port_b() const;

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

private:
    bool refresh_bit() const;
    void update_gate();
    void update_nmi();

    Machine& m_;
    Pit& pit_;
    uint8_t written_ = 0;  // port B bits 3-0
    bool parity_ = false, channel_ = false;
    bool nmi_masked_ = true;  // masked from power-on until the BIOS enables it
    bool nmi_line_ = false;
    bool refresh_stopped_ = false, refresh_held_ = false;
    Stuck gate_stuck_ = Stuck::No;
    uint32_t speaker_starts_ = 0;
};

}  // namespace kmqt::pc
