// The dialogue's rows: 22 for questions, 23 for answers and messages.
#include "runs/dialogue_io.h"

#include <string>

#include "base/console.h"
#include "base/line_input.h"
#include "platform/dos/crt.h"
#include "runs/answers.h"

namespace kmqt {

namespace {
constexpr uint8_t kQuestionRow = 22, kAnswerRow = 23, kColumn = 1;
constexpr const char* kBlankRow = "                                                                              ";
static_assert(std::char_traits<char>::length(kBlankRow) == 78);
}  // namespace

void ask(const char* question) {
    scr_goto(kQuestionRow, kColumn, 0);
    scr_text(question, kAttrReverse);
}

void blank_answer_row() {
    scr_goto(kAnswerRow, kColumn, 0);
    scr_text(kBlankRow, kAttrNormal);
    scr_goto(kAnswerRow, kColumn, 0);
}

void read_answer(char* line) {
    blank_answer_row();
    if (!read_line_here(line, kLineBytes)) line[0] = '\0';
    // A line cut short (no line feed) or no line at all reads as one that ends here.
    int n = 0;
    while (line[n] && line[n] != '\n') ++n;
    if (n >= kLineBytes - 1) n = kLineBytes - 2;
    line[n] = '\n';
    line[n + 1] = '\0';
}

void show_message(const char* message) {
    scr_goto(kAnswerRow, kColumn, 0);
    scr_text(message, kAttrBlink);
    kbd_get();
}

void bell() { crt::printf("%c", 7); }

char read_yes_no(char default_answer) {
    char line[kLineBytes];
    read_answer(line);
    return yes_no_answer(line, default_answer);
}

}  // namespace kmqt
