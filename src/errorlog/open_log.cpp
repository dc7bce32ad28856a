// open_log_for_reading: what display and print do first, and say when it fails.
#include <string>

#include "base/console.h"
#include "errorlog/log_file.h"
#include "errorlog/log_path.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {
constexpr const char* kUnableToOpen = "\n    UNABLE TO OPEN %s\n";
}  // namespace

crt::File* open_log_for_reading() {
    const std::string path = log_destination();
    crt::File* log = crt::fopen(path.c_str(), "r");
    if (!log) {
        crt::printf(kUnableToOpen, path.c_str());
        kbd_get();
    }
    return log;
}

}  // namespace kmqt
