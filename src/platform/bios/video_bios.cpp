// The video part of the power-on test: the adapters on the bus, their memory, INT 10h in ROM and
// the display parameter table and the first mode. Everything the services do is in the other video_*.cpp files.
#include "platform/bios/video_bios.h"

#include <utility>

namespace kmqt::bios {

namespace {

// Kept by the machine: the services' view of it and the ROM entries, made once per machine.
struct VideoBiosState final : pc::Device {
    VideoBiosState(pc::Machine& m, pc::VideoAdapter& adapter)
        : v{m.mem, adapter, [&m] {
                if (m.front) m.front->bell(m);
            },
            &m.addr_mask} {}
    VideoBios v;
    pc::FarPtr int10{};
    pc::FarPtr params{};
};

}  // namespace

void video_power_on(pc::Machine& m, const pc::Profile& profile) {
    pc::VideoAdapter* adapter = m.find_device<pc::VideoAdapter>();
    VideoBiosState* state = m.find_device<VideoBiosState>();
    if (!adapter) {
        adapter = &m.add_device<pc::VideoAdapter>(profile.color_adapter, profile.mono_adapter,
                                                  [&m] { return m.now(); });
        // The monochrome card's printer port (3BCh-3BEh) is not the display's.
        if (profile.color_adapter) m.ports.attach(0x3D0, 0x3DF, adapter);
        if (profile.mono_adapter) m.ports.attach(0x3B0, 0x3BB, adapter);
    } else {
        // Again after a reset: the adapters come up as at power-on.
        *adapter = pc::VideoAdapter(profile.color_adapter, profile.mono_adapter, [&m] { return m.now(); });
    }
    if (!state) {
        state = &m.add_device<VideoBiosState>(m, *adapter);
        uint16_t call = m.add_host_call("video (INT 10h)", [state](pc::Machine& mm) {
            video_service(state->v, mm.cpu.r);
            // The work takes machine time, so the clock and the watchdog see a busy caller.
            uint64_t ns = kVideoCallNs + state->v.written * kVideoByteNs;
            state->v.written = 0;
            mm.stall(ns);
        });
        state->int10 = m.interrupt_stub(call);
        state->params = m.place_rom(kVideoParams, sizeof kVideoParams);
    }
    video_memory_map(m.mem, profile);
    m.set_vector(0x10, state->int10);
    m.set_vector(0x1D, state->params);

    pc::VideoCard* first = profile.primary == pc::Display::Mono ? &adapter->mono : &adapter->color;
    if (!first->present) first = first == &adapter->mono ? &adapter->color : &adapter->mono;
    if (first->present) set_video_mode(state->v, *first, first->kind == pc::Display::Mono ? 7 : 3);
    state->v.written = 0;  // the power-on test keeps its own time
}

}  // namespace kmqt::bios
