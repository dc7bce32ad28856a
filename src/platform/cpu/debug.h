// What a debugger may ask of the core: breakpoints at linear addresses, and a look at every step
// while tracing. Knows only the core; costs a core that is asked nothing a test per block lookup.
#pragma once
#include <cstdint>

namespace kmqt::cpu {

class Cpu;

// Told of each step of the core it is set on (Cpu::set_tracer), from inside run() and step().
class Tracer {
public:
    enum class Event : uint8_t {
        Instruction,    // the instruction at CS:IP is about to run (the registers before it)
        Interrupt,      // INTR was taken: CS:IP is the first instruction of `vector`'s handler
        Exception,      // the instruction told of last faulted: CS:IP is `vector`'s handler
        HostInterrupt,  // host code entered `vector` through Cpu::interrupt()
    };
    virtual void step(const Cpu& cpu, Event event, uint8_t vector) = 0;

protected:
    ~Tracer() = default;
};

}  // namespace kmqt::cpu
