// Injected faults and device states, by name: from machine.toml's [faults] table at power-on and
// from a script's `fault NAME VALUE` at any time.
#pragma once
#include <string>
#include <vector>

namespace kmqt::pc {

class Machine;

struct FaultInfo {
    const char* name;
    const char* values;  // what VALUE may be, for messages and the README
    const char* effect;
};
const std::vector<FaultInfo>& fault_table();
// Applies a fault now; throws ProfileError naming the fault and the value when either is bad.
void apply_fault(Machine& m, const std::string& name, const std::string& value);

}  // namespace kmqt::pc
