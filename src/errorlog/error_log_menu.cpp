// The error log menu and the destination prompt: screens as tables of {row, col, attr, text};
// a choice counts only when exactly one character was typed.
#include "errorlog/error_log_menu.h"

#include <string>

#include "base/console.h"
#include "base/line_input.h"
#include "errorlog/log_file.h"
#include "errorlog/log_path.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

enum class Show {
    always,
    disk_only,  // not while the destination is the printer
    with_path,  // log_path follows at once
};

struct MenuText {
    uint8_t row, col, attr;
    const char* text;
    Show show;
};

constexpr const char* kReverseBar =
    "                                                                              ";  // 78 columns
static_assert(std::char_traits<char>::length(kReverseBar) == 78);

constexpr MenuText kMenuTexts[] = {
    {2, 25, kAttrNormal, " ERROR LOG FUNCTIONS ", Show::always},
    {3, 40, kAttrNormal, "ERRORS WILL BE LOGGED TO => ", Show::with_path},  // the path from column 68
    {4, 1, kAttrReverse, kReverseBar, Show::always},
    {7, 23, kAttrNormal, "SELECT THE ACTION DESIRED ", Show::always},
    {10, 16, kAttrNormal, "1)   SELECT DRIVE OR PRINTER ", Show::always},
    {11, 16, kAttrNormal, "2)   DISPLAY THE ERROR LOG ", Show::disk_only},
    {12, 16, kAttrNormal, "3)   DELETE THE ERROR LOG ", Show::disk_only},
    {13, 16, kAttrNormal, "4)   PRINT THE ERROR LOG ", Show::disk_only},
    {14, 16, kAttrNormal, "9)   MAIN MENU ", Show::always},
    {15, 21, kAttrNormal, "=> ", Show::always},
};

constexpr MenuText kDestinationTexts[] = {
    {6, 15, kAttrNormal, "SELECT DESTINATION DRIVE A,B,C,D OR P FOR PRINTER", Show::always},
    {8, 20, kAttrNormal, "=> ", Show::always},
};

// A full-screen frame in attribute 7 and the texts of the table, in its order.
template <size_t N>
void draw_screen(const MenuText (&texts)[N]) {
    const bool printer = log_to_printer();
    scr_clear();
    scr_frame(0, 0, 24, 79, kAttrNormal);
    for (const MenuText& t : texts) {
        if (t.show == Show::disk_only && printer) continue;
        scr_goto(t.row, t.col, 0);
        scr_text(t.text, t.attr);
        if (t.show == Show::with_path) scr_text(log_destination().c_str(), kAttrNormal);
    }
}

// The one character of a line that holds exactly one before its line feed, or 0.
char read_choice() {
    char line[256];
    if (!read_line_here(line, sizeof line)) return 0;
    return (line[0] != '\0' && line[0] != '\n' && line[1] == '\n') ? line[0] : 0;
}

}  // namespace

void select_destination() {
    draw_screen(kDestinationTexts);
    char c = read_choice();
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'D') {
        std::string path = kLogFileName;
        path[0] = c;
        set_log_destination(path);
    } else if (c == 'P') {
        set_log_destination(kLogPrinter);
    }
}

void error_log_menu() {
    for (;;) {
        draw_screen(kMenuTexts);
        const char choice = read_choice();
        const bool disk = !log_to_printer();
        switch (choice) {
            case '1': select_destination(); break;
            case '2':
                if (disk) display_log();
                break;
            case '3':
                if (disk) delete_log();
                break;
            case '4':
                if (disk) print_log();
                break;
            case '9': return;
            default: break;
        }
    }
}

}  // namespace kmqt
