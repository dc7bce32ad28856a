// Text as a JSON string, for what the front ends write as JSON (recordings, the page's lists).
// Pure; depends on nothing.
#pragma once
#include <string>
#include <string_view>

namespace kmqt::frontend {

// `text` (UTF-8) as a JSON string, quotes included: control characters escaped.
std::string json_string(std::string_view text);

}  // namespace kmqt::frontend
