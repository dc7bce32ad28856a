// Appending a device's bytes to its host file.
#include "platform/pc/host_output.h"

#include <fcntl.h>
#include <unistd.h>

namespace kmqt::pc {

HostOutput::~HostOutput() {
    if (file_) std::fclose(file_);
}

// The first failure is final: the file is closed and later bytes are refused without another try.
// A sink takes precedence over both path and failure.
bool HostOutput::put(uint8_t c) {
    if (sink_) {
        sink_(c);
        return true;
    }
    if (path_.empty()) return true;
    if (failed_) return false;
    if (!file_) {
        const int fd = open_host_file(path_, O_WRONLY | O_APPEND | O_CREAT, links_);
        // Once fdopen() succeeds, the FILE owns the descriptor; until then it must be closed here.
        if (fd >= 0 && !(file_ = ::fdopen(fd, "ab"))) ::close(fd);
    }
    if (!file_ || std::fputc(c, file_) == EOF || std::fflush(file_) != 0) {
        failed_ = true;
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
        return false;
    }
    return true;
}

}  // namespace kmqt::pc
