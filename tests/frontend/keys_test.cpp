// The key tables: characters and names to BIOS codes, and what terminals send.
#include <curses.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/frontend/bios_keys.h"
#include "platform/frontend/terminal_keys.h"

namespace kmqt::frontend {
namespace {

// The high byte of a BIOS code is the key's scan code, the low byte its character. 'a' and 'A'
// share key 1E and differ only below: 1E61 and 1E41.
TEST(Keys, CharactersOfTheUsLayout) {
    struct Case {
        char ch;
        uint16_t code;
    } cases[] = {
        {'a', 0x1E61}, {'A', 0x1E41},  {'z', 0x2C7A}, {'q', 0x1071},  {'m', 0x326D},    {'1', 0x0231},  {'0', 0x0B30},
        {'!', 0x0221}, {')', 0x0B29},  {' ', 0x3920}, {'-', 0x0C2D},  {'=', 0x0D3D},    {'[', 0x1A5B},  {']', 0x1B5D},
        {';', 0x273B}, {'\'', 0x2827}, {'`', 0x2960}, {'\\', 0x2B5C}, {',', 0x332C},    {'.', 0x342E},  {'/', 0x352F},
        {'?', 0x353F}, {'~', 0x297E},  {'|', 0x2B7C}, {'\r', 0x1C0D}, {'\x1b', 0x011B}, {'\b', 0x0E08}, {'\t', 0x0F09},
    };
    // An empty optional never equals a code, so a character missing from the table fails here
    // without a separate check.
    for (const Case& c : cases) EXPECT_EQ(key_for_char(c.ch), c.code) << c.ch;
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        std::optional<uint16_t> k = key_for_char(static_cast<char>(ch));
        ASSERT_TRUE(k) << ch;
        EXPECT_EQ(*k & 0xFF, ch) << "the character code is the character";
    }
    // Apart from Enter, Esc, Backspace and Tab, control characters have no key in this lookup;
    // Ctrl-A is found by its name or as a terminal's character.
    EXPECT_FALSE(key_for_char('\x01'));
    EXPECT_FALSE(key_for_char('\x7f'));
    EXPECT_FALSE(key_for_char(static_cast<char>(0x82)));
}

// Keys without a character have 0 in the low byte, so only the scan code tells them apart: F1 is
// 3B00, Shift-F1 5400. Ctrl with a letter gives the letter's place in the alphabet: Ctrl-C is
// 2E03.
TEST(Keys, NamedKeys) {
    struct Case {
        const char* name;
        uint16_t code;
    } cases[] = {
        {"Enter", 0x1C0D},     {"Esc", 0x011B},       {"Backspace", 0x0E08}, {"Tab", 0x0F09},   {"Ctrl-C", 0x2E03},
        {"Ctrl-A", 0x1E01},    {"Ctrl-Z", 0x2C1A},    {"F1", 0x3B00},        {"F10", 0x4400},   {"Up", 0x4800},
        {"Down", 0x5000},      {"Left", 0x4B00},      {"Right", 0x4D00},     {"Home", 0x4700},  {"End", 0x4F00},
        {"PgUp", 0x4900},      {"PgDn", 0x5100},      {"Ins", 0x5200},       {"Del", 0x5300},   {"Alt-X", 0x2D00},
        {"Shift-F1", 0x5400},  {"Ctrl-F10", 0x6700},  {"Alt-F1", 0x6800},    {"Alt-1", 0x7800}, {"Alt-0", 0x8100},
        {"Shift-Tab", 0x0F00}, {"Ctrl-Left", 0x7300},
    };
    for (const Case& c : cases) {
        std::optional<Key> k = key_by_name(c.name);
        // Stops the test before an empty result is dereferenced below.
        ASSERT_TRUE(k) << c.name;
        EXPECT_EQ(k->code, c.code) << c.name;
        EXPECT_FALSE(k->special) << c.name;
    }
    // Names are found whatever their case, but a misspelt one gives nothing, not the nearest
    // match.
    EXPECT_EQ(key_by_name("ctrl-c")->code, 0x2E03);
    EXPECT_FALSE(key_by_name("F11"));  // an AT keyboard has none
    EXPECT_FALSE(key_by_name("Entr"));
    std::set<std::string> names;
    // insert reports false for a name already in the set. The set compares exactly, so two names
    // differing only in case would pass.
    for (const NamedKey& k : named_keys()) EXPECT_TRUE(names.insert(k.name).second) << "named twice: " << k.name;
}

// Terminals differ in what they send, so several inputs lead to one key: CR and LF are both Enter,
// 7F and 08 both Backspace. Other control bytes become their Ctrl keys, as 03 does Ctrl-C.
TEST(Keys, WhatATerminalSends) {
    struct Case {
        uint32_t ch;
        uint16_t code;
    } chars[] = {
        {'\r', 0x1C0D}, {'\n', 0x1C0D}, {0x7F, 0x0E08}, {0x08, 0x0E08}, {'\t', 0x0F09},
        {0x1B, 0x011B}, {0x03, 0x2E03}, {0x01, 0x1E01}, {0x1A, 0x2C1A}, {0x00, 0x0300},
        {'a', 0x1E61},  {'#', 0x0423},  {U'é', 0x0082}, {U'═', 0x00CD},  // beyond ASCII: as typed with Alt and the
                                                                         // keypad
    };
    for (const Case& c : chars) EXPECT_EQ(key_for_terminal_char(c.ch), c.code) << c.ch;
    // Characters outside code page 437 have no byte to stand in the low half, unlike é, which is
    // 82 there and gives 0082.
    EXPECT_FALSE(key_for_terminal_char(U'★'));

    // Curses reports keys that send escape sequences as numbers of its own. F13 is how many
    // terminals report Shift-F1, hence the same 5400.
    struct CodeCase {
        int code;
        uint16_t bios;
    } codes[] = {
        {KEY_UP, 0x4800},   {KEY_DOWN, 0x5000},  {KEY_LEFT, 0x4B00},      {KEY_RIGHT, 0x4D00},
        {KEY_HOME, 0x4700}, {KEY_END, 0x4F00},   {KEY_PPAGE, 0x4900},     {KEY_NPAGE, 0x5100},
        {KEY_IC, 0x5200},   {KEY_DC, 0x5300},    {KEY_BACKSPACE, 0x0E08}, {KEY_ENTER, 0x1C0D},
        {KEY_F(1), 0x3B00}, {KEY_F(10), 0x4400}, {KEY_F(13), 0x5400},     {KEY_BTAB, 0x0F00},
    };
    for (const CodeCase& c : codes) EXPECT_EQ(key_for_terminal_code(c.code), c.bios) << c.code;
    // F11 lies between the ten plain function keys and the shifted ones that start at F13, and a
    // mouse event is no key at all.
    EXPECT_FALSE(key_for_terminal_code(KEY_F(11)));
    EXPECT_FALSE(key_for_terminal_code(KEY_MOUSE));
}

}  // namespace
}  // namespace kmqt::frontend
