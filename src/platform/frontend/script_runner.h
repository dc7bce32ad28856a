// The headless front end: plays a script against the machine. The machine calls poll() at every
// timer tick and idle() whenever it waits; the runner answers from the script at once, so
// virtual time only moves as the machine itself moves it. Depends on pc/ and the script parser.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/frontend/script.h"
#include "platform/pc/frontend.h"
#include "platform/pc/keys.h"
#include "platform/pc/screen.h"

namespace kmqt::frontend {

// The machine services the runner uses; tests replace them.
struct RunnerIo {
    std::function<void(pc::Machine&, uint16_t)> type_key;
    std::function<void(pc::Machine&, pc::SpecialKey)> press_special;
    std::function<bool(pc::Machine&)> buffer_empty;
    std::function<bool(pc::Machine&)> keys_on_the_way;  // unset: none ever are
    std::function<bool(pc::Machine&, uint16_t)> buffer_put;
    std::function<pc::Screen(pc::Machine&)> read_screen;
    // What read_screen() depends on, as bytes (unset: the screen is read at every look).
    std::function<void(pc::Machine&, std::vector<uint8_t>&)> screen_inputs;
    std::function<void(pc::Machine&, const std::string&, const std::string&)> apply_fault;
    static RunnerIo machine();  // the real ones
};

class ScriptRunner final : public pc::FrontEnd {
public:
    static constexpr uint64_t kWaitLimitNs = 300'000'000'000ull;  // wait, wait-at, and each key
    static constexpr uint64_t kSettleLimitNs = 1'000'000'000ull;  // a busy machine for screen/keys
    static constexpr uint64_t kLookIntervalNs = 1'000'000;        // waits checked at keyboard polls

    // Screen files are written relative to `out_dir`; notes (a full keyboard buffer) go to `notes`.
    ScriptRunner(Script script, RunnerIo io, std::filesystem::path out_dir, std::ostream& notes);

    void poll(pc::Machine& m) override;
    bool idle(pc::Machine& m, uint64_t due_ns, pc::WaitKind why) override;

    // A new machine took over after a reset (--reboot): its clock starts again at 0.
    void machine_restarted() { rebase_ = true; }
    // Index of the command being carried out (the number of commands done).
    size_t position() const { return pos_; }

    // What a run that ended early (a machine reset without --reboot) left of the script: the
    // commands not carried out (an `end` does not count), the line of the first, and whether a
    // wait or a screen was among them.
    struct Unrun {
        size_t commands = 0;
        int first_line = 0;
        bool checks = false;
    };
    Unrun unrun() const;

private:
    enum class Moment { Tick, Look, Pause, KeyWait };
    bool advance(pc::Machine& m, Moment at);
    bool screen_shows(pc::Machine& m, const Command& c);
    bool screen_text_shows(pc::Machine& m, const Command& c);
    [[noreturn]] void fail(const Command& c, const std::string& why);

    Script script_;
    RunnerIo io_;
    std::filesystem::path out_dir_;
    std::ostream& notes_;
    size_t pos_ = 0;        // the current command
    bool started_ = false;  // the current command has begun
    bool rebase_ = false;
    uint64_t since_ = 0;      // when it began, or when its last key was typed
    uint64_t last_look_ = 0;  // last wait check made at a keyboard poll
    size_t key_ = 0;          // keys of the current command typed so far
    bool busy_ = false;       // guards against re-entry from machine calls the runner makes
    // The last look of a wait: what it saw (the screen's inputs) and what it found. A look at
    // a screen that cannot have changed finds the same without drawing it.
    std::vector<uint8_t> looked_inputs_, inputs_;
    size_t looked_pos_ = SIZE_MAX;
    bool looked_found_ = false;
};

}  // namespace kmqt::frontend
