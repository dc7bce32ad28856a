// The run dialogue's questions (row 22, reverse video, padded to their lengths) and messages
// (row 23, blinking), as the operator sees them.
#pragma once
#include <string>

namespace kmqt::texts {

// Holds the fixed wording of the run dialogue, which goes to ask for questions and to show_message
// or scr_text for messages. ask does not clear row 22 before it writes, so the trailing spaces of
// a question are what wipe the words of the one before it. Messages carry no padding, because row
// 23 is blanked before the next answer is read. The assertions below tie each string to its length
// on the screen, so a wording of another length stops the build.
constexpr const char* kOptionsQuestion =
    "IS THE LIST OF OPTIONS CORRECT Y-DEFAULT/N?                                   ";
constexpr const char* kOptionsError = "ERROR IN OPTION IDENTIFICATION. PRESS A KEY TO CONTINUE";
constexpr const char* kTestsQuestion = "TYPE TEST NUMBERS REQUIRED. RETURN SELECTS ALL TESTS. \"Q\" TO QUIT           ";
constexpr const char* kTestsInvalid = "INVALID INPUT, ONLY NUMBERS AND COMMAS ARE VALID, TYPE ANY KEY TO CONTINUE";
constexpr const char* kPassesQuestion =
    "TYPE REQUIRED NUMBER OF TEST PASSES OR \"C\" FOR CONTINUOUS                   ";
constexpr const char* kPassesInvalid = "INVALID INPUT, ONLY NUMBERS ARE VALID, TYPE ANY KEY TO CONTINUE";
constexpr const char* kInterrogateQuestion =
    "DO YOU WANT TO BE INTERROGATED NOW FOR POSSIBLE CONFIG. INFO. Y/N-DEFAULT?   ";
constexpr const char* kHaltQuestion = "DO YOU WANT TO HALT ON EACH ERROR FOUND Y/N-DEFAULT?                         ";
constexpr const char* kYesNoInvalid = "INVALID INPUT, ONLY \"Y\" OR \"N\" IS VALID, TYPE ANY KEY TO CONTINUE";
// ask_logging picks between this and the next question by the current value of log_errors, so each
// names the present state and offers the opposite.
constexpr const char* kLoggingOnQuestion =
    "ERROR LOGGING IS ON. TYPE \"T\" (toggle) TO SWITCH IT OFF?                    ";
constexpr const char* kLoggingOffQuestion =
    "ERROR LOGGING IS OFF. TYPE \"T\" (toggle) TO SWITCH IT ON?                   ";
constexpr const char* kToggleInvalid = "INVALID INPUT, ONLY \"T\" IS VALID, TYPE ANY KEY TO CONTINUE";
constexpr const char* kEveryPassQuestion =
    "SHALL THE ERRORS BE LOGGED FOR EVERY PASS OF EACH TEST Y-DEFAULT/N?          ";

// Lengths as they must stand on the screen.
static_assert(std::char_traits<char>::length(kOptionsQuestion) == 78);
static_assert(std::char_traits<char>::length(kOptionsError) == 55);
// An escaped quote counts as one character here though it takes two in the source, so the literal
// looks two columns longer than these 76.
static_assert(std::char_traits<char>::length(kTestsQuestion) == 76);
static_assert(std::char_traits<char>::length(kTestsInvalid) == 74);
static_assert(std::char_traits<char>::length(kPassesQuestion) == 76);
static_assert(std::char_traits<char>::length(kPassesInvalid) == 63);
static_assert(std::char_traits<char>::length(kInterrogateQuestion) == 77);
static_assert(std::char_traits<char>::length(kHaltQuestion) == 77);
static_assert(std::char_traits<char>::length(kYesNoInvalid) == 65);
static_assert(std::char_traits<char>::length(kLoggingOnQuestion) == 76);
static_assert(std::char_traits<char>::length(kLoggingOffQuestion) == 75);
static_assert(std::char_traits<char>::length(kToggleInvalid) == 58);
static_assert(std::char_traits<char>::length(kEveryPassQuestion) == 77);

}  // namespace kmqt::texts
