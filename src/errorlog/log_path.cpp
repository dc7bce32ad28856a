// log_path in guest memory: 12 bytes, the text and its NUL.
#include "errorlog/log_path.h"

#include "base/workarea.h"
#include "platform/dos/crt.h"

namespace kmqt {

std::string log_destination() { return crt::peek_string(wa::at(wa::log_path), wa::kLogPathSize - 1); }

bool set_log_destination(const std::string& path) {
    if (path.size() + 1 > wa::kLogPathSize) return false;
    crt::poke_string(wa::at(wa::log_path), path);
    return true;
}

bool log_to_printer() { return wa::get8(wa::log_path) == 'P'; }

}  // namespace kmqt
