// The web page's front end: the PC's screen handed to the page at every tick (its pixels drawn
// here, in the pictures' glyphs), the line about what runs, keys typed on the page through the
// BIOS key table, faults set from the page, the bell, and waits that give the browser its event loop
// back (the page's script resumes the machine when the time is up or a key arrives). Depends
// on the front-end interface, the BIOS's screen and the page's calls; nothing of the program.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/faults.h"
#include "platform/frontend/bios_keys.h"
#include "platform/frontend/status_source.h"
#include "platform/pc/frontend.h"
#include "platform/pc/screen.h"

namespace kmqt::frontend {

class WebFrontEnd final : public pc::FrontEnd {
public:
    static constexpr size_t kQueueMax = 16;  // keys typed ahead of the machine, as a keyboard holds

    WebFrontEnd();
    ~WebFrontEnd() override;
    WebFrontEnd(const WebFrontEnd&) = delete;
    WebFrontEnd& operator=(const WebFrontEnd&) = delete;

    void poll(pc::Machine& m) override;
    bool idle(pc::Machine& m, uint64_t due_ns, pc::WaitKind why) override;
    void bell(pc::Machine& m) override;

    // A key from the page by its name in the BIOS key table ("Enter", "Ctrl-Alt-Del", "F1"),
    // or one typed character (UTF-8, shown in code page 437). False for a key the PC lacks.
    bool key(std::string_view name);
    // The page asks for the machine to be switched off and on again (a hung module, say).
    void request_power_cycle() { power_cycle_ = true; }
    bool take_power_cycle();
    // The screen as last shown, in the script's dump format.
    std::string screen_dump() const;
    // The screen as last shown, drawn (RGBA) in the blink's phase `characters_shown`.
    const std::vector<uint8_t>& pixels(bool characters_shown);
    // Where the line about what runs comes from (none: nothing runs).
    void set_status_source(StatusSource source);
    // A fault from the page's controls, now; the message of a bad one, or "". It is set again at
    // the next power-on (faults_set()), as the device would still be in that state.
    std::string set_fault(const std::string& name, const std::string& value);
    const config::FaultsSet& faults_set() const { return faults_set_; }
    // Forgets what was shown, so the next look draws everything (a new power-on).
    void clear();

private:
    void render(pc::Machine& m);
    bool deliver(pc::Machine& m);
    void check_power_cycle();
    // Lets the browser run its event loop if the machine has kept it for a while.
    void yield_if_due();
    // Tells the page when the machine starts or stops waiting for a key.
    void show_key_wait(bool waiting);
    void show_status();

    std::deque<frontend::Key> queue_;
    pc::Screen shown_{};
    bool drawn_ = false;
    bool power_cycle_ = false;
    double last_yield_ms_ = 0;
    bool key_wait_shown_ = false;
    int keys_taken_ = 0;
    std::vector<uint8_t> pixels_;
    StatusSource status_source_;
    std::string status_shown_;
    config::FaultsSet faults_set_;
    uint32_t tone_hz_ = 0, speaker_starts_ = 0;  // the speaker as the page last heard of it
};

// The front end the page's calls reach (one page, one machine).
WebFrontEnd* page_front_end();

}  // namespace kmqt::frontend
