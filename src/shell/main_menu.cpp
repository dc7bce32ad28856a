// The main menu screen: two frames and the texts of the table below, in the order drawn.
#include "shell/main_menu.h"

#include "base/console.h"

namespace kmqt {

namespace {

struct MenuText {
    uint8_t row, col, attr;
    const char* text;
};

// The banner is 38 reverse-video columns with the letter-spaced maker name centred in them.
constexpr MenuText kMenuTexts[] = {
    {5, 21, kAttrReverse, "            K E S M A R O             "},
    {6, 30, kAttrNormal, "QUELTRIS"},
    {7, 41, kAttrNormal, "Beta    1.04"},
    {10, 21, kAttrNormal, "SELECT THE ACTION DESIRED "},
    {12, 16, kAttrNormal, "1)   RUN DIAGNOSTIC TESTS"},
    {13, 16, kAttrNormal, "2)   ERROR LOG FUNCTIONS "},
    {14, 16, kAttrNormal, "3)   CHANGE SYSTEM CONFIGURATION "},
    {17, 16, kAttrNormal, "9)   EXIT DIAGNOSTIC ROUTINES "},
    {18, 21, kAttrNormal, "=> "},
};

}  // namespace

void draw_main_menu() {
    scr_clear();
    scr_frame(0, 0, 24, 79, kAttrReverse);
    scr_frame(4, 18, 8, 61, kAttrBright);
    for (const MenuText& t : kMenuTexts) {
        scr_goto(t.row, t.col, 0);
        scr_text(t.text, t.attr);
    }
}

}  // namespace kmqt
