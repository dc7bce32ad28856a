// Reader for the MOO single-instruction test files (gzip-compressed): tests with their
// initial and final register and memory state and the exception record. No CPU knowledge.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kmqt::moo {

// Register order of the REGS bitmask.
enum Reg : unsigned { AX, BX, CX, DX, CS, SS, DS, ES, SP, BP, SI, DI, IP, FLAGS, kRegCount };
extern const char* const kRegNames[kRegCount];

struct State {
    uint16_t mask = 0;  // which registers are given
    uint16_t regs[kRegCount] = {};
    std::vector<std::pair<uint32_t, uint8_t>> ram;
    bool has(Reg r) const { return mask >> r & 1; }
};

struct Exception {
    uint8_t number;
    uint32_t flags_address;  // where FLAGS was pushed
};

struct Test {
    uint32_t index = 0;
    std::string name;
    std::vector<uint8_t> bytes;
    State init, final;
    std::optional<Exception> exception;
    std::string hash;  // hex SHA-1
};

// Reads every test of one .MOO.gz file. On failure returns false and says why in `error`.
bool read_file(const std::string& path, std::vector<Test>& tests, std::string& error);

}  // namespace kmqt::moo
