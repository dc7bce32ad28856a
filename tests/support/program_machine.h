// A whole virtual PC with the program's run time set up as start-up leaves it (the message
// service on INT 80h), for tests that call program routines directly. Waits for a key are
// answered with Enter once the queued keys are gone.
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/message_service.h"
#include "support/program_pc.h"

namespace kmqt::testing {

struct ProgramMachine : ProgramPc {
    pc::Machine& m;
    bool ready = true;

    ProgramMachine() : m(start()) {}

    // Puts a file's bytes at seg:0000.
    static std::vector<uint8_t> read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void load(const std::string& path, uint16_t seg) {
        std::vector<uint8_t> bytes = read(path);
        m.mem.load(pc::linear(seg, 0), bytes.data(), bytes.size());
    }

private:
    // No battery was ever connected: the CMOS memory starts lost.
    pc::Machine& start() {
        typist.when_out = Typist::WhenOut::Enter;
        pc::Machine& on = power_on({}, false);
        set_vector(0x80);
        return on;
    }
};

}  // namespace kmqt::testing
