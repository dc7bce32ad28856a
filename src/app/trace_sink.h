// Where the debug port's output (port E9h) goes: standard error in headless runs and when
// standard error is not the terminal; otherwise a file (--trace FILE, or debug.log in the
// machine folder), opened at the first byte. Never the screen.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kmqt::app {

class TraceSink {
public:
    // `file` empty: standard error. A file the user named is opened as it is; the machine
    // folder's debug.log only as a regular file, not through a link planted in its place.
    TraceSink(std::filesystem::path file, bool user_named) : file_(std::move(file)), user_named_(user_named) {}
    ~TraceSink();
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    // Opens the file now (a file the user named is checked before the machine starts); false
    // when it cannot be written, with problem() saying why.
    bool open();
    void put(uint8_t byte);
    // Writes out what is buffered; a write that failed (a full disk) becomes the problem.
    void flush();
    // Why the output could not be written, for a message once the terminal is back.
    const std::string& problem() const { return problem_; }

private:
    void fail(int error);

    std::filesystem::path file_;
    bool user_named_ = false;
    FILE* out_ = nullptr;
    bool failed_ = false;
    std::string problem_;
};

// The file to use: `trace` when given; else none (standard error) when headless or when
// standard error is not a terminal; else machine_dir/debug.log.
std::filesystem::path trace_file(const std::filesystem::path& trace, bool headless,
                                 const std::filesystem::path& machine_dir);

}  // namespace kmqt::app
