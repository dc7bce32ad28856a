// The debug port's sink.
#include "app/trace_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/pc/host_files.h"

namespace kmqt::app {

TraceSink::~TraceSink() {
    if (out_ && out_ != stderr) std::fclose(out_);
}

void TraceSink::fail(int error) {
    failed_ = true;
    problem_ = "cannot write the debug port's output to " + file_.string() + ": " + pc::host_file_problem(file_, error);
}

bool TraceSink::open() {
    if (out_ || failed_) return out_ != nullptr;
    if (file_.empty()) {
        out_ = stderr;
        return true;
    }
    const int fd = user_named_ ? ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)
                               : pc::open_host_file(file_, O_WRONLY | O_APPEND | O_CREAT, pc::Links::Refuse);
    if (fd >= 0 && !(out_ = ::fdopen(fd, "ab"))) ::close(fd);
    if (!out_) fail(errno);
    return out_ != nullptr;
}

void TraceSink::put(uint8_t byte) {
    if (!open()) return;
    std::fputc(byte, out_);
    if (byte == '\n') flush();
}

void TraceSink::flush() {
    if (!out_ || failed_) return;
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
        fail(errno);
        if (out_ != stderr) std::fclose(out_);
        out_ = nullptr;
    }
}

std::filesystem::path trace_file(const std::filesystem::path& trace, bool headless,
                                 const std::filesystem::path& machine_dir) {
    if (!trace.empty()) return trace;
    if (headless || !::isatty(STDERR_FILENO)) return {};
    return machine_dir / "debug.log";
}

}  // namespace kmqt::app
