// Giving the terminal back on every way out: a normal end, an exception, a termination signal
// (the run powers off cleanly), a second one or a crash (restored at once from the handler);
// and the termination signals alone for a run without a terminal.
// Depends on POSIX only.
#pragma once
#include <string>

namespace kmqt::frontend {

// Remembers the terminal's state before the front end changes it and installs the handlers.
void guard_terminal(int fd);
// The escape sequences that put the terminal's screen back (leave the alternate screen, show
// the cursor, plain attributes), used when the handler must restore without ncurses.
void set_terminal_reset_sequence(const std::string& seq);
// The front end is done and has restored the terminal itself: handlers stand down.
void release_terminal();

// Installs the handlers of SIGINT, SIGTERM and SIGHUP alone, for a run without a terminal
// that must still end cleanly when asked (kmqt module and the folder it removes).
void catch_stop_signals();

// SIGINT, SIGTERM or SIGHUP that asked the run to end (0: none). The front end checks it at
// every tick and wait, and the run ends as by a power-off.
int pending_stop_signal();
// After the run has ended: ends the process as the signal would have (for the exit status).
[[noreturn]] void reraise_signal(int sig);

}  // namespace kmqt::frontend
