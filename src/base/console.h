// The shell's screen and keyboard primitives over the BIOS, through the work area's register
// blocks. Rows 0-24, columns 0-79, page 0.
#pragma once
#include <cstdint>

namespace kmqt {

// Attributes the shell writes with.
constexpr uint8_t kAttrNormal = 7;
constexpr uint8_t kAttrBright = 15;
constexpr uint8_t kAttrReverse = 112;
constexpr uint8_t kAttrBlink = 135;

void scr_clear();
void scr_home();
void scr_goto(uint8_t row, uint8_t col, uint8_t page);
uint16_t scr_where();  // row * 256 + column
void scr_cell(uint8_t ch, uint8_t attr);
void scr_text(const char* text, uint8_t attr);
void scr_frame(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t attr);

uint16_t kbd_get();  // waits for a key: scan code high, character low
int kbd_empty();     // -1 when no key waits, 0 when one does
void kbd_flush();

}  // namespace kmqt
