// What the fault files share: reading a fault's value (on/off, numbers, drive letters) and the
// message for a bad one. Internal to platform/config.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/machine.h"

namespace kmqt::config {

std::string lower(std::string s);
[[noreturn]] void bad_value(const std::string& name, const std::string& value, const char* expected);
bool parse_on_off(const std::string& name, const std::string& value);
// A number in base 10 or 16 (0x... and ...h allowed in base 16); nothing when it is not one.
std::optional<uint64_t> parse_number(std::string_view s, int base);

// A disk fault (diskette-*, dma-*, fixed-disk-*) on its chip; false when `name` is none of them.
bool apply_disk_fault(pc::Machine& m, const std::string& name, const std::string& value);
// A disk fault's value on the machine now, in the form apply_disk_fault takes; nothing when
// `name` is none of them.
std::optional<std::string> disk_fault_value(pc::Machine& m, const std::string& name);

}  // namespace kmqt::config
