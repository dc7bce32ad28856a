// msg_service and its installation. The service is an interrupt handler of the program, placed
// behind a ROM stub by the C runtime, so a module raising INT 80h reaches it exactly as it would
// a handler in memory.
#include "base/message_service.h"

#include "base/workarea.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {
constexpr const char* kHandlerName = "msg_service";
}  // namespace

void msg_service(crt::InterruptRegs& regs) {
    const uint16_t es = regs.es;
    const crt::FarPtr text{regs.ds, regs.si};
    const crt::FarPtr buf{es, wa::msgbuf.offset};
    uint16_t n = crt::peek16({es, wa::msglen.offset});
    // A count beyond the buffer (a module wrote over it) would put the NUL outside msgbuf.
    if (n > wa::kMsgMax) n = wa::kMsgMax;
    for (uint16_t k = 0; n < wa::kMsgMax; ++k, ++n) {
        uint8_t c = crt::peek8(text + k);
        if (c == 0) break;
        crt::poke8(buf + n, c);
    }
    crt::poke8(buf + n, 0);
    crt::poke16({es, wa::msglen.offset}, n);
}

void set_vector(uint8_t number) { crt::setvect(number, crt::interrupt_handler(kHandlerName, msg_service)); }

}  // namespace kmqt
