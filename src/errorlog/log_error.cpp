// Until the error record writer exists, records are dropped.
#include "errorlog/log_error.h"

namespace kmqt {
void log_error() {}
}  // namespace kmqt
