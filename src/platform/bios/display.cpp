// The shown screen: which adapter the user looks at is the video BIOS's choice (the data area);
// the picture is the adapter's own (pc/video_screen.cpp).
#include "platform/bios/display.h"

#include "platform/pc/bda.h"

namespace kmqt::bios {

pc::Screen read_screen(pc::Machine& m) {
    namespace bda = pc::bda;
    const pc::VideoAdapter& video = m.video;
    const pc::VideoCard* card = video.card_at(m.mem.peek16(bda::at(bda::kCrtcPort)));
    if (!card) card = video.color.present ? &video.color : video.mono.present ? &video.mono : nullptr;
    pc::Screen s = pc::render_screen(m.mem, card);
    s.mode = m.mem.peek8(bda::at(bda::kVideoMode));
    return s;
}

}  // namespace kmqt::bios
