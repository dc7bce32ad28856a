// How the run dialogue talks: a question on row 22, answers read on a blanked row 23, messages
// on row 23 followed by a key, and the one reader every yes/no question uses.
#pragma once

namespace kmqt {

constexpr int kLineBytes = 256;  // the input line: 255 characters with the line feed, and a NUL

// Writes the question at row 22, column 1, in reverse video.
void ask(const char* question);
// Blanks row 23 (78 spaces in attribute 7 from column 1) and leaves the cursor at its start.
void blank_answer_row();
// Blanks row 23 and reads a line there into `line` (always ends in a line feed and a NUL).
void read_answer(char* line);
// Writes the message at row 23, column 1, blinking, and waits for a key.
void show_message(const char* message);
// Sounds the bell through the console output.
void bell();

// The yes/no reader: 'y' or 'n' for a valid answer (an empty line gives `default_answer`), 0
// for an invalid one (more than one character, or another letter).
char read_yes_no(char default_answer);

}  // namespace kmqt
