// The shown screen: which adapter the user looks at is the video BIOS's choice (the data area);
// the picture is the adapter's own (pc/video_screen.cpp).
#include "platform/bios/display.h"

#include <algorithm>

#include "platform/pc/bda.h"

namespace kmqt::bios {

namespace {

const pc::VideoCard* shown_card(pc::Machine& m) {
    const pc::VideoAdapter& video = m.video;
    const pc::VideoCard* card = video.card_at(m.mem.peek16(pc::bda::at(pc::bda::kCrtcPort)));
    if (!card) card = video.color.present ? &video.color : video.mono.present ? &video.mono : nullptr;
    return card;
}

}  // namespace

pc::Screen read_screen(pc::Machine& m) {
    namespace bda = pc::bda;
    const pc::VideoCard* card = shown_card(m);
    pc::Screen s = pc::render_screen(m.mem, card);
    s.mode = m.mem.peek8(bda::at(bda::kVideoMode));
    return s;
}

void screen_inputs(pc::Machine& m, std::vector<uint8_t>& out) {
    namespace bda = pc::bda;
    out.clear();
    out.push_back(m.mem.peek8(bda::at(bda::kVideoMode)));
    const pc::VideoCard* card = shown_card(m);
    if (!card) return;
    out.push_back(static_cast<uint8_t>(card->kind));
    out.push_back(card->present);
    out.push_back(card->mode_control);
    out.insert(out.end(), card->crtc.begin(), card->crtc.end());
    // The memory the scan shows: from the start address, rows of the displayed width.
    const uint8_t* vram = m.mem.data() + card->mem_base;
    const uint32_t mask = card->mem_size - 1;
    const uint32_t first = (card->start_address() * 2u) & mask;
    const uint32_t bytes = std::min<uint32_t>(
        card->mem_size, 2u * card->crtc[pc::kCrtcHorizontalDisplayed] *
                            std::min<uint32_t>(card->crtc[pc::kCrtcVerticalDisplayed], pc::Screen::kRows));
    const uint32_t head = std::min(bytes, card->mem_size - first);
    out.insert(out.end(), vram + first, vram + first + head);
    out.insert(out.end(), vram, vram + (bytes - head));
}

}  // namespace kmqt::bios
