// connect_printer: the printer's sink, a file opened once and appended to byte by byte, each
// byte flushed so that the paper is there even if the run is killed.
#include "platform/config/printer_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/pc/host_files.h"

namespace kmqt::config {

namespace {

class PrinterFile {
public:
    PrinterFile(std::filesystem::path path, pc::Links links) : path_(std::move(path)), links_(links) {}
    ~PrinterFile() {
        if (file_) std::fclose(file_);
    }
    PrinterFile(const PrinterFile&) = delete;
    PrinterFile& operator=(const PrinterFile&) = delete;

    bool put(uint8_t c) {
        if (failed_) return false;
        if (!file_) {
            const int fd = pc::open_host_file(path_, O_WRONLY | O_APPEND | O_CREAT, links_);
            if (fd >= 0 && !(file_ = ::fdopen(fd, "ab"))) ::close(fd);
        }
        if (file_ && std::fputc(c, file_) != EOF && std::fflush(file_) == 0) return true;
        failed_ = true;
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
        return false;
    }

private:
    std::filesystem::path path_;
    pc::Links links_;
    FILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace

void connect_printer(pc::Machine& m, const pc::Profile& profile) {
    if (profile.printer_output.empty()) {
        m.lpt1.set_sink(nullptr);
        return;
    }
    auto file = std::make_shared<PrinterFile>(profile.printer_output,
                                              profile.host_paths ? pc::Links::Follow : pc::Links::Refuse);
    m.lpt1.set_sink([file](uint8_t c) { return file->put(c); });
}

}  // namespace kmqt::config
