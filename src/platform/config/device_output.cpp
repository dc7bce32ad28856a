// connect_printer, connect_serial_ports: each device's sink, a file opened once and appended to
// byte by byte, each byte flushed so that the output is there even if the run is killed.
#include "platform/config/device_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/pc/host_files.h"

namespace kmqt::config {

namespace {

// Gives the printer and the serial ports their host-file sinks. Each connect function wraps a
// DeviceFile in a lambda that shares its ownership, so the file stays open as long as a copy of
// the sink exists. The port learns from put's result whether its byte was kept; an empty path in
// the profile gives it a null sink instead.
class DeviceFile {
public:
    DeviceFile(std::filesystem::path path, pc::Links links) : path_(std::move(path)), links_(links) {}
    ~DeviceFile() {
        if (file_) std::fclose(file_);
    }
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;

    bool put(uint8_t c) {
        // The first failure is final: later bytes are refused without trying the file again.
        if (failed_) return false;
        if (!file_) {
            const int fd = pc::open_host_file(path_, O_WRONLY | O_APPEND | O_CREAT, links_);
            // A descriptor that fdopen did not take over must be closed here; otherwise fclose
            // closes it with the stream.
            if (fd >= 0 && !(file_ = ::fdopen(fd, "ab"))) ::close(fd);
        }
        if (file_ && std::fputc(c, file_) != EOF && std::fflush(file_) == 0) return true;
        failed_ = true;
        if (file_) {
            std::fclose(file_);
            // Cleared so that the destructor does not close the stream a second time.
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

std::shared_ptr<DeviceFile> device_file(const std::filesystem::path& path, const pc::Profile& profile) {
    return std::make_shared<DeviceFile>(path, profile.host_paths ? pc::Links::Follow : pc::Links::Refuse);
}

}  // namespace

void connect_printer(pc::Machine& m, const pc::Profile& profile) {
    if (profile.printer_output.empty()) {
        m.lpt1.set_sink(nullptr);
        return;
    }
    auto file = device_file(profile.printer_output, profile);
    m.lpt1.set_sink([file](uint8_t c) { return file->put(c); });
}

void connect_serial_ports(pc::Machine& m, const pc::Profile& profile) {
    pc::SerialPort* ports[] = {&m.com1, &m.com2};
    for (size_t i = 0; i < 2; ++i) {
        if (profile.serial_output[i].empty()) {
            ports[i]->set_sink(nullptr);
            continue;
        }
        auto file = device_file(profile.serial_output[i], profile);
        ports[i]->set_sink([file](uint8_t c) { return file->put(c); });
    }
}

}  // namespace kmqt::config
