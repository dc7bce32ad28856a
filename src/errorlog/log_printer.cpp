// Printer status, not-ready test, print character and the busy wait, over INT 17h.
#include "errorlog/log_printer.h"

#include "base/service_call.h"
#include "platform/dos/crt.h"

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
    const uint64_t give_up = crt::clock_ns() + kPrinterBusyLimitNs;
    while (printer_status(printer) & kPrinterBusy) {
        if (printer_not_ready(printer) || crt::clock_ns() >= give_up) return false;
        crt::delay_ns(kPrinterBusyPollNs);
    }
    return true;
}

}  // namespace kmqt
