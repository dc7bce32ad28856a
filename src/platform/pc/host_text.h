// Text on its way to the host's terminal from a guest, a file or a profile: control bytes
// shown, long values cut, so a message can never retitle, clear or flood the terminal it
// reaches. Also UTF-8 for single code points. Pure functions; knows nothing of the machine.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kmqt::pc {

// `text` with C0 control characters, DEL and bytes that are not UTF-8 written as \xNN, and C1
// controls as \u00NN. With `lines`, line feeds and tabs stay as they are (a module's message).
std::string printable(std::string_view text, bool lines = false);

// A value quoted in a message: printable, and when longer than `max` bytes cut there with a
// note of its length ("..." and " (780000 bytes in all)").
constexpr size_t kShownMax = 120;
std::string shown(std::string_view value, size_t max = kShownMax);

// UTF-8 encoding and decoding of single code points. next_utf8 decodes the one at `pos`,
// advancing it; nothing on a malformed sequence.
void append_utf8(std::string& out, char32_t cp);
std::optional<char32_t> next_utf8(const std::string& text, size_t& pos);

}  // namespace kmqt::pc
