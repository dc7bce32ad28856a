// The debug port's sink.
#include "app/trace_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kmqt::app {

TraceSink::~TraceSink() {
    if (out_ && out_ != stderr) std::fclose(out_);
}

void TraceSink::put(uint8_t byte) {
    if (!out_ && !failed_) {
        if (file_.empty()) {
            out_ = stderr;
        } else {
            out_ = std::fopen(file_.c_str(), "ab");
            if (!out_) {
                failed_ = true;
                problem_ = "cannot write the debug port's output to " + file_.string() + ": " + std::strerror(errno);
            }
        }
    }
    if (!out_) return;
    std::fputc(byte, out_);
    if (byte == '\n') std::fflush(out_);
}

void TraceSink::flush() {
    if (out_) std::fflush(out_);
}

std::filesystem::path trace_file(const std::filesystem::path& trace, bool headless,
                                 const std::filesystem::path& machine_dir) {
    if (!trace.empty()) return trace;
    if (headless || !::isatty(STDERR_FILENO)) return {};
    return machine_dir / "debug.log";
}

}  // namespace kmqt::app
