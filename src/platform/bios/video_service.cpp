// INT 10h: one switch on the function number, as the AT BIOS without an EGA has them (00h-0Fh,
// 13h) plus function 10h AL=03h (blink or bright backgrounds). Functions it lacks (11h, 12h,
// 1Ah, ...) return with every register as it came, which is how software finds no EGA or VGA.
// Needs no CPU: it works on the registers, the memory and the adapters.
#include "platform/bios/video_internal.h"

namespace kmqt::bios {

using namespace video;

namespace {

// Function 00h: the equipment word's display bits choose the adapter, as on the AT: monochrome
// (11) means mode 7 on the monochrome adapter whatever AL asks. Otherwise modes 0-6 go to the
// colour adapter and mode 7 to the monochrome one. Other modes, or an absent adapter: nothing.
void select_mode(VideoBios& v, uint8_t mode) {
    pc::VideoCard* card = nullptr;
    if ((bda16(v, bda::kEquipment) & 0x30) == 0x30)
        card = &v.adapter.mono;
    else if (mode <= 6)
        card = &v.adapter.color;
    else if (mode == 7)
        card = &v.adapter.mono;
    if (card && card->present) set_video_mode(v, *card, mode);
}

void set_cursor_shape(VideoBios& v, uint16_t shape) {
    set_bda16(v, bda::kCursorShape, shape);
    if (pc::VideoCard* card = active_card(v)) {
        card->crtc_write(pc::kCrtcCursorStart, static_cast<uint8_t>(shape >> 8));
        card->crtc_write(pc::kCrtcCursorEnd, static_cast<uint8_t>(shape));
    }
}

// Function 05h. Pages 0-7 as on the AT, which does not check them against the mode: a page past
// the adapter's memory shows its memory again, as the adapter decodes it.
void select_page(VideoBios& v, uint8_t page) {
    if (page >= kPages) return;
    const auto start = static_cast<uint16_t>(bda16(v, bda::kVideoPageSize) * page);
    set_bda8(v, bda::kActivePage, page);
    set_bda16(v, bda::kVideoPageStart, start);
    if (pc::VideoCard* card = active_card(v)) {
        card->crtc_write(pc::kCrtcStartHigh, static_cast<uint8_t>(start >> 9));
        card->crtc_write(pc::kCrtcStartLow, static_cast<uint8_t>(start >> 1));
    }
    sync_hw_cursor(v);
}

// Function 0Bh: BH=0 sets the background/border colour and intensity (BL bits 4-0), any other BH
// the 320 x 200 palette (BL bit 0).
void set_palette(VideoBios& v, uint8_t id, uint8_t value) {
    pc::VideoCard* card = active_card(v);
    if (!card || card->kind != pc::Display::Color) return;
    uint8_t pal = bda8(v, bda::kPalette);
    if (id == 0)
        pal = static_cast<uint8_t>((pal & 0xE0) | (value & 0x1F));
    else
        pal = static_cast<uint8_t>((pal & 0xDF) | ((value & 1) << 5));
    set_bda8(v, bda::kPalette, pal);
    card->color_select = pal;
}

// Function 10h AL=03h: BL=0 shows attribute bit 7 as a bright background, BL=1 as blinking.
void set_blink(VideoBios& v, uint8_t bl) {
    pc::VideoCard* card = active_card(v);
    if (!card || bl > 1) return;
    uint8_t mc = bda8(v, bda::kModeControl);
    mc = bl ? static_cast<uint8_t>(mc | pc::kModeBlink) : static_cast<uint8_t>(mc & ~pc::kModeBlink);
    set_bda8(v, bda::kModeControl, mc);
    card->mode_control = mc;
}

}  // namespace

void video_service(VideoBios& v, cpu::Registers& r) {
    const uint8_t mode = bda8(v, bda::kVideoMode);
    switch (r.ah()) {
        case 0x00:  // set mode AL
            select_mode(v, r.al());
            break;
        case 0x01:  // cursor shape: CH start line, CL end line
            set_cursor_shape(v, r.cx);
            break;
        case 0x02:  // cursor position DH row, DL column on page BH
            set_cursor(v, r.bh(), r.dh(), r.dl());
            break;
        case 0x03: {  // read cursor of page BH: DX position, CX shape
            CursorPos p = cursor_of(v, r.bh());
            r.dx = static_cast<uint16_t>((p.row << 8) | p.col);
            r.cx = bda16(v, bda::kCursorShape);
            break;
        }
        case 0x04:  // light pen: none triggered
            r.ah() = 0;
            break;
        case 0x05:  // select page AL
            select_page(v, r.al());
            break;
        case 0x06:    // scroll up AL lines, window CH,CL-DH,DL, fill attribute BH
        case 0x07: {  // scroll down
            const bool up = r.ah() == 0x06;
            const Window w{r.ch(), r.cl(), r.dh(), r.dl()};
            if (text_mode(mode))
                scroll_text(v, bda16(v, bda::kVideoPageStart), up, r.al(), r.bh(), w);
            else
                scroll_graphics(v, up, r.al(), w);
            break;
        }
        case 0x08:  // read character AL and attribute AH at the cursor of page BH
            r.ax = read_cell(v, r.bh());
            break;
        case 0x09:  // write character AL, attribute BL, CX times at the cursor of page BH
            write_cells(v, r.bh(), r.al(), r.bl(), r.cx, true);
            break;
        case 0x0A:  // write character AL CX times, attributes kept
            write_cells(v, r.bh(), r.al(), 0, r.cx, false);
            break;
        case 0x0B:  // palette
            set_palette(v, r.bh(), r.bl());
            break;
        case 0x0C:  // write dot: DX row, CX column, AL colour (bit 7: exclusive or)
            write_dot(v, r.cx, r.dx, r.al());
            break;
        case 0x0D:  // read dot into AL
            r.al() = read_dot(v, r.cx, r.dx);
            break;
        case 0x0E:  // teletype AL on the active page
            teletype(v, bda8(v, bda::kActivePage), r.al());
            break;
        case 0x0F:  // mode AL, columns AH, active page BH
            r.al() = mode;
            r.ah() = static_cast<uint8_t>(bda16(v, bda::kVideoColumns));
            r.bh() = bda8(v, bda::kActivePage);
            break;
        case 0x10:
            if (r.al() == 0x03) set_blink(v, r.bl());
            break;
        case 0x13:  // write string
            write_string(v, r);
            break;
        default: break;
    }
}

}  // namespace kmqt::bios
