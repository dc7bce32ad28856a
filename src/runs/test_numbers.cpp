// parse_test_numbers: the characters checked first, then the items one separator at a time,
// so two separators in a row, a leading one and a trailing one each make an empty item.
#include "runs/test_numbers.h"

namespace kmqt {

namespace {
bool separator(char c) { return c == ',' || c == ' '; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool allowed(char c) { return separator(c) || digit(c) || c == 'q' || c == 'Q' || c == '\n'; }
}  // namespace

TestLine parse_test_numbers(const char* line, int16_t (&selected)[kMaxSelected], int& count) {
    if (line[0] == '\n' || line[0] == '\0') return TestLine::all;
    bool valid = true;
    for (const char* p = line; *p; ++p)
        if (!allowed(*p)) valid = false;
    if ((line[0] == 'q' || line[0] == 'Q') && line[1] == '\n') return TestLine::quit;
    if (!valid) return TestLine::invalid;

    int16_t found[kMaxSelected] = {};
    int n = 0;
    const char* p = line;
    for (;;) {
        // One item: from p to the next separator or the line's end.
        if (!digit(*p)) return TestLine::invalid;  // empty, or beginning with q
        uint16_t value = 0;
        while (digit(*p)) value = static_cast<uint16_t>(value * 10 + (*p++ - '0'));
        if (value == 0 || n == kMaxSelected) return TestLine::invalid;
        found[n++] = static_cast<int16_t>(value);
        while (*p && !separator(*p) && *p != '\n') ++p;  // a q after the digits ends them
        if (*p == '\n' || *p == '\0') break;
        ++p;  // the separator
    }
    for (int i = 0; i < kMaxSelected; ++i) selected[i] = i < n ? found[i] : 0;
    count = n;
    return TestLine::numbers;
}

}  // namespace kmqt
