// Control bytes shown as escapes: the one rule for every text kmqt writes to the terminal that
// it did not write itself.
#include "platform/pc/host_text.h"

#include <cstdint>

namespace kmqt::pc {

// Picks the shortest form by range, with six bits in each continuation byte: U+00E9 becomes C3 A9.
// Surrogates and values above 10FFFFh are not checked for, so the caller must not pass them.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// On failure, and at the end of the text, `pos` stays where it was, so the caller decides how far
// to skip.
std::optional<char32_t> next_utf8(const std::string& text, size_t& pos) {
    if (pos >= text.size()) return std::nullopt;
    const uint8_t b0 = static_cast<uint8_t>(text[pos]);
    size_t extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        extra = 0, cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    // The lead byte counts too: with three bytes left, a lead that needs three more is refused.
    if (text.size() - pos <= extra) return std::nullopt;
    for (size_t i = 1; i <= extra; ++i) {
        const uint8_t b = static_cast<uint8_t>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point each length may carry: C0 80 decodes to 0, below 80h, and is refused
    // as overlong.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    pos += extra + 1;
    return cp;
}

std::string printable(std::string_view text, bool lines) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string in(text), out;
    size_t pos = 0;
    while (pos < in.size()) {
        const size_t at = pos;
        std::optional<char32_t> cp = next_utf8(in, pos);
        if (!cp) {
            const auto b = static_cast<uint8_t>(in[at]);
            out += std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
            // Only the one bad byte is skipped, so the bytes C3 41 come out as \xC3 followed by A.
            pos = at + 1;
        } else if (lines && (*cp == '\n' || *cp == '\t')) {
            out.push_back(static_cast<char>(*cp));
        } else if (*cp < 0x20 || (*cp >= 0x7F && *cp < 0xA0)) {
            // C0 and C1 controls (ESC, CSI, ...) would act on the terminal the text reaches.
            const auto b = static_cast<uint8_t>(*cp);
            out += std::string(*cp < 0x80 ? "\\x" : "\\u00") + kHex[b >> 4] + kHex[b & 15];
        } else {
            out.append(in, at, pos - at);
        }
    }
    return out;
}

// `max` counts bytes before escaping, so the result can be longer. A cut inside a UTF-8 sequence
// leaves its first bytes to be shown as \xNN.
std::string shown(std::string_view value, size_t max) {
    if (value.size() <= max) return printable(value);
    return printable(value.substr(0, max)) + "... (" + std::to_string(value.size()) + " bytes in all)";
}

}  // namespace kmqt::pc
