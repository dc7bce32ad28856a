// What a front end (terminal or headless script) gives the machine: a look at the screen at
// every timer tick, input while the machine waits, and the bell. The machine knows no more.
#pragma once
#include <cstdint>

namespace kmqt::pc {

class Machine;

enum class WaitKind {
    Event,  // a pause, a halted CPU: nothing is asked of the user
    Key,    // a BIOS or DOS service waits for a key and the keyboard buffer is empty
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // At every timer tick, busy or idle: render, read pending host input, check script waits.
    virtual void poll(Machine& m) = 0;
    // The machine has nothing to do before machine time `due_ns`. Returns true when input was
    // delivered (the wait ends early); false once it is fine to let the time pass. A `due_ns`
    // not after now means: look for input without blocking (software polls the keyboard).
    virtual bool idle(Machine& m, uint64_t due_ns, WaitKind why) = 0;
    virtual void bell(Machine&) {}
};

}  // namespace kmqt::pc
