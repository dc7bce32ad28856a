// Printer status, not-ready test, print character and the busy wait, over INT 17h.
#include "errorlog/log_printer.h"

#include "base/service_call.h"
#include "platform/pc/machine.h"

namespace kmqt {

namespace {
constexpr uint8_t kBiosPrinter = 0x17, kPrintChar = 0x00, kReadStatus = 0x02;
constexpr uint8_t kNotReadyBits = kPrinterTimeOut | kPrinterIoError | kPrinterPaperOut;
}  // namespace

uint8_t printer_status(uint16_t printer) {
    ServiceRegs out = service_call(kBiosPrinter, {.ax = reg_pair(kReadStatus, 0), .dx = printer});
    // The status comes back in AH. The XOR flips bit 7 alone, so a set bit means busy: 90h (idle,
    // selected) becomes 10h, and 10h becomes 90h.
    return static_cast<uint8_t>((out.ax >> 8) ^ 0x80);
}

int printer_not_ready(uint16_t printer) {
    uint8_t status = printer_status(printer);
    // Busy is not among the tested bits: 90h gives 0, while 30h (selected, no paper) gives 1.
    return (!(status & kPrinterSelected) || (status & kNotReadyBits)) ? 1 : 0;
}

void printer_put(uint16_t printer, uint8_t ch) {
    service_call(kBiosPrinter, {.ax = reg_pair(kPrintChar, ch), .dx = printer});
}

bool printer_wait_while_busy(uint16_t printer) {
    pc::Machine& m = pc::current();
    const uint64_t give_up = m.now() + kPrinterBusyLimitNs;
    while (printer_status(printer) & kPrinterBusy) {
        // Tested on each round, so a printer that drops out while busy ends the wait at once, not
        // after the full limit.
        if (printer_not_ready(printer) || m.now() >= give_up) return false;
        m.sleep(kPrinterBusyPollNs);
    }
    return true;
}

}  // namespace kmqt
