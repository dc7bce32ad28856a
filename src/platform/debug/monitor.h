// The debugger's `monitor` commands: the screen as text, the chips' registers, faults by name,
// where the processor stands, and commands the program adds (the work area's test table). The
// chips are a table, one row each: a chip the board gains adds its row and its registers'
// text. Nothing a command shows touches a device.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace kmqt::debug {

// One chip of the board: its name, what it is, and its registers as text (lines ending in a
// line feed).
struct ChipRegisters {
    const char* name;
    const char* what;
    std::string (*show)(pc::Machine& m);
};
const std::vector<ChipRegisters>& chip_table();

class Monitor {
public:
    using Run = std::function<std::string(pc::Machine& m, const std::string& args)>;
    struct Command {
        std::string name, args, help;
        Run run;
    };
    Monitor();
    // A command of its own (a name the table has already is replaced).
    void add(Command c);
    // Runs `line` ("fault printer-offline on"); returns what it prints, each line ending in a
    // line feed, a mistake included.
    std::string run(pc::Machine& m, const std::string& line) const;

private:
    std::vector<Command> commands_;
};

}  // namespace kmqt::debug
