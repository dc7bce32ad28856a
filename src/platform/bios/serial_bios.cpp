// Serial services (INT 14h) through the UARTs the BIOS data area lists, as the AT's BIOS does
// them: initialise, send, receive, status. Each wait for a modem line or the line status has the
// port's time-out (0040:007C); a port the data area does not list leaves the registers alone.
#include "platform/bios/services.h"
#include "platform/pc/bda.h"
#include "platform/pc/serial_port.h"

namespace kmqt::bios {

namespace {

using pc::SerialPort;

// One unit of the time-out at 0040:007C. The AT BIOS counts 65536 rounds of a polling loop per
// unit; that is about this long on an 8 MHz AT.
constexpr uint64_t kTimeoutUnitNs = 200'000'000;
constexpr uint64_t kPollNs = 100'000;  // how often the wait looks at the port again
constexpr uint8_t kTimeOut = 0x80;

// Divisors for AL bits 7-5 of the initialisation: 110 to 9600 baud.
constexpr uint16_t kDivisors[8] = {0x0417, 0x0300, 0x0180, 0x00C0, 0x0060, 0x0030, 0x0018, 0x000C};

struct Port {
    uint16_t base;
    uint64_t timeout_ns;
    uint16_t at(uint16_t reg) const { return static_cast<uint16_t>(base + reg); }
};

// Waits until all of `bits` are set in the register at `reg`, within the port's time-out.
// Returns the last value read, with bit 7 set when the time ran out.
uint8_t wait_for(pc::Machine& m, const Port& p, uint16_t reg, uint8_t bits) {
    const uint64_t deadline = m.now() + p.timeout_ns;
    for (;;) {
        const uint8_t v = m.port_in(p.at(reg));
        if ((v & bits) == bits) return static_cast<uint8_t>(v & ~kTimeOut);
        const uint64_t now = m.now();
        if (now >= deadline) return static_cast<uint8_t>(v | kTimeOut);
        m.sleep(std::min(kPollNs, deadline - now));
    }
}

void initialise(pc::Machine& m, const Port& p, uint8_t al) {
    const uint16_t divisor = kDivisors[al >> 5];
    m.port_out(p.at(SerialPort::kLcr), SerialPort::kDlab);
    m.port_out(p.at(SerialPort::kData), static_cast<uint8_t>(divisor));
    m.port_out(p.at(SerialPort::kIer), static_cast<uint8_t>(divisor >> 8));
    m.port_out(p.at(SerialPort::kLcr), al & 0x1F);  // word length, stop bits, parity
    m.port_out(p.at(SerialPort::kIer), 0x00);       // no interrupts
}

void int14(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    if (r.dx > 3) return;
    const uint16_t base = m.mem.peek16(pc::bda::at(static_cast<uint16_t>(pc::bda::kCom1 + r.dx * 2)));
    if (!base) return;
    const uint8_t units = m.mem.peek8(pc::bda::at(static_cast<uint16_t>(pc::bda::kComTimeout + r.dx)));
    const Port p{base, units * kTimeoutUnitNs};
    switch (r.ah()) {
        case 0x00:  // initialise: AL = rate, parity, stop bits, word length; then the status
            initialise(m, p, r.al());
            [[fallthrough]];
        case 0x03:  // status: AH = line status, AL = modem status
            r.ah() = m.port_in(p.at(SerialPort::kLsr));
            r.al() = m.port_in(p.at(SerialPort::kMsr));
            return;
        case 0x01: {  // send AL: DTR and RTS on, then DSR and CTS, then an empty holding register
            m.port_out(p.at(SerialPort::kMcr), SerialPort::kDtr | SerialPort::kRts);
            uint8_t status = wait_for(m, p, SerialPort::kMsr, SerialPort::kDsr | SerialPort::kCts);
            if (!(status & kTimeOut)) status = wait_for(m, p, SerialPort::kLsr, SerialPort::kThre);
            if (!(status & kTimeOut)) m.port_out(p.at(SerialPort::kData), r.al());
            r.ah() = status;
            return;
        }
        case 0x02: {  // receive into AL: DTR on, then DSR, then a character
            m.port_out(p.at(SerialPort::kMcr), SerialPort::kDtr);
            uint8_t status = wait_for(m, p, SerialPort::kMsr, SerialPort::kDsr);
            if (!(status & kTimeOut)) status = wait_for(m, p, SerialPort::kLsr, SerialPort::kDr);
            if (status & kTimeOut) {
                r.ah() = status;
                return;
            }
            r.ah() = status & (SerialPort::kOe | SerialPort::kPe | SerialPort::kFe | SerialPort::kBi);
            r.al() = m.port_in(p.at(SerialPort::kData));
            return;
        }
        default: return;
    }
}

}  // namespace

void install_serial(pc::Machine& m) { set_service(m, 0x14, "serial", int14); }

}  // namespace kmqt::bios
