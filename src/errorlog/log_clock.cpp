// get_date_time through DOS, delay_loops as an idle pause of the machine.
#include "errorlog/log_clock.h"

#include "base/service_call.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {
constexpr uint8_t kDos = 0x21, kGetDate = 0x2A, kGetTime = 0x2C;
}  // namespace

void get_date_time(DateTime& dt) {
    ServiceRegs date = service_call(kDos, {reg_pair(kGetDate, 0)});
    dt.year = date.cx;
    dt.month_day = date.dx;  // DH month, DL day
    ServiceRegs time = service_call(kDos, {reg_pair(kGetTime, 0)});
    dt.hour_minute = time.cx;        // CH hour, CL minute
    dt.second_hundredths = time.dx;  // DH second, DL hundredths
}

void delay_loops(uint16_t count) { crt::delay_ns(uint64_t{count} * kDelayLoopNs); }

}  // namespace kmqt
