// Where the debug port's output (port E9h) goes: standard error in headless runs and when
// standard error is not the terminal; otherwise a file (--trace FILE, or debug.log in the
// machine folder), opened at the first byte. Never the screen. Bounded as a real debug console
// is not, so a module cannot fill the host's disk with it: kRunMax bytes a run (a note at the
// limit says the rest is dropped), and debug.log is started afresh once it holds kFileMax, the
// old one kept as debug.log.old. On a terminal, control bytes are shown as \xNN.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kmqt::app {

class TraceSink {
public:
    static constexpr uint64_t kRunMax = uint64_t{4} << 20;
    static constexpr uint64_t kFileMax = uint64_t{16} << 20;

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
    // That the output reached kRunMax and the rest was dropped (not a failure), or empty.
    const std::string& note() const { return note_; }

private:
    void fail(int error);

    std::filesystem::path file_;
    bool user_named_ = false;
    static constexpr size_t kPiece = 4096;  // written out at a line end or at this many bytes

    FILE* out_ = nullptr;
    bool terminal_ = false;  // standard error, and it is a terminal
    bool failed_ = false;
    std::string pending_;
    uint64_t written_ = 0;  // this run
    std::string problem_, note_;
};

// The file to use: `trace` when given; else none (standard error) when headless or when
// standard error is not a terminal; else machine_dir/debug.log.
std::filesystem::path trace_file(const std::filesystem::path& trace, bool headless,
                                 const std::filesystem::path& machine_dir);

}  // namespace kmqt::app
