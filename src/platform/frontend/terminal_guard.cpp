// The terminal guard: saved termios, a pre-built reset sequence, and signal handlers that use
// only async-signal-safe calls.
#include "platform/frontend/terminal_guard.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace kmqt::frontend {

namespace {

volatile sig_atomic_t g_active = 0;
// Holds the number of the stop signal received, 0 for none; sig_atomic_t is what a handler may
// safely write.
volatile sig_atomic_t g_stop = 0;
int g_fd = -1;
termios g_saved{};
char g_reset[256] = {};
size_t g_reset_len = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void restore_now() {
    if (!g_active) return;
    // Cleared before the work, so a later call, such as at_exit() after a handler, does nothing.
    g_active = 0;
    if (g_reset_len) {
        ssize_t ignored = ::write(STDOUT_FILENO, g_reset, g_reset_len);
        (void)ignored;
    }
    ::tcsetattr(g_fd, TCSANOW, &g_saved);
}

// Raising the signal again under its default action lets the parent process see the real cause of
// death.
void on_fatal(int sig) {
    restore_now();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The first signal is only recorded, for the program to find through pending_stop_signal().
void on_stop(int sig) {
    if (g_stop) {
        // Asked twice: the run did not end in time; give the terminal back now.
        on_fatal(sig);
        return;
    }
    g_stop = sig;
}

void at_exit() { restore_now(); }

}  // namespace

void catch_stop_signals() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop;
    for (int s : kStopSignals) ::sigaction(s, &sa, nullptr);
}

void guard_terminal(int fd) {
    g_fd = fd;
    // When fd is no terminal there is nothing to restore, and no handlers are installed.
    if (::tcgetattr(fd, &g_saved) != 0) return;
    g_active = 1;
    static bool once = false;
    if (!once) {
        once = true;
        std::atexit(at_exit);
    }
    catch_stop_signals();
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_fatal;
    sa.sa_flags = SA_RESETHAND;
    for (int s : kFatalSignals) ::sigaction(s, &sa, nullptr);
}

void set_terminal_reset_sequence(const std::string& seq) {
    g_reset_len = std::min(seq.size(), sizeof g_reset);
    std::memcpy(g_reset, seq.data(), g_reset_len);
}

// Only disarms the guard and writes nothing, so later exits leave the terminal alone.
void release_terminal() { g_active = 0; }

int pending_stop_signal() { return g_stop; }

void reraise_signal(int sig) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    // Reached if the raised signal did not end the process, for instance while blocked; 128 plus
    // the number is the shell's convention.
    std::_Exit(128 + sig);
}

}  // namespace kmqt::frontend
