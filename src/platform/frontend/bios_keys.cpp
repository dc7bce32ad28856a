// The key tables: characters of the US layout with their scan codes, then the named keys.
#include "platform/frontend/bios_keys.h"

#include <array>
#include <cctype>

namespace kmqt::frontend {

namespace {

// Turns characters and key names into 16-bit key codes, with the scan code in the high byte and
// the character in the low byte. A list of US-layout characters is expanded on first use into a
// 128-entry table, which the character lookup, the Ctrl-letter codes and the Alt-letter names all
// read. The named keys are likewise built once, from fixed entries and numbered runs. That build
// goes through the character table, so the character table must not depend on the named keys in
// turn.
struct CharKey {
    char ch;
    uint8_t scan;
};

// Scan codes (set 1) of the keys that type each character, shifted or not.
// clang-format off
constexpr CharKey kCharKeys[] = {
    {'1', 0x02}, {'!', 0x02}, {'2', 0x03}, {'@', 0x03}, {'3', 0x04}, {'#', 0x04}, {'4', 0x05}, {'$', 0x05},
    {'5', 0x06}, {'%', 0x06}, {'6', 0x07}, {'^', 0x07}, {'7', 0x08}, {'&', 0x08}, {'8', 0x09}, {'*', 0x09},
    {'9', 0x0A}, {'(', 0x0A}, {'0', 0x0B}, {')', 0x0B}, {'-', 0x0C}, {'_', 0x0C}, {'=', 0x0D}, {'+', 0x0D},
    {'q', 0x10}, {'w', 0x11}, {'e', 0x12}, {'r', 0x13}, {'t', 0x14}, {'y', 0x15}, {'u', 0x16}, {'i', 0x17},
    {'o', 0x18}, {'p', 0x19}, {'[', 0x1A}, {'{', 0x1A}, {']', 0x1B}, {'}', 0x1B},
    {'a', 0x1E}, {'s', 0x1F}, {'d', 0x20}, {'f', 0x21}, {'g', 0x22}, {'h', 0x23}, {'j', 0x24}, {'k', 0x25},
    {'l', 0x26}, {';', 0x27}, {':', 0x27}, {'\'', 0x28}, {'"', 0x28}, {'`', 0x29}, {'~', 0x29},
    {'\\', 0x2B}, {'|', 0x2B},
    {'z', 0x2C}, {'x', 0x2D}, {'c', 0x2E}, {'v', 0x2F}, {'b', 0x30}, {'n', 0x31}, {'m', 0x32},
    {',', 0x33}, {'<', 0x33}, {'.', 0x34}, {'>', 0x34}, {'/', 0x35}, {'?', 0x35}, {' ', 0x39},
    {'\b', 0x0E}, {'\t', 0x0F}, {'\r', 0x1C}, {'\x1b', 0x01},
};
// clang-format on

std::array<uint16_t, 128> build_char_table() {
    // Zero-filled, so a character without an entry in kCharKeys stays 0, which key_for_char reads
    // as "no key".
    std::array<uint16_t, 128> t{};
    for (const CharKey& k : kCharKeys) {
        const auto c = static_cast<unsigned char>(k.ch);
        t[c] = static_cast<uint16_t>(k.scan << 8 | c);
        // The list holds letters in lower case only; the capital shares the scan code and differs
        // in the low byte: 'a' gives 0x1E61, 'A' gives 0x1E41.
        if (std::islower(c)) {
            const auto u = static_cast<unsigned char>(std::toupper(c));
            t[u] = static_cast<uint16_t>(k.scan << 8 | u);
        }
    }
    return t;
}

const std::array<uint16_t, 128>& char_table() {
    static const std::array<uint16_t, 128> table = build_char_table();
    return table;
}

constexpr const char* kLetters = "abcdefghijklmnopqrstuvwxyz";

Key code(uint16_t c) { return Key{c, std::nullopt}; }
// The code stays 0 here, so callers must look at the second member to tell these keys apart.
Key special(pc::SpecialKey s) { return Key{0, s}; }

std::vector<NamedKey> build_named_keys() {
    // clang-format off
    std::vector<NamedKey> keys = {
        {"Enter", code(0x1C0D)},     {"Esc", code(0x011B)},        {"Backspace", code(0x0E08)},
        {"Tab", code(0x0F09)},       {"Shift-Tab", code(0x0F00)},  {"Space", code(0x3920)},
        {"Up", code(0x4800)},        {"Down", code(0x5000)},       {"Left", code(0x4B00)},
        {"Right", code(0x4D00)},     {"Home", code(0x4700)},       {"End", code(0x4F00)},
        {"PgUp", code(0x4900)},      {"PgDn", code(0x5100)},       {"Ins", code(0x5200)},
        {"Del", code(0x5300)},       {"Ctrl-Left", code(0x7300)},  {"Ctrl-Right", code(0x7400)},
        {"Ctrl-Home", code(0x7700)}, {"Ctrl-End", code(0x7500)},   {"Ctrl-PgUp", code(0x8400)},
        {"Ctrl-PgDn", code(0x7600)}, {"Ctrl-Enter", code(0x1C0A)}, {"Ctrl-Backspace", code(0x0E7F)},
        {"Ctrl-Break", special(pc::SpecialKey::CtrlBreak)},
        {"Alt", special(pc::SpecialKey::AltAlone)},
        {"Ctrl-Alt-Del", special(pc::SpecialKey::CtrlAltDel)},
    };
    // clang-format on
    static const char* const kF[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
    static const char* const kShiftF[] = {"Shift-F1", "Shift-F2", "Shift-F3", "Shift-F4", "Shift-F5",
                                          "Shift-F6", "Shift-F7", "Shift-F8", "Shift-F9", "Shift-F10"};
    static const char* const kCtrlF[] = {"Ctrl-F1", "Ctrl-F2", "Ctrl-F3", "Ctrl-F4", "Ctrl-F5",
                                         "Ctrl-F6", "Ctrl-F7", "Ctrl-F8", "Ctrl-F9", "Ctrl-F10"};
    static const char* const kAltF[] = {"Alt-F1", "Alt-F2", "Alt-F3", "Alt-F4", "Alt-F5",
                                        "Alt-F6", "Alt-F7", "Alt-F8", "Alt-F9", "Alt-F10"};
    // Each run of ten has consecutive scan codes and a zero low byte: F1 to F10 are 0x3B00 to
    // 0x4400, Shift 0x5400 to 0x5D00, Ctrl 0x5E00 to 0x6700, Alt 0x6800 to 0x7100.
    for (int i = 0; i < 10; ++i) {
        keys.push_back({kF[i], code(static_cast<uint16_t>((0x3B + i) << 8))});
        keys.push_back({kShiftF[i], code(static_cast<uint16_t>((0x54 + i) << 8))});
        keys.push_back({kCtrlF[i], code(static_cast<uint16_t>((0x5E + i) << 8))});
        keys.push_back({kAltF[i], code(static_cast<uint16_t>((0x68 + i) << 8))});
    }
    static const char* const kCtrl[] = {"Ctrl-A", "Ctrl-B", "Ctrl-C", "Ctrl-D", "Ctrl-E", "Ctrl-F", "Ctrl-G",
                                        "Ctrl-H", "Ctrl-I", "Ctrl-J", "Ctrl-K", "Ctrl-L", "Ctrl-M", "Ctrl-N",
                                        "Ctrl-O", "Ctrl-P", "Ctrl-Q", "Ctrl-R", "Ctrl-S", "Ctrl-T", "Ctrl-U",
                                        "Ctrl-V", "Ctrl-W", "Ctrl-X", "Ctrl-Y", "Ctrl-Z"};
    static const char* const kAlt[] = {"Alt-A", "Alt-B", "Alt-C", "Alt-D", "Alt-E", "Alt-F", "Alt-G", "Alt-H", "Alt-I",
                                       "Alt-J", "Alt-K", "Alt-L", "Alt-M", "Alt-N", "Alt-O", "Alt-P", "Alt-Q", "Alt-R",
                                       "Alt-S", "Alt-T", "Alt-U", "Alt-V", "Alt-W", "Alt-X", "Alt-Y", "Alt-Z"};
    for (int i = 0; i < 26; ++i) {
        // The dereference relies on kLetters holding only a to z, for which ctrl_letter returns a
        // value.
        keys.push_back({kCtrl[i], code(*ctrl_letter(kLetters[i]))});
        // Alt keeps the letter's scan code and clears the character: Alt-A is 0x1E00.
        keys.push_back({kAlt[i], code(static_cast<uint16_t>(char_table()[static_cast<size_t>(kLetters[i])] & 0xFF00))});
    }
    // Alt with the top-row digits 1-9, 0.
    static const char* const kAltDigit[] = {"Alt-1", "Alt-2", "Alt-3", "Alt-4", "Alt-5",
                                            "Alt-6", "Alt-7", "Alt-8", "Alt-9", "Alt-0"};
    // Zero comes last, as on the keyboard row, so Alt-1 is 0x7800 and Alt-0 is 0x8100.
    for (int i = 0; i < 10; ++i) keys.push_back({kAltDigit[i], code(static_cast<uint16_t>((0x78 + i) << 8))});
    // These low bytes lie outside the 1 to 26 that ctrl_letter yields, so they are spelled out,
    // each with the scan code of its key.
    keys.push_back({"Ctrl-[", code(0x1A1B)});
    keys.push_back({"Ctrl-\\", code(0x2B1C)});
    keys.push_back({"Ctrl-]", code(0x1B1D)});
    keys.push_back({"Ctrl-6", code(0x071E)});
    keys.push_back({"Ctrl--", code(0x0C1F)});
    keys.push_back({"Ctrl-2", code(0x0300)});
    return keys;
}

// Compares without regard to case; the cast to unsigned char is needed because std::tolower is
// undefined for negative values other than EOF.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

const std::vector<NamedKey>& named_keys() {
    static const std::vector<NamedKey> keys = build_named_keys();
    return keys;
}

// The range test must come before the table is indexed. '\r' gives 0x1C0D, while '\n' has no entry
// and gives nullopt.
std::optional<uint16_t> key_for_char(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 128 || char_table()[c] == 0) return std::nullopt;
    return char_table()[c];
}

// Scans in build order and ignores case, so "ctrl-f1" finds 0x5E00; an unknown name gives nullopt.
std::optional<Key> key_by_name(std::string_view name) {
    for (const NamedKey& k : named_keys())
        if (same_name(k.name, name)) return k.key;
    return std::nullopt;
}

// Takes either case and numbers the letters from 1: 'C' has scan code 0x2E and is third, giving
// 0x2E03. The scan code keeps Ctrl-M (0x320D) distinct from Enter (0x1C0D).
std::optional<uint16_t> ctrl_letter(char letter) {
    const int c = std::tolower(static_cast<unsigned char>(letter));
    if (c < 'a' || c > 'z') return std::nullopt;
    return static_cast<uint16_t>((char_table()[static_cast<size_t>(c)] & 0xFF00) | (c - 'a' + 1));
}

}  // namespace kmqt::frontend
