// print_log: the log as read in text mode, one character at a time to printer 0 through the
// BIOS, each only when the printer is ready and no longer busy.
#include "base/console.h"
#include "errorlog/log_file.h"
#include "errorlog/log_printer.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {
constexpr uint16_t kPrinter = 0;
constexpr const char* kNotReady = "Printer not ready: Correct and retry";
}  // namespace

void print_log() {
    crt::File* log = open_log_for_reading();
    if (!log) return;
    for (int c; (c = crt::fgetc(log)) >= 0;) {
        // A printer that stays busy past the limit is as good as not ready: the operator is
        // told rather than left waiting without end.
        if (printer_not_ready(kPrinter) || !printer_wait_while_busy(kPrinter)) {
            crt::printf("%s", kNotReady);
            kbd_get();
            crt::fclose(log);
            return;
        }
        printer_put(kPrinter, static_cast<uint8_t>(c));
    }
    crt::fclose(log);
}

}  // namespace kmqt
