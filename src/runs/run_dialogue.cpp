// run_dialogue: the cycle of questions and runs. Every question is written once and read
// again until it gets a valid answer; the messages say why an answer was not taken.
#include "runs/run_dialogue.h"

#include <cstdint>

#include "base/console.h"
#include "base/module_modes.h"
#include "base/workarea.h"
#include "runs/answers.h"
#include "runs/dialogue_io.h"
#include "runs/dialogue_texts.h"
#include "runs/run_pass.h"
#include "runs/run_status.h"
#include "runs/show_equipment.h"
#include "runs/test_numbers.h"

namespace kmqt {

namespace {

// Repeats a cycle of questions and test passes until the operator quits. The answers travel
// through the slot records in the work area: select_tests sets run flags there, and run_pass reads
// them and adds to the counts that show_equipment prints at the start of the next cycle. The pass
// count decides which further questions are asked and, with their answers, the mode handed to
// run_pass. The run and error flags are cleared in each cycle, the counts only on entry, so they
// add up over the cycles.
constexpr uint16_t kContinuous = kProgressContinuous;

uint16_t field(int slot, uint16_t f) { return static_cast<uint16_t>(wa::slot_offset(slot) + f); }
// Read as signed to compare with the 16-bit numbers of the test line: a byte of FFh is -1 and is
// matched by typing 65535, not 255.
int8_t testnum(int slot) { return static_cast<int8_t>(wa::get8(field(slot, wa::rec::testnum))); }

void clear_field8(uint16_t f) {
    for (int i = 0; i < wa::kSlots; ++i) wa::put8(field(i, f), 0);
}

// Only in the first cycle after program start; the answer changes nothing else.
void confirm_options() {
    if (wa::get8(wa::options_confirmed)) return;
    kbd_flush();
    wa::put8(wa::options_confirmed, 1);
    ask(texts::kOptionsQuestion);
    char answer = 0;
    while (answer == 0) answer = read_yes_no('y');
    // A no only shows the message; the cycle goes on after the key.
    if (answer == 'n') {
        scr_goto(23, 1, 0);
        scr_text(texts::kOptionsError, kAttrBlink);
        bell();
        kbd_get();
        blank_answer_row();
    }
}

// The tests to run marked in their slots; false when the operator quits.
bool select_tests() {
    ask(texts::kTestsQuestion);
    int16_t selected[kMaxSelected] = {};
    int count = 0;
    char line[kLineBytes];
    for (;;) {
        read_answer(line);
        TestLine got = parse_test_numbers(line, selected, count);
        if (got == TestLine::quit) return false;
        if (got == TestLine::all) {
            for (int i = 0; i < wa::kSlots; ++i)
                if (testnum(i) != 0) wa::put8(field(i, wa::rec::run), 1);
            return true;
        }
        if (got == TestLine::numbers) break;
        show_message(texts::kTestsInvalid);
    }
    // Only the first slot with a given number is marked, and a number that matches no slot is
    // ignored. The order typed has no effect, since run_pass goes through the table in slot order.
    for (int k = 0; k < count && selected[k] != 0; ++k) {
        for (int i = 0; i < wa::kSlots; ++i) {
            if (testnum(i) == selected[k]) {
                wa::put8(field(i, wa::rec::run), 1);
                break;
            }
        }
    }
    return true;
}

// A typed 0 is a valid count, and so is 65536, which wraps to 0: the interrogation call is then
// made but no pass follows.
uint16_t ask_passes() {
    ask(texts::kPassesQuestion);
    char line[kLineBytes];
    for (;;) {
        read_answer(line);
        uint16_t count = 0;
        if (pass_count_answer(line, count)) return count;
        show_message(texts::kPassesInvalid);
    }
}

// A yes/no question with the Y/N message after each invalid answer; true for yes.
bool ask_yes_no(const char* question, char default_answer) {
    ask(question);
    for (;;) {
        char answer = read_yes_no(default_answer);
        if (answer) return answer == 'y';
        show_message(texts::kYesNoInvalid);
    }
}

void ask_logging() {
    ask(wa::get8(wa::log_errors) ? texts::kLoggingOnQuestion : texts::kLoggingOffQuestion);
    char line[kLineBytes];
    for (;;) {
        read_answer(line);
        const ToggleAnswer got = toggle_answer(line);
        if (got == ToggleAnswer::keep) return;
        if (got == ToggleAnswer::toggle) {
            wa::put8(wa::log_errors, wa::get8(wa::log_errors) ? 0 : 1);
            return;
        }
        show_message(texts::kToggleInvalid);
    }
}

}  // namespace

void run_dialogue() {
    for (int i = 0; i < wa::kSlots; ++i) {
        wa::put16(field(i, wa::rec::passes), 0);
        wa::put16(field(i, wa::rec::errors), 0);
    }
    for (;;) {
        clear_field8(wa::rec::run);
        show_equipment();
        confirm_options();
        if (!select_tests()) return;

        const uint16_t pass_count = ask_passes();
        bool interrogate = true;
        // Any count but 1 interrogates without asking. A count of 1 with an empty answer here
        // skips the halt question too and gives mode_run.
        if (pass_count == 1) interrogate = ask_yes_no(texts::kInterrogateQuestion, 'n');
        const bool halt = interrogate && ask_yes_no(texts::kHaltQuestion, 'n');
        ask_logging();
        if (wa::get8(wa::log_errors) && pass_count != 1) {
            wa::put16(wa::log_every_pass.offset, 0);
            if (ask_yes_no(texts::kEveryPassQuestion, 'y')) wa::put16(wa::log_every_pass.offset, 1);
        }

        // Cleared before the interrogation call because run_pass can set this flag in any mode.
        // With log_every_pass at 0 it limits a slot to one log record per cycle.
        clear_field8(wa::rec::err);
        progress_pass(0, pass_count);
        if (interrogate) run_pass(static_cast<int16_t>(mode_interrogate));
        const uint16_t mode = !interrogate ? mode_run : halt ? mode_run_halt : mode_run_nohalt;
        if (pass_count == kContinuous) {
            // The status line counts the passes of a continuous run (after 65535 from 1 again).
            for (uint16_t pass = 1;; pass = static_cast<uint16_t>(pass == 0xFFFF ? 1 : pass + 1)) {
                progress_pass(pass, pass_count);
                if (run_pass(static_cast<int16_t>(mode)) != 0) break;
            }
        } else {
            // pass_count is at most 65534 here, since 65535 took the other branch; with 65535 the
            // 16-bit counter would wrap to 0 and never exceed the limit.
            for (uint16_t pass = 1; pass <= pass_count; ++pass) {
                progress_pass(pass, pass_count);
                if (run_pass(static_cast<int16_t>(mode)) != 0) break;
            }
        }
    }
}

}  // namespace kmqt
