// The translator: decoded blocks (block.h) into x86-64 host code, emitted through xbyak. Guest
// registers live in host registers while a translated trace runs; flags stay in the host's own
// flags where the guest's and the host's agree. Private to the CPU core; knows the Cpu's
// members and nothing outside the core.
#pragma once
#include <cstdint>
#include <memory>

namespace kmqt::cpu {

class Cpu;
struct Block;

// What translated code hands back to the loop (uops.inc, the Jit handler): the kind in bits
// 8-15, the uop it left at in bits 0-7, an exception vector in bits 16-23.
enum TranslatedExit : uint32_t {
    kExitLeave = 0,   // a transfer to CS:IP (IP in Cpu::r.ip), cycles and count settled
    kExitSlow = 1,    // the same, for the loop's lookup (the budget, an event)
    kExitResume = 2,  // on in the uop engine at that uop, as of its trace's entry
    kExitFault = 3,   // that uop faulted, as of its trace's entry
    kExitStored = 4,  // that uop's store ended the block, as of its trace's entry
};
// cyc: the cycle count as of the trace's entry, in and (settled by a branch) out.
using TranslatedCode = uint32_t (*)(Cpu* cpu, uint64_t* cyc);

class Translator {
public:
    // Whether this host runs translated code (x86-64 with the instructions the code uses).
    static bool available();

    // A translator for `cpu`, or null where the host gives no memory to run as code.
    static std::unique_ptr<Translator> make(Cpu& cpu);
    explicit Translator(Cpu& cpu);
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Host code for the traces of `b` the translator knows, entered through `entry` (the loop's
    // Jit handler) in place of their first uops' handlers. False when none was made: the code
    // space is full (forget() then makes room) or the block starts with uops it leaves alone.
    bool translate(Block& b, const void* entry);
    bool full() const;
    // Drops all code; the caller has given every block its own handlers back.
    void forget();
    uint64_t translations() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kmqt::cpu
