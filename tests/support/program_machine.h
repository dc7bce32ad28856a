// A whole virtual PC with the program's run-time set up as start-up leaves it, for tests that
// call program routines directly. Waits for a key are answered with Enter.
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/call_gate.h"
#include "base/message_service.h"
#include "platform/bios/display.h"
#include "platform/boot/boot.h"
#include "platform/dos/crt.h"
#include "platform/pc/frontend.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"

namespace kmqt::testing {

class EnterTyper : public pc::FrontEnd {
public:
    int keys_typed = 0;
    void poll(pc::Machine&) override {}
    // Types only when the machine really waits, not when software merely polls the keyboard.
    bool idle(pc::Machine& m, uint64_t due, pc::WaitKind why) override {
        if (why != pc::WaitKind::Key || due <= m.now()) return false;
        ++keys_typed;
        pc::type_key(m, 0x1C0D);
        return true;
    }
};

struct ProgramMachine {
    pc::Profile profile;
    pc::MemoryNvram nvram;
    pc::Machine m{profile, nvram};
    EnterTyper typer;
    bool ready = false;

    ProgramMachine() {
        boot::Options options;
        options.front = &typer;
        argv = boot::start(m, profile, options);
        ready = true;
        set_vector(0x80);
    }
    std::vector<std::string> argv;  // as DOS hands it to the program

    // Puts a file's bytes at seg:0000.
    static std::vector<uint8_t> read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void load(const std::string& path, uint16_t seg) {
        std::vector<uint8_t> bytes = read(path);
        m.mem.load(pc::linear(seg, 0), bytes.data(), bytes.size());
    }

    bool screen_shows(const std::string& text) {
        pc::Screen s = bios::read_screen(m);
        for (const auto& row : s.cells) {
            std::string line;
            for (const pc::Cell& c : row) line.push_back(static_cast<char>(c.ch));
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

}  // namespace kmqt::testing
