// What runs on the machine, as one line a front end shows beside the PC's screen (never on it):
// given by whoever starts the program (the binary, the page), so that the front ends know
// nothing of the program. An empty line: nothing to show.
#pragma once
#include <functional>
#include <string>

namespace kmqt::frontend {

using StatusSource = std::function<std::string()>;

}  // namespace kmqt::frontend
