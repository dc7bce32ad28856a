// The runtime's console: formatted output at the cursor through DOS (handle 1, '\n' as CR LF)
// and line input from handle 0 with the DOS line editor.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/crt_state.h"

namespace kmqt::crt {

int printf(const char* format, ...) {
    va_list ap, copy;
    va_start(ap, format);
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size(), format, ap);
    va_end(ap);
    if (n < 0) return -1;
    std::string out;
    out.reserve(static_cast<size_t>(n) + 16);
    for (int i = 0; i < n; ++i) {
        if (s[static_cast<size_t>(i)] == '\n') out.push_back('\r');
        out.push_back(s[static_cast<size_t>(i)]);
    }
    return write_handle(1, out.data(), out.size()) == out.size() ? n : -1;
}

int puts_raw(const char* text) {
    if (!text) return -1;
    size_t n = std::strlen(text);
    return write_handle(1, text, n) == n ? static_cast<int>(n) : -1;
}

char* gets_line(char* buf, int size) {
    if (!buf || size <= 0) return nullptr;
    File& in = stdin_file();
    in.eof = false;  // the console gives more input after a Ctrl-Z line
    int n = 0;
    while (n < size - 1) {
        int c = file_getc(in);
        if (c < 0) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n == 0 ? nullptr : buf;
}

}  // namespace kmqt::crt
