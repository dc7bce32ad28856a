// Page key names to PC keys: the BIOS key table first, then single characters.
#include "platform/frontend/web/page_keys.h"

#include <string>

#include "platform/frontend/cp437.h"

namespace kmqt::frontend {

std::optional<Key> key_for_page(std::string_view name) {
    if (std::optional<Key> k = key_by_name(name)) return k;
    const std::string s(name);
    size_t pos = 0;
    const std::optional<char32_t> cp = next_utf8(s, pos);
    if (!cp || pos != s.size()) return std::nullopt;
    if (*cp < 0x80) {
        if (std::optional<uint16_t> code = key_for_char(static_cast<char>(*cp))) return Key{*code, {}};
        return std::nullopt;
    }
    if (std::optional<uint8_t> b = unicode_to_cp437(*cp)) return Key{*b, {}};
    return std::nullopt;
}

}  // namespace kmqt::frontend
