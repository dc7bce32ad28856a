// What the C++ side asks of the page's script (page_library.js): drawing, the bell, waits that
// return to the browser, browser storage and the machine's state line. Declarations only.
#pragma once
#include <cstdint>

extern "C" {
// The screen: 2000 cells of character and attribute bytes, its text as UTF-8 lines, the cursor
// and flags (kmqt::frontend::kShow*).
void kmqt_page_show(const uint8_t* cells, const char* text, int cursor_row, int cursor_col, int flags);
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
}

namespace kmqt::frontend {
constexpr int kShowCursor = 1;  // the hardware cursor is shown
constexpr int kShowBlink = 2;   // attribute bit 7 blinks (else: bright background)
constexpr int kShowText = 4;    // a text mode (else: a graphics mode, shown blank)
constexpr int kShowMono = 8;    // the monochrome adapter's attributes
}  // namespace kmqt::frontend
