// The test-number line of the run dialogue: separators, items, values, "Q". Pure: it knows
// nothing of the machine.
#pragma once
#include <cstdint>

namespace kmqt {

constexpr int kMaxSelected = 20;  // one number per slot of the test table

enum class TestLine {
    all,      // an empty line: every registered test
    quit,     // "Q" or "q" alone
    numbers,  // `selected` holds `count` numbers, in the order typed
    invalid,  // the numbers-and-commas message
};

// Reads `line` (ending in a line feed): commas and spaces separate items; digits, q, Q and the
// line feed are the only other characters allowed; every item must begin with a digit and
// have a nonzero value (its leading digits, as a 16-bit number). More than kMaxSelected
// numbers make the line invalid. `selected` is written only for an accepted line.
TestLine parse_test_numbers(const char* line, int16_t (&selected)[kMaxSelected], int& count);

}  // namespace kmqt
