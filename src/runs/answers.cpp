// The answer readers of the run dialogue, each a few character checks on one line.
#include "runs/answers.h"

namespace kmqt {

namespace {
constexpr uint16_t kContinuous = 65535;
bool ends(char c) { return c == '\n' || c == '\0'; }
}  // namespace

char yes_no_answer(const char* line, char default_answer) {
    if (ends(line[0])) return default_answer;
    if (!ends(line[1])) return 0;
    char c = line[0];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return c == 'y' || c == 'n' ? c : 0;
}

bool pass_count_answer(const char* line, uint16_t& count) {
    if (ends(line[0])) {
        count = 1;
        return true;
    }
    if (line[0] == 'c' || line[0] == 'C') {
        count = kContinuous;  // the rest of the line is not looked at
        return true;
    }
    uint16_t value = 0;
    const char* p = line;
    while (*p >= '0' && *p <= '9') value = static_cast<uint16_t>(value * 10 + (*p++ - '0'));
    if (!ends(*p)) return false;
    count = value;
    return true;
}

ToggleAnswer toggle_answer(const char* line) {
    if (ends(line[0])) return ToggleAnswer::keep;
    if ((line[0] == 'T' || line[0] == 't') && ends(line[1])) return ToggleAnswer::toggle;
    return ToggleAnswer::invalid;
}

}  // namespace kmqt
