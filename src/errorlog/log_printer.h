// The printer as the error log drives it: BIOS INT 17h status and print character, the
// not-ready test, and the bounded wait for a busy printer. Depends on the BIOS service only.
#pragma once
#include <cstdint>

namespace kmqt {

// Status bits of INT 17h as printer_status returns them (bit 7 inverted: 80h means busy).
constexpr uint8_t kPrinterTimeOut = 0x01, kPrinterIoError = 0x08, kPrinterSelected = 0x10, kPrinterPaperOut = 0x20,
                  kPrinterBusy = 0x80;

// How long the print waits for a printer that stays busy before it takes it for not ready.
// Well beyond a line feed or a form feed of a printer of the day, short enough for an operator.
constexpr uint64_t kPrinterBusyLimitNs = 10'000'000'000ull;
// How often a busy printer is looked at again while the machine idles.
constexpr uint64_t kPrinterBusyPollNs = 1'000'000;

// INT 17h function 2 for `printer` (0 = the first), bit 7 inverted.
uint8_t printer_status(uint16_t printer);
// 1 when the printer is not selected, or reports a time-out, an error or no paper; else 0.
int printer_not_ready(uint16_t printer);
// INT 17h function 0; the status it returns is not looked at.
void printer_put(uint16_t printer, uint8_t ch);

// Waits while the printer reports busy, idling the machine. False when it is still busy after
// kPrinterBusyLimitNs, or became not ready meanwhile.
bool printer_wait_while_busy(uint16_t printer);

}  // namespace kmqt
