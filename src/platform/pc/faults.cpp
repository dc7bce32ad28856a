// Placeholder until the fault table lands.
#include "platform/pc/faults.h"

#include "platform/pc/profile.h"

namespace kmqt::pc {
const std::vector<FaultInfo>& fault_table() {
    static const std::vector<FaultInfo> none;
    return none;
}
void apply_fault(Machine&, const std::string& name, const std::string&) { throw ProfileError("unknown fault " + name); }
}  // namespace kmqt::pc
