// How the page's machine keeps its CMOS memory and clock offset as text in the browser's
// storage: 128 hexadecimal digits, and a decimal number of seconds. Pure conversions.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc/nvram_store.h"

namespace kmqt::frontend {

std::string cmos_to_text(const pc::CmosBytes& bytes);
// Nothing unless exactly 64 bytes in hexadecimal digits (either case).
std::optional<pc::CmosBytes> cmos_from_text(const std::string& text);
// Nothing unless a whole decimal number (a sign allowed) that fits.
std::optional<int64_t> offset_from_text(const std::string& text);

}  // namespace kmqt::frontend
