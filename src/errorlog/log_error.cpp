// log_error: the record is written through the runtime's text mode, so its line feeds reach the
// file (or the printer) as CR LF; a failed open, write or close is told on the console.
#include "errorlog/log_error.h"

#include <cstdio>
#include <string>

#include "base/workarea.h"
#include "errorlog/log_clock.h"
#include "errorlog/log_path.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

constexpr const char* kRecordHead = "\ndate: %2d/%02d/%4d time:%2d:%02d:%02d%c%c";
constexpr const char* kOpenFailed = "UNABLE TO OPEN ERROR LOG FILE";
// A record that did not reach the log whole is lost as surely as one whose file did not open.
constexpr const char* kWriteFailed = "UNABLE TO WRITE ERROR LOG FILE";
constexpr uint16_t kPrinterPause = 10;

// The DOS printer device takes what it is given even when the BIOS has no printer port: the
// record then went nowhere.
bool printer_port_present() { return crt::peek16(crt::bda::at(crt::bda::kLpt1)) != 0; }

}  // namespace

std::string record_head(const DateTime& dt) {
    char head[64];
    const int n = std::snprintf(head, sizeof head, kRecordHead, dt.month_day >> 8, dt.month_day & 0xFF, dt.year,
                                dt.hour_minute >> 8, dt.hour_minute & 0xFF, dt.second_hundredths >> 8, 13, 10);
    return std::string(head, static_cast<size_t>(n));
}

void log_error() {
    const std::string path = log_destination();
    crt::File* log = crt::fopen(path.c_str(), "a+");
    if (!log) {
        crt::printf("%s", kOpenFailed);
        return;
    }
    DateTime dt;
    get_date_time(dt);
    const std::string message = crt::peek_string(wa::at(wa::msgbuf.offset), wa::kMsgMax);
    bool written = crt::fputs(record_head(dt).c_str(), log) >= 0;
    // After a failed write the rest is not tried: a printer that failed takes its time-out again.
    if (written) written = crt::fputs(message.c_str(), log) >= 0;
    if (crt::fclose(log) != 0) written = false;
    const bool printer = path == kLogPrinter;
    if (printer && !printer_port_present()) written = false;
    if (!written) crt::printf("%s", kWriteFailed);
    if (printer) delay_loops(kPrinterPause);
}

}  // namespace kmqt
