// The PC's screen as a colour adapter draws it: 640 x 400 pixels, a cell 8 x 16, the code page
// 437 glyphs of GNU Unifont and the 16 colours. The one drawing of the screen for the pictures
// kmqt writes and for the web page. Depends on the screen type only.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/screen.h"

namespace kmqt::frontend {

constexpr int kGlyphWidth = 8, kGlyphHeight = 16;
constexpr int kPictureWidth = pc::Screen::kCols * kGlyphWidth;    // 640
constexpr int kPictureHeight = pc::Screen::kRows * kGlyphHeight;  // 400

// The colours of the PC's colour adapter as 0xRRGGBB, by colour number (1 blue, 4 red, 6 brown).
extern const std::array<uint32_t, 16> kPalette;
// The 16 rows of a character's glyph, the leftmost pixel in bit 7.
const uint8_t* cp437_glyph(uint8_t ch);

// Where the screen's blinking stands: blinking characters shown or not, the cursor shown or not.
struct BlinkPhase {
    bool characters = true;
    bool cursor = true;
};

// The screen as RGBA pixels (4 bytes a pixel, row by row, kPictureWidth x kPictureHeight):
// attribute bit 7 blinks or brightens the background as the screen says, the monochrome
// adapter's attributes (reverse, hidden, underlined) in grey, a graphics mode blank, and the
// hardware cursor as the two scan lines under the glyph in the cell's foreground colour.
std::vector<uint8_t> draw_screen(const pc::Screen& screen, BlinkPhase phase = {});
// The colour (0xRRGGBB) the cell's character is drawn in: the cursor's there.
uint32_t foreground_rgb(const pc::Screen& screen, int row, int col);
// Whether some character on the screen blinks (attribute bit 7 with blinking on, a text mode).
bool screen_blinks(const pc::Screen& screen);

}  // namespace kmqt::frontend
