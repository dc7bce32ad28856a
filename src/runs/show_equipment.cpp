// show_equipment: the screen drawn with the console primitives, the test lines through the
// console formatter at the cursor (they take the look of the freshly cleared screen).
#include "runs/show_equipment.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/console.h"
#include "base/workarea.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

// Draws the registered tests page by page, reading them from the work area. show_equipment counts
// the tests, then has draw_page clear and frame the screen before draw_line fills in the rows,
// because clearing would wipe lines drawn earlier. When more tests follow, a key prompt replaces
// the prompt bar, and the next draw_page restores it.
constexpr const char* kTitle = "                   SYSTEM  EQUIPMENT  LIST";
constexpr const char* kLoggedTo = "ERRORS WILL BE LOGGED TO => ";
constexpr const char* kHeader = " TEST         DESCRIPTION                                   PASSES   ERRORS   ";
constexpr const char* kPromptBar = "                                                                              ";
constexpr const char* kNextPage = "MORE TESTS FOLLOW ON THE NEXT PAGE. PRESS A KEY TO SEE THEM                   ";
// The description is cut at 48 characters and padded to 51, so the count columns line up. With a
// number of up to four digits the line takes 74 columns and stays inside the frame.
constexpr const char* kLine = " %4u  %-51.48s %5u    %5u \n";
// From column 1, 78 characters end at column 78, just short of the frame's right edge at 79.
static_assert(std::char_traits<char>::length(kHeader) == 78);
static_assert(std::char_traits<char>::length(kPromptBar) == 78);
static_assert(std::char_traits<char>::length(kNextPage) == 78);

constexpr uint8_t kFirstLineRow = 6;
constexpr size_t kTestdescBytes = 62;

void draw_page() {
    scr_clear();
    scr_frame(0, 0, 24, 79, kAttrNormal);
    scr_goto(2, 10, 0);
    scr_text(kTitle, kAttrNormal);
    if (wa::get8(wa::log_errors)) {
        scr_goto(3, 40, 0);
        scr_text(kLoggedTo, kAttrNormal);
        const std::string path = crt::peek_string(wa::at(wa::log_path), wa::kLogPathSize - 1);
        scr_text(path.c_str(), kAttrNormal);
    }
    scr_goto(4, 1, 0);
    scr_text(kHeader, kAttrReverse);
    scr_goto(22, 1, 0);
    scr_text(kPromptBar, kAttrReverse);
}

void draw_line(int slot, int row) {
    const uint16_t s = wa::slot_offset(slot);
    // Sign extension makes a byte of FFh print as 65535, the number that selects this test at the
    // test question.
    const uint16_t number =
        static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(wa::get8(s + wa::rec::testnum))));
    const std::string desc = crt::peek_string(wa::at(static_cast<uint16_t>(s + wa::rec::testdesc)), kTestdescBytes);
    scr_goto(static_cast<uint8_t>(row), 1, 0);
    crt::printf(kLine, static_cast<unsigned>(number), desc.c_str(),
                static_cast<unsigned>(wa::get16(static_cast<uint16_t>(s + wa::rec::passes))),
                static_cast<unsigned>(wa::get16(static_cast<uint16_t>(s + wa::rec::errors))));
}

}  // namespace

void show_equipment() {
    int registered = 0;
    while (registered < wa::kSlots && wa::get8(wa::slot_offset(registered) + wa::rec::testnum) != 0) ++registered;
    int first = 0;
    for (;;) {
        draw_page();
        // With 20 tests the pages hold 16 and 4; with none, or exactly 16, the loop returns after
        // one page without waiting for a key.
        const int shown = std::min(kListRows, registered - first);
        for (int k = 0; k < shown; ++k) draw_line(first + k, kFirstLineRow + k);
        first += shown;
        if (first >= registered) return;
        scr_goto(22, 1, 0);
        scr_text(kNextPage, kAttrReverse);
        kbd_get();
    }
}

}  // namespace kmqt
