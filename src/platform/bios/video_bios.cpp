// The video part of the power-on test: the adapters as at power-on, INT 10h in ROM, the display
// parameter table and the first mode. Everything the services do is in the other video_*.cpp files.
#include "platform/bios/video_bios.h"

namespace kmqt::bios {

namespace {

// Kept by the machine (its video BIOS slot): the services' view of it and the ROM entries, made
// once per machine.
struct VideoBiosState final : pc::SoftwareState {
    explicit VideoBiosState(pc::Machine& m)
        : v{m.mem, m.video,
            [&m] {
                if (m.front) m.front->bell(m);
            },
            &m.addr_mask} {}
    VideoBios v;
    pc::FarPtr int10{};
    pc::FarPtr params{};
};

VideoBiosState& install(pc::Machine& m) {
    if (m.video_bios) return static_cast<VideoBiosState&>(*m.video_bios);
    auto owned = std::make_unique<VideoBiosState>(m);
    VideoBiosState* state = owned.get();
    m.video_bios = std::move(owned);
    uint16_t call = m.add_host_call("video (INT 10h)", [state](pc::Machine& mm) {
        video_service(state->v, mm.cpu.r);
        // The work takes machine time, so the clock and the watchdog see a busy caller.
        uint64_t ns = kVideoCallNs + state->v.written * kVideoByteNs;
        state->v.written = 0;
        mm.stall(ns);
    });
    state->int10 = m.interrupt_stub(call);
    state->params = m.place_rom(kVideoParams, sizeof kVideoParams);
    return *state;
}

}  // namespace

void video_power_on(pc::Machine& m, const pc::Profile& profile) {
    m.video.reset();  // again after a reset: the adapters come up as at power-on
    VideoBiosState& state = install(m);
    m.set_vector(0x10, state.int10);
    m.set_vector(0x1D, state.params);

    pc::VideoAdapter& video = m.video;
    pc::VideoCard* first = profile.primary == pc::Display::Mono ? &video.mono : &video.color;
    if (!first->present) first = first == &video.mono ? &video.color : &video.mono;
    if (first->present) set_video_mode(state.v, *first, first->kind == pc::Display::Mono ? 7 : 3);
    state.v.written = 0;  // the power-on test keeps its own time
}

}  // namespace kmqt::bios
