// The names the page sends for keys: the BIOS key table's names, typed characters, and what
// has no key.
#include <gtest/gtest.h>

#include "platform/frontend/web/page_keys.h"

namespace kmqt::frontend {
namespace {

struct Case {
    const char* name;
    std::optional<Key> key;
};

const Case kCases[] = {
    {"Enter", Key{0x1C0D, {}}},
    {"enter", Key{0x1C0D, {}}},
    {"Shift-Tab", Key{0x0F00, {}}},
    {"F10", Key{0x4400, {}}},
    {"Alt-F1", Key{0x6800, {}}},
    {"Ctrl-C", Key{0x2E03, {}}},
    {"Ctrl-Alt-Del", Key{0, pc::SpecialKey::CtrlAltDel}},
    {"Ctrl-Break", Key{0, pc::SpecialKey::CtrlBreak}},
    {"Alt", Key{0, pc::SpecialKey::AltAlone}},
    {"a", Key{0x1E61, {}}},
    {"A", Key{0x1E41, {}}},
    {" ", Key{0x3920, {}}},
    {"9", Key{0x0A39, {}}},
    {"\xC3\xA9", Key{0x0082, {}}},      // é: code page 437 82h, as Alt and the keypad type it
    {"\xE2\x95\x94", Key{0x00C9, {}}},  // ╔
    {"\xE2\x82\xAC", std::nullopt},     // € is not in code page 437
    {"ab", std::nullopt},
    {"", std::nullopt},
    {"\x01", std::nullopt},
    {"Hyper-X", std::nullopt},
    {"\xC3", std::nullopt},  // a cut UTF-8 sequence
};

TEST(PageKeys, NamesCharactersAndKeysThePcLacks) {
    for (const Case& c : kCases) EXPECT_EQ(key_for_page(c.name), c.key) << "key name \"" << c.name << "\"";
}

}  // namespace
}  // namespace kmqt::frontend
