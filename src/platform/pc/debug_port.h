// Port E9h, the debug console: every byte a guest writes goes to a host sink (standard error
// unless set otherwise), never to the screen. Reading the port gives E9h, so software can tell
// that it is there.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>

#include "platform/pc/io.h"

namespace kmqt::pc {

class DebugPort : public IoDevice {
public:
    static constexpr uint16_t kPort = 0xE9;

    DebugPort() = default;
    void set_sink(std::function<void(uint8_t)> sink) { sink_ = std::move(sink); }
    void set_sink(FILE* file) {
        sink_ = [file](uint8_t c) {
            std::fputc(c, file);
            if (c == '\n') std::fflush(file);
        };
    }

    uint8_t in8(uint16_t) override { return kPort; }
    void out8(uint16_t, uint8_t value) override {
        if (sink_) sink_(value);
    }

private:
    std::function<void(uint8_t)> sink_ = [](uint8_t c) { std::fputc(c, stderr); };
};

}  // namespace kmqt::pc
