// Bytes a device sends out of the machine (the printer, a serial port), appended to a host file:
// opened at the first byte, flushed with each. When the file cannot be written the device is
// told, and from then on keeps nothing, rather than losing bytes silently. No file: discarded.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/pc/host_files.h"

namespace kmqt::pc {

class HostOutput {
public:
    // An empty `path` discards. With Links::Refuse a link in the file's place is not followed
    // (it could lead out of the machine folder).
    HostOutput(std::filesystem::path path, Links links) : path_(std::move(path)), links_(links) {}
    ~HostOutput();
    HostOutput(const HostOutput&) = delete;
    HostOutput& operator=(const HostOutput&) = delete;

    // Bytes go here instead of the file (tests).
    void set_sink(std::function<void(uint8_t)> sink) { sink_ = std::move(sink); }
    // A file (or a sink) takes the bytes.
    bool has_file() const { return !path_.empty() || sink_; }
    // Appends one byte; false when it could not be kept, now or before.
    bool put(uint8_t c);
    bool failed() const { return failed_; }

private:
    std::filesystem::path path_;
    Links links_;
    FILE* file_ = nullptr;
    std::function<void(uint8_t)> sink_;
    bool failed_ = false;
};

}  // namespace kmqt::pc
