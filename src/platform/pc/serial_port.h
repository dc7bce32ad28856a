// One 8250/16450 UART, as on the AT's serial adapter: divisor latch, line control and status,
// modem control and status, the scratch register, interrupt enable and identification with
// their priorities, the internal loopback of the modem control register, and each character
// taking its frame's time at the programmed rate in machine time. Out of loopback the port
// sends to a device that is always ready and keeps what it gets in a sink the machine's owner
// connects (config/device_output.cpp: a file of the machine folder), or, without one, to nothing
// at all (no cable: the modem lines stay inactive). The interrupt reaches its IRQ line through
// OUT2, as on the adapter. Knows nothing of the BIOS, and touches no host file.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/pc/io.h"

namespace kmqt::pc {

class Machine;

class SerialPort : public IoDevice {
public:
    static constexpr uint32_t kClockHz = 1'843'200;  // the adapter's crystal: divisor 1 is 115200 baud
    // Where the AT's serial adapters answer, in the order its BIOS looks for them.
    static constexpr uint16_t kCom1Base = 0x3F8, kCom2Base = 0x2F8;
    static constexpr unsigned kCom1Irq = 4, kCom2Irq = 3;
    // Registers by offset from the base (DLAB: line control bit 7).
    static constexpr uint16_t kData = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScratch = 7;
    static constexpr uint8_t kDlab = 0x80, kBreak = 0x40, kParityOn = 0x08, kStickParity = 0x20;
    static constexpr uint8_t kDtr = 0x01, kRts = 0x02, kOut1 = 0x04, kOut2 = 0x08, kLoop = 0x10;
    static constexpr uint8_t kDr = 0x01, kOe = 0x02, kPe = 0x04, kFe = 0x08, kBi = 0x10, kThre = 0x20, kTemt = 0x40;
    static constexpr uint8_t kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80;
    static constexpr uint8_t kDeltaCts = 0x01, kDeltaDsr = 0x02, kTrailingRi = 0x04, kDeltaDcd = 0x08;
    // What the internal loopback may lose: the data, or one modem line as it comes back.
    static constexpr uint8_t kLostData = 0x01;

    SerialPort(Machine& m, uint16_t base, unsigned irq);
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    uint16_t base() const { return base_; }
    unsigned irq() const { return irq_; }
    // The device on the port: what it is sent goes here; false when a byte cannot be kept, and
    // from then on the device drops its ready lines rather than lose more. None: no cable.
    using Sink = std::function<bool(uint8_t)>;
    void set_sink(Sink sink);

    // Faults of the internal loopback: `lines` is kLostData and/or the modem status bits (kCts,
    // kDsr, kRi, kDcd) that do not come back; `data_bits` are inverted on their way back.
    void set_loopback_faults(uint8_t lines, uint8_t data_bits);
    uint8_t lost_lines() const { return lost_; }
    uint8_t inverted_bits() const { return data_faults_; }

    // The registers as they stand, for a debugger (reading them changes nothing).
    struct Registers {
        uint8_t ier, iir, lcr, mcr, lsr, msr, scratch, rbr;
        uint16_t divisor;
        bool device;  // a sink is connected and keeps what it gets
    };
    Registers registers() const;

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

private:
    uint64_t frame_ns() const;  // one character with its start, parity and stop bits
    uint8_t word_mask() const { return static_cast<uint8_t>(0xFF >> (3 - (lcr_ & 3))); }
    bool loopback() const { return mcr_ & kLoop; }
    uint8_t modem_inputs() const;  // the status lines as the port sees them now
    void inputs_changed();         // sets the deltas for a change of modem_inputs()
    void start_frame();            // the shift register takes the holding register's character
    void frame_done(uint32_t gen);
    void arm_break();  // loopback with break set: the receiver sees one break
    void receive(uint8_t c, uint8_t errors);
    uint8_t identify() const;  // the interrupt identification, 01h when none
    void update_irq();

    Machine& m_;
    uint16_t base_;
    unsigned irq_;
    Sink sink_;
    bool device_failed_ = false;  // the sink could not keep a byte
    uint8_t rbr_ = 0, thr_ = 0, tsr_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, scratch_ = 0;
    uint16_t divisor_ = 0x0C;
    uint8_t errors_ = 0;  // OE PE FE BI, until the line status is read
    bool data_ready_ = false;
    bool thr_full_ = false, shifting_ = false;
    bool thre_pending_ = false;  // the holding register emptied since the interrupt was last cleared
    uint8_t inputs_ = 0;         // modem status lines as last seen, for the deltas
    uint8_t deltas_ = 0;
    uint8_t lost_ = 0, data_faults_ = 0;
    uint32_t frame_gen_ = 0, break_gen_ = 0;  // stale timer events are dropped
    bool irq_line_ = false;
};

}  // namespace kmqt::pc
