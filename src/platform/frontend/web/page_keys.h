// The keys the page sends, by name: a name of the BIOS key table ("Enter", "Ctrl-Alt-Del",
// "Alt-F1") or one typed character in UTF-8. Pure lookups over the key tables and code page
// 437; nothing of the browser.
#pragma once
#include <optional>
#include <string_view>

#include "platform/frontend/bios_keys.h"

namespace kmqt::frontend {

// The key, or nothing for a name the PC has no key for. ASCII characters type their key with
// its scan code; other characters of code page 437 come as the Alt-keypad entry gives them,
// with scan code 0.
std::optional<Key> key_for_page(std::string_view name);

}  // namespace kmqt::frontend
