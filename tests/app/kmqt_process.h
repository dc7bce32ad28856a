// kmqt as a process for the tests that run it from the outside: its arguments, its standard
// input held open when asked, its output collected, its end and exit status.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace kmqt::testing {

using Clock = std::chrono::steady_clock;

// One kmqt process: its arguments, standard input from a pipe the test holds (closed at once
// unless `hold_input`), standard output and error collected. `before` runs in the child just
// before kmqt replaces it, with the child's (and so kmqt's) process id.
struct Kmqt {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string output;  // standard output and standard error together
    int status = -1;

    Kmqt(const std::vector<std::string>& args, bool hold_input = false, const std::function<void(pid_t)>& before = {},
         const std::vector<std::string>& env = {}) {
        int pin[2], pout[2];
        if (::pipe(pin) != 0 || ::pipe(pout) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pin[0], 0);
            ::dup2(pout[1], 1);
            ::dup2(pout[1], 2);
            ::close(pin[0]);
            ::close(pin[1]);
            ::close(pout[0]);
            ::close(pout[1]);
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            if (before) before(::getpid());
            std::vector<char*> argv{const_cast<char*>(KMQT_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(KMQT_BINARY, argv.data());
            ::_exit(127);
        }
        ::close(pin[0]);
        ::close(pout[1]);
        in = pin[1];
        out = pout[0];
        if (!hold_input) close_input();
    }
    ~Kmqt() {
        if (pid > 0 && status < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        close_input();
        if (out >= 0) ::close(out);
    }
    void close_input() {
        if (in >= 0) ::close(in);
        in = -1;
    }
    // Reads what the process writes until `text` shows (true) or the time is up.
    bool wait_for(const std::string& text, int ms = 20000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (output.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || out < 0) return false;
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0) {
                ::close(out);
                out = -1;
                return output.find(text) != std::string::npos;
            }
            output.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    // The exit status once the process has ended (-1 when it has not within the time, or died
    // of a signal: then 128 + the signal).
    int finish(int ms = 60000) {
        wait_for("\x01never\x01", ms);
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (status < 0 && Clock::now() < end) {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            ::usleep(10000);
        }
        return status;
    }
};

}  // namespace kmqt::testing
