// The runtime's far heap: DOS memory blocks (48h, 49h) handed out whole, offset 0.
#include <algorithm>

#include "platform/dos/crt_state.h"

namespace kmqt::crt {

pc::FarPtr farmalloc(uint32_t bytes) {
    if (bytes == 0 || bytes > 0xFFFFFu) return {};
    uint32_t paras = (bytes + 15) / 16;
    if (paras > 0xFFFF) return {};
    cpu::Registers r{};
    r.ah() = 0x48;
    r.bx = static_cast<uint16_t>(paras);
    Dos d = dos(r);
    if (d.carry) return {};
    return {d.r.ax, 0};
}

void farfree(pc::FarPtr block) {
    if (block.seg == 0) return;
    cpu::Registers r{};
    r.ah() = 0x49;
    r.es = block.seg;
    dos(r);
}

uint16_t coreleft() {
    // Asking for everything fails and tells the largest block there is.
    cpu::Registers r{};
    r.ah() = 0x48;
    r.bx = 0xFFFF;
    Dos d = dos(r);
    uint32_t paras = d.carry ? d.r.bx : 0xFFFF;
    if (!d.carry) farfree({d.r.ax, 0});
    return static_cast<uint16_t>(std::min<uint32_t>(paras * 16u, 0xFFFF));
}

}  // namespace kmqt::crt
