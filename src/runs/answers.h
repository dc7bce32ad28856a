// The run dialogue's answers to the yes/no, passes and logging questions, read from one line
// (ending in a line feed). Pure: nothing of the machine or the screen.
#pragma once
#include <cstdint>

namespace kmqt {

// 'y' or 'n' for a valid answer: an empty line gives `default_answer`, a line of exactly one
// of Y, y, N, n gives that letter in lower case. 0 for anything else.
char yes_no_answer(const char* line, char default_answer);

// The number of passes: 1 for an empty line, 65535 (continuous) for a line that begins with c
// or C, the decimal value modulo 65536 of a line of digits only. False for any other line.
bool pass_count_answer(const char* line, uint16_t& count);

enum class ToggleAnswer {
    toggle,   // exactly "T" or "t": switch logging over
    keep,     // an empty line
    invalid,  // anything else
};
ToggleAnswer toggle_answer(const char* line);

}  // namespace kmqt
