// What the C++ side asks of the page's script (page_library.js): drawing, the bell, waits that
// return to the browser, browser storage, the machine's state and the line about what runs.
// Declarations only.
#pragma once
#include <cstdint>

extern "C" {
// A new screen: its text as UTF-8 lines, the cursor, its colour (0xRRGGBB) and flags
// (kmqt::frontend::kShow*); the page draws its pixels with kmqt_web_draw.
void kmqt_page_show(const char* text, int cursor_row, int cursor_col, uint32_t cursor_rgb, int flags);
void kmqt_page_bell();
// The PC's speaker: a tone of `hz` from now on, 0 for silence.
void kmqt_page_tone(int hz);
// Returns to the browser for up to `ms` milliseconds (0: just once round its event loop);
// a key from the page ends the wait early. Resumed by the page's script (ASYNCIFY).
void kmqt_page_wait(int ms);
// The browser's clock in milliseconds (monotonic).
double kmqt_page_now_ms();
// Browser storage: the value under `key` (a malloc'd string the caller frees) or null.
char* kmqt_page_storage_get(const char* key);
// False when the browser refused to store it.
bool kmqt_page_storage_set(const char* key, const char* value);
void kmqt_page_storage_remove(const char* key);
// Whether the machine waits for a key with nothing typed ahead, and how many keys it has taken:
// the page's tests type the next key only then, as a script's `keys` does.
void kmqt_page_key_wait(int waiting, int keys_taken);
// The machine's state for the page: "on", "reset", "off", with a message.
void kmqt_page_state(const char* state, const char* message);
// The line about what runs, for the status line under the screen ("": nothing runs).
void kmqt_page_status(const char* line);
}

namespace kmqt::frontend {
constexpr int kShowCursor = 1;   // the hardware cursor is shown
constexpr int kShowBlink = 2;    // attribute bit 7 blinks (else: bright background)
constexpr int kShowText = 4;     // a text mode (else: a graphics mode, shown blank)
constexpr int kShowMono = 8;     // the monochrome adapter's attributes
constexpr int kShowBlinks = 16;  // some character blinks: the page redraws in the blink's phases
}  // namespace kmqt::frontend
