// A recording of a session in the asciicast v2 format that `asciinema play` replays: the PC's
// screen and the line about what runs below it, as an xterm of 80 x 26 with 16 colours shows
// them, each change at its time. A front end in front of another (the terminal, the script
// runner): it passes everything on and looks at the screen at every tick. Depends on pc/ and the
// BIOS's view of the screen.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/frontend/status_source.h"
#include "platform/pc/frontend.h"
#include "platform/pc/screen.h"

namespace kmqt::frontend {

constexpr int kCastWidth = pc::Screen::kCols, kCastHeight = pc::Screen::kRows + 1;

// What a terminal must be sent to go from `before` (nothing: a fresh terminal) to `now`, with
// `status` on the row below the screen: cursor moves, colours (SGR) and UTF-8 text, the cursor
// placed and shown or hidden last. Empty when nothing changed.
std::string screen_changes(const pc::Screen* before, const std::string& before_status, const pc::Screen& now,
                           const std::string& status);

class CastRecording final : public pc::FrontEnd {
public:
    // Starts the file `path` (replaced) with the header; the timestamp of the start when
    // `timestamp` (a terminal run; a headless run's recording stays the same from run to run).
    // Throws std::runtime_error naming the file when it cannot be written.
    CastRecording(pc::FrontEnd& inner, const std::filesystem::path& path, bool timestamp);
    ~CastRecording() override;
    CastRecording(const CastRecording&) = delete;
    CastRecording& operator=(const CastRecording&) = delete;

    void set_status_source(StatusSource source) { status_source_ = std::move(source); }

    void poll(pc::Machine& m) override;
    bool idle(pc::Machine& m, uint64_t due_ns, pc::WaitKind why) override;
    void bell(pc::Machine& m) override;

    // Writes what is left and closes the file. Safe to call twice.
    void finish();
    // What went wrong writing it (empty when nothing did).
    const std::string& problem() const { return problem_; }

private:
    void look(pc::Machine& m);
    double seconds(pc::Machine& m);
    void event(double at, const std::string& data);

    pc::FrontEnd& inner_;
    std::filesystem::path path_;
    std::ofstream out_;
    StatusSource status_source_;
    std::optional<pc::Screen> shown_;
    std::string shown_status_;
    // The recording's time: the machine's, and after a reset (a new machine, its clock from 0)
    // the machine time before it added.
    uint64_t base_ns_ = 0;
    uint64_t machine_ns_ = 0;  // the machine's time at the last look
    static constexpr uint64_t kPollLookNs = 1'000'000;
    uint64_t looked_ns_ = 0;  // the last look while software polled the keyboard
    std::string problem_;
};

}  // namespace kmqt::frontend
