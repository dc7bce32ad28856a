// The pure pieces against oracles written another way: the test-number line split with string
// operations, the yes/no, passes and logging answers by their rules, the record's date line read
// back. Lines are drawn from the characters that matter to each reader, plus some that do not.
#include <cstdio>
#include <string>
#include <vector>

#include "errorlog/log_error.h"
#include "fuzz.h"
#include "runs/answers.h"
#include "runs/test_numbers.h"

namespace kmqt::fuzz {

namespace {

// About one line in five is cut to 0-2 characters, because empty and one-letter answers have rules
// of their own and would be rare among long random lines. A character repeated in the alphabet is
// drawn more often.
std::string line_of(Random& r, const std::string& alphabet, size_t max) {
    std::string s;
    const size_t n = chance(r, 20) ? below(r, 3) : below(r, max + 1);
    for (size_t i = 0; i < n; ++i) s.push_back(alphabet[below(r, alphabet.size())]);
    return s + "\n";
}

// Quotes and spelled-out tabs and newlines make blanks at either end of a line visible in a
// finding.
std::string shown(const std::string& line) {
    std::string out;
    for (char c : line) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out.push_back(c);
    }
    return "\"" + out + "\"";
}

// numbers stays empty unless kind is TestLine::numbers.
struct TestsWant {
    TestLine kind;
    std::vector<int16_t> numbers;
};

// The test-number rules read once more: the allowed characters, "Q" alone, then the items
// between single separators, each starting with a digit, its leading digits a nonzero 16-bit
// value, at most 20 of them.
TestsWant tests_oracle(const std::string& line) {
    const std::string body = line.substr(0, line.find('\n'));
    if (body.empty()) return {TestLine::all, {}};
    if (body.find_first_not_of("0123456789, qQ") != std::string::npos) return {TestLine::invalid, {}};
    if (body == "q" || body == "Q") return {TestLine::quit, {}};
    // Starts with one empty item and opens another at each separator, so "1, 2" gives "1", "" and
    // "2", and the empty item makes the line invalid.
    std::vector<std::string> items(1);
    for (char c : body) {
        if (c == ',' || c == ' ')
            items.emplace_back();
        else
            items.back().push_back(c);
    }
    if (items.size() > static_cast<size_t>(kMaxSelected)) return {TestLine::invalid, {}};
    TestsWant want{TestLine::numbers, {}};
    for (const std::string& item : items) {
        if (item.empty() || item[0] < '0' || item[0] > '9') return {TestLine::invalid, {}};
        // Reading stops at the first character that is not a digit, so "12q" counts as 12.
        // Reducing at each digit gives the same result as reducing at the end and cannot overflow:
        // "65537" becomes 1, "65536" becomes 0 and is refused, and "40000" is stored as -25536.
        uint32_t value = 0;
        for (size_t i = 0; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i)
            value = (value * 10 + static_cast<uint32_t>(item[i] - '0')) % 65536;
        if (value == 0) return {TestLine::invalid, {}};
        want.numbers.push_back(static_cast<int16_t>(static_cast<uint16_t>(value)));
    }
    return want;
}

int check_tests(Random& r, uint64_t count) {
    int found = 0;
    for (uint64_t k = 0; k < count; ++k) {
        // Mostly numbers and separators, so that accepted lines are common too.
        const std::string alphabet = chance(r, 70) ? "0123456789,  ,1234" : "0123456789, qQx-\t;.";
        // "q" alone is drawn on purpose, since random lines would seldom produce it.
        const std::string line = chance(r, 5) ? (chance(r, 50) ? "q\n" : "Q\n") : line_of(r, alphabet, 130);
        int16_t selected[kMaxSelected];
        // A known pattern in the slots shows afterwards whether the parser wrote to them.
        for (int16_t& s : selected) s = 0x5A5A;
        int n = -1;
        const TestLine got = parse_test_numbers(line.c_str(), selected, n);
        const TestsWant want = tests_oracle(line);
        bool ok = got == want.kind;
        if (ok && got == TestLine::numbers) {
            // The count is checked first, which keeps the index into want.numbers in range. Slots
            // past the count must be 0: for "3,7" n is 2, the first two slots hold 3 and 7, and
            // the rest hold 0, not the pattern.
            ok = n == static_cast<int>(want.numbers.size());
            for (int i = 0; ok && i < kMaxSelected; ++i)
                ok = selected[i] == (i < n ? want.numbers[static_cast<size_t>(i)] : 0);
        } else if (ok) {
            ok = selected[0] == 0x5A5A;  // a line not accepted writes no selection
        }
        if (!ok) {
            // When both printed kinds are the same, the difference lies in the count or the slots.
            std::printf("finding: tests line %s: parser says %d, the rules say %d\n", shown(line).c_str(),
                        static_cast<int>(got), static_cast<int>(want.kind));
            ++found;
        }
    }
    return found;
}

// Gives one line to three readers, so an answer meant for one of them also tests how the others
// refuse it.
int check_answers(Random& r, uint64_t count) {
    int found = 0;
    for (uint64_t k = 0; k < count; ++k) {
        const std::string line = line_of(r, "yYnNtTcC0123456789 x", 7);
        const std::string body = line.substr(0, line.size() - 1);
        // Both defaults are tried because an empty line must return the one passed in. A want of 0
        // means the answer is not accepted.
        for (char def : {'y', 'n'}) {
            char want = 0;
            if (body.empty())
                want = def;
            else if (body == "y" || body == "Y")
                want = 'y';
            else if (body == "n" || body == "N")
                want = 'n';
            if (yes_no_answer(line.c_str(), def) != want) {
                std::printf("finding: yes/no line %s (default %c)\n", shown(line).c_str(), def);
                ++found;
            }
        }
        // An empty line means one pass, and a first letter c means 65535 whatever follows it.
        // Digits wrap at 16 bits: "70000" gives 4464, and "65536" is valid with a count of 0.
        bool valid = true;
        uint32_t want_count = 0;
        if (body.empty())
            want_count = 1;
        else if (body[0] == 'c' || body[0] == 'C')
            want_count = 65535;
        else if (body.find_first_not_of("0123456789") != std::string::npos)
            valid = false;
        else
            for (char c : body) want_count = (want_count * 10 + static_cast<uint32_t>(c - '0')) % 65536;
        // A refused line must leave the caller's count alone, so it starts at a value that can be
        // recognised afterwards.
        uint16_t got_count = 7777;
        const bool got_valid = pass_count_answer(line.c_str(), got_count);
        if (got_valid != valid || (valid && got_count != want_count) || (!valid && got_count != 7777)) {
            std::printf("finding: passes line %s\n", shown(line).c_str());
            ++found;
        }
        const ToggleAnswer want_toggle = body.empty()                   ? ToggleAnswer::keep
                                         : (body == "t" || body == "T") ? ToggleAnswer::toggle
                                                                        : ToggleAnswer::invalid;
        if (toggle_answer(line.c_str()) != want_toggle) {
            std::printf("finding: logging line %s\n", shown(line).c_str());
            ++found;
        }
    }
    return found;
}

int check_record_heads(Random& r, uint64_t count) {
    int found = 0;
    for (uint64_t k = 0; k < count; ++k) {
        // The fields take any 16-bit value, not just real dates, so a byte such as the month can
        // reach 255. Braces evaluate the draws from left to right, which keeps them in a fixed
        // order for a seed.
        const DateTime dt{static_cast<uint16_t>(below(r, 65536)), static_cast<uint16_t>(below(r, 65536)),
                          static_cast<uint16_t>(below(r, 65536)), static_cast<uint16_t>(below(r, 65536))};
        const std::string head = record_head(dt);
        unsigned mo = 0, d = 0, y = 0, h = 0, mi = 0, s = 0;
        // %n stores the number of characters read but does not add to sscanf's result, so a full
        // match returns 6. If matching stops early, tail stays -1.
        int tail = -1;
        const int got =
            std::sscanf(head.c_str(), "\ndate: %u/%u/%u time:%u:%u:%u\r\n%n", &mo, &d, &y, &h, &mi, &s, &tail);
        // Whitespace in a sscanf format matches any run of whitespace, so the "\r\n" ending is
        // compared separately. The got == 6 test must come before that substr(), as it rules out a
        // head too short for size() - 2. The longest unpadded line, with 255 in the byte fields
        // and year 65535, has 39 characters. The low byte of second_hundredths is not expected in
        // the text.
        const bool ok = head.size() <= 40 && got == 6 && tail == static_cast<int>(head.size()) &&
                        head.substr(head.size() - 2) == "\r\n" && mo == (dt.month_day >> 8u) &&
                        d == (dt.month_day & 0xFFu) && y == dt.year && h == (dt.hour_minute >> 8u) &&
                        mi == (dt.hour_minute & 0xFFu) && s == (dt.second_hundredths >> 8u);
        if (!ok) {
            std::printf("finding: record head for %04X %04X %04X %04X: %s\n", dt.year, dt.month_day, dt.hour_minute,
                        dt.second_hundredths, shown(head).c_str());
            ++found;
        }
    }
    return found;
}

}  // namespace

// A count of 10 draws 10 test lines, 10 answer lines and 10 dates. They share one generator, so
// another count also changes the draws of the checks that run later.
int fuzz_pieces(uint64_t seed, uint64_t count) {
    Random r(seed);
    return check_tests(r, count) + check_answers(r, count) + check_record_heads(r, count);
}

}  // namespace kmqt::fuzz
