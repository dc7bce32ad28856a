// Injected faults and device states, by name: from machine.toml's [faults] table at power-on and
// from a script's `fault NAME VALUE` at any time.
#pragma once
#include <string>
#include <vector>

#include "platform/config/machine_toml.h"
#include "platform/pc/machine.h"

namespace kmqt::config {

struct FaultInfo {
    const char* name;
    const char* values;  // what VALUE may be, for messages and the README
    const char* effect;
    const char* normal;  // the value of a healthy machine: setting it clears the fault
};
const std::vector<FaultInfo>& fault_table();
// Applies a fault now; throws ProfileError naming the fault and the value when either is bad.
void apply_fault(pc::Machine& m, const std::string& name, const std::string& value);
// The fault's value on the machine now, in the form apply_fault takes ("on", "100",
// "B8000:01:00,B8001:00:80"); throws ProfileError for an unknown name.
std::string fault_value(pc::Machine& m, const std::string& name);
// Faults set while the machine ran, by name, so that a new power-on of the same run (a reset
// that reboots) finds its devices as they were: a printer off line stays off line.
class FaultsSet {
public:
    // After `name` was applied on `m`: remembers its value now (the normal one too, which
    // overrides the profile's).
    void remember(pc::Machine& m, const std::string& name);
    // The profile's faults, then these.
    pc::Profile over(const pc::Profile& profile) const;

private:
    std::vector<std::pair<std::string, std::string>> set_;
};

// The profile's faults, as the board comes up (before the power-on test judges the machine);
// a bad one is a ProfileError naming machine.toml.
void apply_faults(pc::Machine& m, const pc::Profile& profile);

}  // namespace kmqt::config
