// The screen that front ends and screen dumps see: the display adapter's picture (video_screen.cpp).
#include "platform/bios/display.h"

#include "platform/pc/machine.h"
#include "platform/pc/video_adapter.h"

namespace kmqt::pc {

Screen read_screen(Machine& m) {
    if (const VideoAdapter* adapter = m.find_device<VideoAdapter>()) return render_screen(m.mem, *adapter);
    // No display adapter: nothing to see.
    Screen s;
    for (auto& row : s.cells) row.fill(Cell{' ', 0x00});
    s.cursor_visible = false;
    return s;
}

}  // namespace kmqt::pc
