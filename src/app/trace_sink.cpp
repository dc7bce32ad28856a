// The debug port's sink.
#include "app/trace_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/pc/host_files.h"

namespace kmqt::app {

// Closes the file without writing pending_ out, so the owner must call flush() first, as run()
// does. stderr belongs to the process and stays open.
TraceSink::~TraceSink() {
    if (out_ && out_ != stderr) std::fclose(out_);
}

// A failure is final: with failed_ set, open() returns false, so put() drops every later byte and
// the first problem stays.
void TraceSink::fail(int error) {
    failed_ = true;
    problem_ = "cannot write the debug port's output to " + file_.string() + ": " + pc::host_file_problem(file_, error);
}

bool TraceSink::open() {
    if (out_ || failed_) return out_ != nullptr;
    if (file_.empty()) {
        out_ = stderr;
        terminal_ = ::isatty(STDERR_FILENO);
        return true;
    }
    // The size is checked only at opening, so a 15 MiB log is still appended to and can end the
    // run near 19 MiB. A failed rename is ignored and the old file simply grows.
    if (!user_named_) {
        // A debug.log grown to its limit over earlier runs is put aside, replacing the one before.
        struct stat sb {};
        if (::lstat(file_.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && static_cast<uint64_t>(sb.st_size) >= kFileMax)
            ::rename(file_.c_str(), (file_.string() + ".old").c_str());
    }
    const int fd = user_named_ ? ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)
                               : pc::open_host_file(file_, O_WRONLY | O_APPEND | O_CREAT, pc::Links::Refuse);
    if (fd >= 0 && !(out_ = ::fdopen(fd, "ab"))) ::close(fd);
    if (!out_) fail(errno);
    return out_ != nullptr;
}

void TraceSink::put(uint8_t byte) {
    if (written_ > kRunMax || !open()) return;
    // The count also takes in the byte that hits the limit. It then stands at kRunMax + 1, so the
    // check above drops the rest and the note is written once.
    if (written_++ == kRunMax) {
        note_ = "the debug port wrote " + std::to_string(kRunMax) + " bytes in this run, its limit; the rest of " +
                "its output was dropped";
        pending_ += "\n[kmqt: " + note_ + "]\n";
        flush();
        return;
    }
    // On a terminal the guest's bytes are shown, not obeyed: line feeds and tabs as they are.
    if (terminal_ && ((byte < 0x20 && byte != '\n' && byte != '\t') || byte >= 0x7F)) {
        // An escape byte 1Bh, for example, comes out as the four characters \x1B.
        static constexpr char kHex[] = "0123456789ABCDEF";
        pending_ += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    } else {
        pending_.push_back(static_cast<char>(byte));
    }
    if (byte == '\n' || pending_.size() >= kPiece) flush();
}

void TraceSink::flush() {
    if (!out_ || failed_) return;
    const bool wrote = std::fwrite(pending_.data(), 1, pending_.size(), out_) == pending_.size();
    pending_.clear();
    // stdio buffers as well, so a full disk may show only at fflush. fail() takes errno before
    // fclose can change it.
    if (!wrote || std::fflush(out_) != 0 || std::ferror(out_)) {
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
