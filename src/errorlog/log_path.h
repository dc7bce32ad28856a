// The error log's destination, log_path beside the work area: "A:ERROR.LOG" (or drive B, C, D)
// or "PRN". Read and written in guest memory; nothing else here.
#pragma once
#include <string>

namespace kmqt {

constexpr const char* kLogFileName = "A:ERROR.LOG";  // its first character becomes the drive
constexpr const char* kLogPrinter = "PRN";

// The destination as it stands (at most 11 characters).
std::string log_destination();
// Stores a new destination; a text longer than the buffer holds is refused (false).
bool set_log_destination(const std::string& path);
// The destination counts as the printer when its first character is "P".
bool log_to_printer();

}  // namespace kmqt
