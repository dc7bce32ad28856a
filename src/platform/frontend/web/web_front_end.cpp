// The web front end: only changed screens go to the page, keys wait in a small queue until the
// machine takes them, and every wait or long busy stretch returns to the browser. The calls
// the page makes are at the end.
#include "platform/frontend/web/web_front_end.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "platform/bios/display.h"
#include "platform/config/faults.h"
#include "platform/frontend/cp437.h"
#include "platform/frontend/json_text.h"
#include "platform/frontend/screen_dump.h"
#include "platform/frontend/screen_picture.h"
#include "platform/frontend/web/page.h"
#include "platform/frontend/web/page_keys.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"

namespace kmqt::frontend {

namespace {

WebFrontEnd* g_front = nullptr;

// Busy machine work gives the browser a turn this often, so the tab never freezes.
constexpr double kYieldEveryMs = 30;
// The longest single wait: the machine looks again after it even with nothing due.
constexpr uint64_t kMaxWaitMs = 1000;

bool same(const pc::Screen& a, const pc::Screen& b) {
    if (a.text != b.text || a.mode != b.mode || a.blink != b.blink || a.cursor_visible != b.cursor_visible ||
        a.cursor_row != b.cursor_row || a.cursor_col != b.cursor_col)
        return false;
    for (int r = 0; r < pc::Screen::kRows; ++r)
        for (int c = 0; c < pc::Screen::kCols; ++c) {
            const pc::Cell& x = a.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
            const pc::Cell& y = b.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
            if (x.ch != y.ch || x.attr != y.attr) return false;
        }
    return true;
}

}  // namespace

WebFrontEnd* page_front_end() { return g_front; }

WebFrontEnd::WebFrontEnd() { g_front = this; }

WebFrontEnd::~WebFrontEnd() {
    if (g_front == this) g_front = nullptr;
}

void WebFrontEnd::clear() {
    drawn_ = false;
    queue_.clear();
    show_key_wait(false);
}

void WebFrontEnd::render(pc::Machine& m) {
    const pc::Screen s = bios::read_screen(m);
    if (drawn_ && same(s, shown_)) return;
    shown_ = s;
    drawn_ = true;
    std::string text;
    text.reserve(pc::Screen::kRows * (pc::Screen::kCols * 3 + 1));
    for (const auto& row : s.cells) {
        for (const pc::Cell& c : row) frontend::append_utf8(text, s.text ? frontend::cp437_to_unicode(c.ch) : U' ');
        text.push_back('\n');
    }
    const bool cursor = s.text && s.cursor_visible && s.cursor_row >= 0 && s.cursor_row < pc::Screen::kRows &&
                        s.cursor_col >= 0 && s.cursor_col < pc::Screen::kCols;
    const int flags = (cursor ? kShowCursor : 0) | (s.blink ? kShowBlink : 0) | (s.text ? kShowText : 0) |
                      (s.mode == 7 ? kShowMono : 0) | (screen_blinks(s) ? kShowBlinks : 0);
    kmqt_page_show(text.c_str(), s.cursor_row, s.cursor_col, foreground_rgb(s, s.cursor_row, s.cursor_col), flags);
}

const std::vector<uint8_t>& WebFrontEnd::pixels(bool characters_shown) {
    pixels_ = draw_screen(shown_, {characters_shown, false});  // the page draws the cursor itself
    return pixels_;
}

void WebFrontEnd::set_status_source(StatusSource source) {
    status_source_ = std::move(source);
    show_status();
}

void WebFrontEnd::show_status() {
    std::string line;
    if (status_source_) {
        try {
            line = status_source_();
        } catch (const std::exception&) {}
    }
    if (line == status_shown_) return;
    status_shown_ = line;
    kmqt_page_status(line.c_str());
}

std::string WebFrontEnd::set_fault(const std::string& name, const std::string& value) {
    try {
        pc::Machine& m = pc::current();
        config::apply_fault(m, name, value);
        faults_set_.remember(m, name);
        return "";
    } catch (const config::ProfileError& e) {
        return e.what();
    } catch (const std::logic_error&) {
        return "the PC is off";
    }
}

bool WebFrontEnd::deliver(pc::Machine& m) {
    if (queue_.empty()) return false;
    const frontend::Key k = queue_.front();
    queue_.pop_front();
    if (k.special)
        pc::press_special(m, *k.special);
    else
        pc::type_key(m, k.code);
    ++keys_taken_;
    show_key_wait(false);
    return true;
}

void WebFrontEnd::show_key_wait(bool waiting) {
    if (waiting && key_wait_shown_) return;  // said already; a key taken is always news
    key_wait_shown_ = waiting;
    kmqt_page_key_wait(waiting ? 1 : 0, keys_taken_);
}

bool WebFrontEnd::take_power_cycle() {
    const bool was = power_cycle_;
    power_cycle_ = false;
    return was;
}

void WebFrontEnd::check_power_cycle() {
    if (power_cycle_) throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "switched off from the page");
}

void WebFrontEnd::yield_if_due() {
    const double now = kmqt_page_now_ms();
    if (now - last_yield_ms_ < kYieldEveryMs) return;
    kmqt_page_wait(0);
    last_yield_ms_ = kmqt_page_now_ms();
}

void WebFrontEnd::poll(pc::Machine& m) {
    render(m);
    // The speaker: a tone at timer 2's frequency while it sounds; one too short to be seen
    // between two looks is a beep.
    const uint32_t hz = m.sysboard.speaker_hz(), starts = m.sysboard.speaker_starts();
    if (hz != tone_hz_)
        kmqt_page_tone(static_cast<int>(tone_hz_ = hz));
    else if (!hz && starts != speaker_starts_)
        kmqt_page_bell();
    speaker_starts_ = starts;
    show_status();
    yield_if_due();
    check_power_cycle();
    deliver(m);
}

bool WebFrontEnd::idle(pc::Machine& m, uint64_t due_ns, pc::WaitKind why) {
    render(m);
    show_status();
    if (deliver(m)) return true;
    if (why == pc::WaitKind::Key && pc::keyboard_buffer_empty(m) && !pc::keys_on_the_way(m)) show_key_wait(true);
    const uint64_t now = m.now();
    if (due_ns <= now) {
        // Software polls the keyboard: the browser still gets its turns.
        yield_if_due();
        check_power_cycle();
        return deliver(m);
    }
    const uint64_t ms = std::min<uint64_t>((due_ns - now + 999'999) / 1'000'000, kMaxWaitMs);
    kmqt_page_wait(static_cast<int>(ms));
    last_yield_ms_ = kmqt_page_now_ms();
    check_power_cycle();
    render(m);
    return deliver(m);
}

void WebFrontEnd::bell(pc::Machine&) { kmqt_page_bell(); }

bool WebFrontEnd::key(std::string_view name) {
    const std::optional<frontend::Key> k = key_for_page(name);
    if (!k) return false;
    if (queue_.size() >= kQueueMax) {
        kmqt_page_bell();  // the keyboard's buffer is full, as on the PC
        return true;
    }
    queue_.push_back(*k);
    return true;
}

std::string WebFrontEnd::screen_dump() const { return frontend::format_screen(shown_); }

}  // namespace kmqt::frontend

// --- the calls the page makes --------------------------------------------------------------

extern "C" {

EMSCRIPTEN_KEEPALIVE int kmqt_web_key(const char* name) {
    kmqt::frontend::WebFrontEnd* f = kmqt::frontend::page_front_end();
    return f && name && f->key(name) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* kmqt_web_screen_dump() {
    static std::string dump;
    kmqt::frontend::WebFrontEnd* f = kmqt::frontend::page_front_end();
    dump = f ? f->screen_dump() : std::string();
    return dump.c_str();
}

// The page is going away (a reload, a closed tab): CMOS writes still waiting for their delayed
// save are kept now, as a battery keeps them whenever the power goes.
EMSCRIPTEN_KEEPALIVE void kmqt_web_save_cmos() {
    try {
        kmqt::pc::current().rtc.flush();
    } catch (const std::exception&) {
        // No machine is on (it stopped, or the page is between power-ons): nothing waits.
    }
}

// The screen as last shown, drawn: 640 x 400 RGBA pixels, blinking characters shown or not.
EMSCRIPTEN_KEEPALIVE const uint8_t* kmqt_web_draw(int characters_shown) {
    kmqt::frontend::WebFrontEnd* f = kmqt::frontend::page_front_end();
    return f ? f->pixels(characters_shown != 0).data() : nullptr;
}

// The catalogue of faults as JSON: [{"name", "values", "effect", "normal", "value"}], "value" as
// the running machine has it (null while the PC is off).
EMSCRIPTEN_KEEPALIVE const char* kmqt_web_faults() {
    using kmqt::frontend::json_string;
    static std::string out;
    kmqt::pc::Machine* m = nullptr;
    try {
        m = &kmqt::pc::current();
    } catch (const std::logic_error&) {}
    out = "[";
    for (const kmqt::config::FaultInfo& f : kmqt::config::fault_table()) {
        if (out.size() > 1) out += ",";
        out += "{\"name\":" + json_string(f.name) + ",\"values\":" + json_string(f.values) +
               ",\"effect\":" + json_string(f.effect) + ",\"normal\":" + json_string(f.normal) +
               ",\"value\":" + (m ? json_string(kmqt::config::fault_value(*m, f.name)) : "null") + "}";
    }
    out += "]";
    return out.c_str();
}

// Sets a fault now: "" when done, else why not.
EMSCRIPTEN_KEEPALIVE const char* kmqt_web_set_fault(const char* name, const char* value) {
    static std::string message;
    kmqt::frontend::WebFrontEnd* f = kmqt::frontend::page_front_end();
    message = !f || !name || !value ? "the page's machine is not there" : f->set_fault(name, value);
    return message.c_str();
}

EMSCRIPTEN_KEEPALIVE void kmqt_web_power_cycle() {
    if (kmqt::frontend::WebFrontEnd* f = kmqt::frontend::page_front_end()) f->request_power_cycle();
}

}  // extern "C"
