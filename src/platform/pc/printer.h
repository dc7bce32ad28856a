// The first parallel printer port, LPT1 (378h data, 379h status, 37Ah control), with a printer
// on it whose paper is a sink the machine's owner connects (config/device_output.cpp: a file of
// the machine folder), as the debug port's is. Busy time and acknowledge follow the machine
// clock. Knows nothing of the BIOS, and touches no host file.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/pc/io.h"

namespace kmqt::pc {

class Machine;

class Printer : public IoDevice {
public:
    static constexpr uint16_t kBase = 0x378;
    static constexpr uint64_t kDefaultBusyNs = 100'000;  // per character
    static constexpr uint64_t kAckNs = 10'000;           // the acknowledge pulse after each one

    // Status port bits (379h). Error and acknowledge are active low, busy is inverted.
    static constexpr uint8_t kNotBusy = 0x80, kAckHigh = 0x40, kPaperOut = 0x20, kSelected = 0x10, kNoError = 0x08;
    // Control port bits (37Ah).
    static constexpr uint8_t kStrobe = 0x01, kNotInit = 0x04;

    explicit Printer(Machine& m) : m_(m) {}
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Where printed bytes go; false when one cannot be kept, and from then on the printer
    // reports an error rather than lose more. Without a sink what is printed is discarded.
    using Sink = std::function<bool(uint8_t)>;
    void set_sink(Sink sink) { sink_ = std::move(sink); }

    void set_offline(bool on) { offline_ = on; }
    void set_paper_out(bool on) { paper_out_ = on; }
    void set_busy_ns(uint64_t ns) { busy_ns_ = ns; }
    bool offline() const { return offline_; }
    bool paper_out() const { return paper_out_; }
    uint64_t busy_ns() const { return busy_ns_; }
    // For a debugger: the data latch and the control register as last written.
    uint8_t data() const { return data_; }
    uint8_t control() const { return control_; }

    uint8_t status();
    // Machine time at which a printer that is merely busy takes the next character; 0 when it
    // will not by itself (off line, out of paper, failed).
    uint64_t ready_at();

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

private:
    bool failed() const { return offline_ || paper_out_ || io_error_; }
    void print(uint8_t c);

    Machine& m_;
    Sink sink_;
    uint8_t data_ = 0;
    uint8_t control_ = 0x0C;
    uint64_t busy_until_ = 0;
    bool printed_ = false;  // a character was taken: its acknowledge follows the busy time
    uint64_t busy_ns_ = kDefaultBusyNs;
    bool offline_ = false, paper_out_ = false;
    bool io_error_ = false;  // the sink could not keep a byte
};

}  // namespace kmqt::pc
