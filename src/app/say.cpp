// Messages to standard error, their control bytes shown.
#include "app/say.h"

#include <cstdio>

#include "platform/pc/host_text.h"

namespace kmqt::app {

void say_plain(const std::string& text) {
    const std::string line = pc::printable(text, true) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void say(const std::string& text) { say_plain("kmqt: " + text); }

}  // namespace kmqt::app
