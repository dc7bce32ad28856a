// The setup editor's random checks: reference models of the line parser, the number rules, the
// size and type fields and the checksum, and random-key sessions judged by their traces.
#include "setup_fuzz.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>

#include "platform/frontend/bios_keys.h"
#include "platform/pc/stop.h"
#include "setup/cmos_image.h"
#include "setup/cmos_setup.h"
#include "setup/setup_console.h"
#include "setup/setup_data.h"
#include "setup/setup_pages.h"
#include "setup/time_date.h"
#include "setup_machine.h"

namespace kmqt::testing {

namespace {

using Rng = std::mt19937;

// Both ends are included, and lo must not be above hi. The standard fixes the output of mt19937
// but not that of the distributions, so a seed repeats its cases with the same standard library
// and not necessarily with another.
int pick(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
// Draws from the generator whatever p is, so adding or moving a call changes the cases that follow
// for the same seed.
bool chance(Rng& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

std::string hex(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02Xh", v);
    return b;
}

// --- the line parser --------------------------------------------------------------------------

bool all_digits(const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; }

// Empty parts are kept, so there is one part more than there are separators: "1--2" gives three,
// and an empty string gives one empty part. The models below rely on this to notice missing
// fields.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == sep)
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

// Holds for 0 to 99: 59 becomes 5 << 4 | 9, which is 59h. From 160 on the tens no longer fit in
// the byte.
uint8_t bcd(int v) { return static_cast<uint8_t>(v / 10 << 4 | v % 10); }

// What a page makes of a typed line: nothing typed, refused, or taken with its value.
enum class Verdict { Empty, Refused, Taken };
// The date has a meaning when the verdict is Taken; otherwise it stays zero.
struct ModelDate {
    Verdict verdict;
    BcdDate date{};
};
struct ModelTime {
    Verdict verdict;
    BcdTime time{};
};

// Wants month, day and a four-digit year. The limit of 80 applies to the last two digits in either
// century, so the years taken are 1980-1999 and 2080-2099. 2-29-1984 is taken, 2-29-1985 refused.
ModelDate model_date(const std::string& s) {
    // Has to come before the split, which would turn an empty line into one empty field and so
    // into a refusal.
    if (s.empty()) return {Verdict::Empty};
    const std::vector<std::string> p = split(s, '-');
    if (p.size() != 3) return {Verdict::Refused};
    for (const std::string& f : p)
        if (!all_digits(f)) return {Verdict::Refused};
    // An empty field passes all_digits, so it is caught here, before std::stoi would throw on it.
    // The length limits also keep each number within what bcd can hold.
    if (p[0].empty() || p[0].size() > 2 || p[1].empty() || p[1].size() > 2 || p[2].size() != 4)
        return {Verdict::Refused};
    // "1987" is cut into century 19 and year 87, as the clock keeps them in separate registers.
    const int month = std::stoi(p[0]), day = std::stoi(p[1]), century = std::stoi(p[2].substr(0, 2)),
              year = std::stoi(p[2].substr(2));
    const int full = century * 100 + year;
    const bool leap = full % 400 == 0 || (full % 4 == 0 && full % 100 != 0);
    static constexpr int kDays[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be known to be 1 to 12 before the next line uses it as an index.
    if (month < 1 || month > 12 || day < 1 || (century != 19 && century != 20) || year < 80) return {Verdict::Refused};
    if (day > kDays[month] + (month == 2 && leap)) return {Verdict::Refused};
    return {Verdict::Taken, BcdDate{bcd(month), bcd(day), bcd(year), bcd(century)}};
}

// Seconds may be left out, with or without their colon: "7:5" and "7:5:" both give 07:05:00. "7"
// alone is refused, and so is a field of more than two digits.
ModelTime model_time(const std::string& s) {
    if (s.empty()) return {Verdict::Empty};
    const std::vector<std::string> p = split(s, ':');
    if (p.size() < 2 || p.size() > 3) return {Verdict::Refused};
    for (const std::string& f : p)
        if (!all_digits(f) || f.size() > 2) return {Verdict::Refused};
    if (p[0].empty() || p[1].empty()) return {Verdict::Refused};
    const int h = std::stoi(p[0]), m = std::stoi(p[1]), sec = p.size() == 3 && !p[2].empty() ? std::stoi(p[2]) : 0;
    if (h > 23 || m > 59 || sec > 59) return {Verdict::Refused};
    return {Verdict::Taken, BcdTime{bcd(h), bcd(m), bcd(sec)}};
}

// Lines near the accepted ones: numbers of one to five digits between separators, now and then
// another character.
std::string random_line(Rng& rng, char sep) {
    // Holds both separators too, so a date may get a colon and a time a hyphen. The upper bound
    // sizeof kOther - 2 leaves out the terminating zero.
    static const char kOther[] = " /.:-+aO";
    std::string s;
    const int fields = pick(rng, 0, 4);
    for (int f = 0; f < fields; ++f) {
        if (f) s.push_back(chance(rng, 0.9) ? sep : kOther[pick(rng, 0, sizeof kOther - 2)]);
        // No digits at all leaves an empty field, and three to five make a field too long for
        // anything but a year.
        const int digits = pick(rng, 0, 5);
        for (int d = 0; d < digits; ++d) s.push_back(static_cast<char>('0' + pick(rng, 0, 9)));
        if (chance(rng, 0.03)) s.push_back(kOther[pick(rng, 0, sizeof kOther - 2)]);
    }
    // The console's line input keeps at most nineteen characters, so the parser is given no more
    // here.
    if (s.size() > 19) s.resize(19);
    return s;
}

}  // namespace

// Compares the parser and the range checks behind it with the models, line by line. An empty
// result means that they agreed in all the cases.
std::vector<std::string> fuzz_time_date(uint32_t seed, int cases) {
    Rng rng(seed);
    std::vector<std::string> findings;
    for (int i = 0; i < cases; ++i) {
        const bool date = chance(rng, 0.5);
        const std::string s = random_line(rng, date ? kDateSeparator : kTimeSeparator);
        ParseFields f;
        const uint8_t result =
            parse_time_date(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint8_t>(s.size()),
                            date ? kDateSeparator : kTimeSeparator, f);
        // A line that parsed still counts as refused until the range check below takes its fields,
        // so a syntax error and an impossible value end in the same verdict.
        Verdict got = result == kParseEmpty ? Verdict::Empty : Verdict::Refused;
        bool same = true;
        if (date) {
            const ModelDate want = model_date(s);
            BcdDate d;
            if (result == kParseValid && date_from_fields(f, d)) got = Verdict::Taken;
            // The fields are compared when both sides took the line; after a refusal there is no
            // value to compare.
            same = got == want.verdict &&
                   (got != Verdict::Taken || (d.month == want.date.month && d.day == want.date.day &&
                                              d.year == want.date.year && d.century == want.date.century));
        } else {
            const ModelTime want = model_time(s);
            BcdTime t;
            if (result == kParseValid && time_from_fields(f, t)) got = Verdict::Taken;
            same = got == want.verdict &&
                   (got != Verdict::Taken ||
                    (t.hours == want.time.hours && t.minutes == want.time.minutes && t.seconds == want.time.seconds));
        }
        // An empty verdict is printed as refused as well; the result number in the message tells
        // the two apart.
        if (!same)
            findings.push_back(std::string(date ? "date \"" : "time \"") + s + "\": result " + std::to_string(result) +
                               (got == Verdict::Taken ? ", taken" : ", refused") + ", not as the model says");
    }
    return findings;
}

// --- the console --------------------------------------------------------------------------

std::vector<std::string> fuzz_console(uint32_t seed, int cases) {
    Rng rng(seed);
    std::vector<std::string> findings;
    SetupMachine sm;
    clear_screen();
    // Writes each field over the previous one without clearing the row, so it has to print its own
    // leading blanks: 7 after 65535 must blank four places. The cut to width drops what lies to
    // the right of the field.
    auto field_at_origin = [&](auto put, int value, size_t width) {
        set_cursor({0, 0});
        put(value);
        return sm.row(0).substr(0, width);
    };
    for (int i = 0; i < cases; ++i) {
        // put_kb: five places right-aligned, a blank, KB.
        const uint16_t kb = static_cast<uint16_t>(chance(rng, 0.3) ? pick(rng, 0, 1000) : pick(rng, 0, 65535));
        char want[16];
        std::snprintf(want, sizeof want, "%5u KB", unsigned{kb});
        const std::string got = field_at_origin([](int v) { put_kb(static_cast<uint16_t>(v)); }, kb, 8);
        if (got != want) findings.push_back("put_kb " + std::to_string(kb) + ": \"" + got + "\"");

        // put_type: TYPE and three places.
        const uint8_t type = static_cast<uint8_t>(pick(rng, 0, 255));
        std::snprintf(want, sizeof want, "TYPE %3u", unsigned{type});
        const std::string shown = field_at_origin([](int v) { put_type(static_cast<uint8_t>(v)); }, type, 8);
        if (shown != want) findings.push_back("put_type " + std::to_string(type) + ": \"" + shown + "\"");

        // The checksum: 10h-2Dh summed into 2Eh (high) and 2Fh (low), nothing else touched.
        uint8_t image[64];
        unsigned sum = 0;
        for (int r = 0; r < 64; ++r) {
            // Extra FFh bytes push the sum up. The 30 summed registers can reach 7650, or 1DE2h,
            // so the high byte matters.
            image[r] = static_cast<uint8_t>(chance(rng, 0.1) ? 0xFF : pick(rng, 0, 255));
            // 2Eh and 2Fh get random bytes as well, so a checksum that was not stored would show
            // up as an old value.
            image_put(static_cast<uint8_t>(r), image[r]);
            if (r >= 0x10 && r <= 0x2D) sum += image[r];
        }
        cmos_checksum();
        // The expected image takes the new checksum first, and then one comparison covers both the
        // sum and the registers that must stay as they were.
        image[0x2E] = static_cast<uint8_t>(sum >> 8);
        image[0x2F] = static_cast<uint8_t>(sum);
        for (int r = 0; r < 64; ++r)
            if (image_get(static_cast<uint8_t>(r)) != image[r]) {
                findings.push_back("checksum: register " + hex(static_cast<unsigned>(r)) + " is " +
                                   hex(image_get(static_cast<uint8_t>(r))));
                // One difference is enough for a finding; a wrong run would otherwise report up to
                // 64 registers.
                break;
            }

        // read_number: one to five digits, at most 65535.
        std::string line;
        // Up to seven characters, so lines on both sides of the five-digit limit come up.
        const int n = pick(rng, 0, 7);
        for (int k = 0; k < n; ++k)
            line.push_back(chance(rng, 0.9) ? static_cast<char>('0' + pick(rng, 0, 9)) : " +-O."[pick(rng, 0, 4)]);
        // The tests before std::stoul keep it from throwing on an empty line or a line without
        // digits.
        const bool valid = !line.empty() && line.size() <= 5 && all_digits(line) && std::stoul(line) <= 65535;
        // Starting at the origin each time keeps the typed lines from walking down the screen and
        // scrolling it.
        set_cursor({0, 0});
        sm.type(line + "\r");
        const Number got_n = read_number();
        if (got_n.valid != valid || (valid && got_n.value != std::stoul(line)))
            findings.push_back("read_number \"" + line +
                               "\": " + (got_n.valid ? std::to_string(got_n.value) : "invalid"));
    }
    return findings;
}

// --- sessions -----------------------------------------------------------------------------

namespace {

// Thrown from the typist's hook, through the editor, to end a session that does not finish. As a
// std::exception it is caught in fuzz_session and reported there as a failure of the editor.
struct Hang : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A key, its name in the trace and the virtual time to let pass before it is typed.
struct TypedKey {
    frontend::Key key;
    std::string name;
    uint64_t after_ns = 0;
};

// The character must be one that the keyboard table knows: value() throws on an empty result.
TypedKey char_key(char c) {
    TypedKey k;
    k.key.code = frontend::key_for_char(c).value();
    // A typed "<" is doubled in the trace, so it cannot be read as the start of a name such as
    // <Enter>.
    k.name = c == '<'    ? "<<"
             : c == '\r' ? "<Enter>"
             : c == '\b' ? "<Backspace>"
             : c == 0x1B ? "<Esc>"
                         : std::string(1, c);
    return k;
}

// Keys that leave every question of the editor in a few rounds: an empty line, "1" and "Y",
// "640" (a base and an expansion size), each after Backspace or Esc has emptied the field.
const std::vector<TypedKey>& way_out() {
    static const std::vector<TypedKey> keys = [] {
        std::vector<TypedKey> v;
        // The literal is split before 640 because a hex escape takes as many hex digits as follow
        // it: joined, \x1b640 would be read as a single character.
        for (char c : std::string("\b\x1b\r\b1\r\bY\r\x1b"
                                  "640\r"))
            v.push_back(char_key(c));
        return v;
    }();
    return keys;
}

TypedKey random_key(Rng& rng, bool long_waits) {
    static const std::vector<frontend::NamedKey> named = [] {
        std::vector<frontend::NamedKey> v;
        // Ctrl-Alt-Del is left out because fuzz_session takes a reset for a save and would judge a
        // configuration that nobody saved.
        for (const frontend::NamedKey& k : frontend::named_keys())
            if (k.key.special != pc::SpecialKey::CtrlAltDel) v.push_back(k);
        return v;
    }();
    TypedKey k;
    // The bands are percentages: 30 digits, 6 separators, 10 Enter, 14 Y or N, 5 Backspace, 3 Esc,
    // 12 printable characters, 12 named keys and 8 Ctrl letters.
    const int r = pick(rng, 0, 99);
    if (r < 30)
        k = char_key(static_cast<char>('0' + pick(rng, 0, 9)));
    else if (r < 36)
        k = char_key(chance(rng, 0.5) ? '-' : ':');
    else if (r < 46)
        k = char_key('\r');
    else if (r < 60)  // N more often than Y, which the defaults give anyway: into the pages
        k = char_key("yYnNnN"[pick(rng, 0, 5)]);
    else if (r < 65)
        k = char_key('\b');
    else if (r < 68)
        k = char_key('\x1b');
    else if (r < 80)
        k = char_key(static_cast<char>(pick(rng, 0x20, 0x7E)));
    else if (r < 92) {
        const frontend::NamedKey& n = named[static_cast<size_t>(pick(rng, 0, static_cast<int>(named.size()) - 1))];
        k.key = n.key;
        k.name = std::string("<") + n.name + ">";
    } else {
        const char letter = static_cast<char>('A' + pick(rng, 0, 25));
        k.key.code = frontend::ctrl_letter(letter).value();
        k.name = std::string("<Ctrl-") + letter + ">";
    }
    // In thousandths: 80 wait up to two seconds, 15 wait 2 to 25 seconds, and 5 wait one minute to
    // two hours if long waits are allowed. The length is cast before it is multiplied, since 25
    // seconds in nanoseconds overflow a 32-bit int.
    const int w = pick(rng, 0, 999);
    if (w < 80)
        k.after_ns = static_cast<uint64_t>(pick(rng, 1, 2000)) * 1'000'000;
    else if (w < 95)
        k.after_ns = static_cast<uint64_t>(pick(rng, 2, 25)) * 1'000'000'000;
    else if (w < 100 && long_waits)
        k.after_ns = static_cast<uint64_t>(pick(rng, 60, 7200)) * 1'000'000'000;
    return k;
}

// The session's keys, made as the machine asks for them: the random ones, then the keys that
// lead out; the typist types each when the machine waits for one, and a chord's bytes before the
// next key, as a person's would be (keys typed at once would only queue behind them).
class FuzzKeys {
public:
    FuzzKeys(uint32_t seed, int random_keys, bool long_waits)
        : rng_(seed), random_(random_keys), long_waits_(long_waits) {
        typist.when_out = testing::Typist::WhenOut::Fail;
        // Makes one key per call and keeps it in next_, where typing() finds its name and delay
        // when the machine waits for it.
        typist.refill = [this](testing::Typist& t) {
            next_ = key_number(made_++);
            t.push({next_.key, next_.after_ns});
        };
        typist.on_wait = [this](pc::Machine& m) { typing(m); };
    }
    // The hooks hold this object's address, so a copy would have a typist that still feeds the
    // original.
    FuzzKeys(const FuzzKeys&) = delete;
    FuzzKeys& operator=(const FuzzKeys&) = delete;
    testing::Typist typist;
    std::string typed;

private:
    // The key made last is the one typed now.
    void typing(pc::Machine& m) {
        // The keys that lead out have no delay, so this adds to the trace during the random part
        // alone.
        if (next_.after_ns) {
            char b[32];
            std::snprintf(b, sizeof b, "[%.3fs]", static_cast<double>(next_.after_ns) / 1e9);
            typed += b;
        }
        // sent_ still holds the number of keys typed before this one, so the names stop after
        // random_ keys.
        if (sent_ < random_) typed += next_.name;
        if (++sent_ > random_ + kMostToLeave) {
            // The rows that are not blank go into the message, so the report shows which question
            // the editor is stuck at.
            std::string shown;
            const pc::Screen screen = bios::read_screen(m);
            for (int r = 0; r < pc::Screen::kRows; ++r) {
                const std::string line = testing::row_trimmed(screen, r);
                if (!line.empty()) shown += "\n    | " + line;
            }
            char diag[128];
            // The BIOS data area holds the shift flags at 40:17 and 40:18 and the keyboard
            // buffer's head and tail at 40:1A and 40:1C. Equal head and tail mean that no key is
            // queued.
            std::snprintf(diag, sizeof diag, " [shift %02X %02X head %04X tail %04X]", m.mem.peek8({0x40, 0x17}),
                          m.mem.peek8({0x40, 0x18}), m.mem.peek16({0x40, 0x1A}), m.mem.peek16({0x40, 0x1C}));
            throw Hang("the editor is still asking after " + std::to_string(kMostToLeave) +
                       " keys that lead out:" + diag + shown);
        }
    }
    // Numbers below random_ draw a new key, so they must be asked for once each and in order;
    // later ones go round the fourteen keys of way_out. With 50 random keys, numbers 50 and 64
    // both give its first key.
    TypedKey key_number(int n) {
        return n < random_ ? random_key(rng_, long_waits_)
                           : way_out()[static_cast<size_t>(n - random_) % way_out().size()];
    }
    // About 142 rounds of way_out, far more than the few that the questions should need.
    static constexpr int kMostToLeave = 2000;
    Rng rng_;
    int random_, made_ = 0, sent_ = 0;
    bool long_waits_;
    TypedKey next_;
};

// An empty cmos stands for a machine that has no stored contents; description goes into the
// session's report.
struct RandomMachine {
    pc::Profile profile;
    std::optional<pc::CmosBytes> cmos;
    std::string description;
};

RandomMachine random_machine(Rng& rng) {
    RandomMachine r;
    pc::Profile& p = r.profile;
    // 75 in 100 machines get FCh, 13 get FAh and the other 12 share the three remaining models.
    const int model = pick(rng, 0, 99);
    p.model = model < 75   ? 0xFC
              : model < 88 ? 0xFA
                           : std::vector<uint8_t>{0xFE, 0xFB, 0xF8}[static_cast<size_t>(pick(rng, 0, 2))];
    // 0 is colour, 1 monochrome and 2 both, so there is an adapter in each case and the primary
    // display is one that is present.
    const int adapters = pick(rng, 0, 2);
    p.color_adapter = adapters != 1;
    p.mono_adapter = adapters != 0;
    p.primary = adapters == 1 || (adapters == 2 && chance(rng, 0.5)) ? pc::Display::Mono : pc::Display::Color;
    p.option_rom = chance(rng, 0.15);
    p.base_kb = chance(rng, 0.5) ? 640 : 512;
    // Half of the machines have none; the others get a multiple of 128 up to 15360 KB, which
    // includes 0 again.
    p.expansion_kb = chance(rng, 0.5) ? 0 : static_cast<uint32_t>(pick(rng, 0, 120)) * 128;
    p.diskette_types = {static_cast<uint8_t>(pick(rng, 0, 4)), static_cast<uint8_t>(pick(rng, 0, 4))};
    p.fixed_types = {static_cast<uint8_t>(chance(rng, 0.4) ? 0 : pick(rng, 1, 255)),
                     static_cast<uint8_t>(chance(rng, 0.6) ? 0 : pick(rng, 1, 255))};
    // From 1985 to 2030, now and then a few seconds before a midnight.
    int64_t start = 473'385'600 + static_cast<int64_t>(pick(rng, 0, 45 * 365)) * 86'400;
    // A quarter of the clocks start 1 to 40 seconds before midnight, so the date can change while
    // the editor is waiting for keys.
    start += chance(rng, 0.25) ? 86'400 - pick(rng, 1, 40) : pick(rng, 0, 86'399);
    p.clock_start = start;
    // fuzz_session looks for this fault by its name and then leaves out the check that the clock
    // runs.
    if (chance(rng, 0.15)) p.faults.emplace_back("clock-stopped", "on");
    if (chance(rng, 0.1)) p.faults.emplace_back("fixed-disk-failure", "on");
    if (chance(rng, 0.05)) p.faults.emplace_back("cmos-battery-dead", "on");

    // Six in ten are set up properly, two damaged, one random and one lost.
    const int cmos = pick(rng, 0, 9);
    std::string kind = "set up";
    if (cmos < 6) {
        r.cmos = pc::cmos_defaults(p);
    } else if (cmos < 8) {
        r.cmos = pc::cmos_defaults(p);
        // Overwrites one to five registers and leaves the checksum alone, so damage inside 10h-2Dh
        // as a rule makes it wrong.
        for (int n = pick(rng, 1, 5); n > 0; --n)
            (*r.cmos)[static_cast<size_t>(pick(rng, 0x0E, 0x3F))] = static_cast<uint8_t>(pick(rng, 0, 255));
        kind = "damaged";
    } else if (cmos < 9) {
        r.cmos = pc::CmosBytes{};
        // Random bytes everywhere, then 80h in 0Dh: that bit is the clock chip's sign that its
        // contents were kept, so the noise is not simply taken for a lost battery.
        for (uint8_t& b : *r.cmos) b = static_cast<uint8_t>(pick(rng, 0, 255));
        (*r.cmos)[0x0D] = 0x80;
        kind = "random";
    } else {
        kind = "lost";
    }
    r.description = "model " + hex(p.model) + (p.color_adapter ? " colour" : "") + (p.mono_adapter ? " mono" : "") +
                    (p.primary == pc::Display::Mono ? " (mono primary)" : "") + (p.option_rom ? " rom" : "") +
                    " base " + std::to_string(p.base_kb) + " expansion " + std::to_string(p.expansion_kb) + " clock " +
                    std::to_string(p.clock_start) + ", CMOS " + kind;
    for (const auto& f : p.faults) r.description += ", " + f.first;
    return r;
}

// Calls a BIOS service with the other registers zero and returns AX. The carry flag is not looked
// at.
uint16_t bios_ax(pc::Machine& m, uint8_t intno, uint8_t ah) {
    cpu::Registers r{};
    r.ah() = ah;
    return m.int86(intno, r).r.ax;
}

// What the BIOS reports, which the pages may take over.
struct BiosSays {
    // Read through INT 12h and INT 15h function 88h; mono comes from bits 5-4 of the INT 11h
    // equipment word, where 11 means monochrome.
    uint16_t base_kb, extended_kb;
    bool mono;
};

// What a save may leave in the CMOS memory, given what was there before the editor ran.
void judge_save(Session& s, const pc::CmosBytes& before, const pc::CmosBytes& after, const BiosSays& bios,
                const pc::Profile& p) {
    auto find = [&](const std::string& what) { s.findings.push_back("after the save: " + what); };
    auto kept = [&](int r) {
        if (after[static_cast<size_t>(r)] != before[static_cast<size_t>(r)])
            find("register " + hex(static_cast<unsigned>(r)) + " changed from " + hex(before[static_cast<size_t>(r)]));
    };
    // The configuration can be saved on the AT model alone; elsewhere the editor should have
    // returned without a restart.
    if (p.model != kModelAt) find("a save on a machine of model " + hex(p.model));
    if (after[0x0E] != 0) find("status byte " + hex(after[0x0E]));
    unsigned sum = 0;
    // The sum is worked out again from the saved bytes, so it must match whatever the pages
    // changed.
    for (int r = 0x10; r <= 0x2D; ++r) sum += after[static_cast<size_t>(r)];
    if (after[0x2E] != (sum >> 8) || after[0x2F] != (sum & 0xFF))
        find("checksum " + hex(after[0x2E]) + hex(after[0x2F]) + " for a sum of " + std::to_string(sum));
    // These registers, and the two ranges after them, belong to none of the pages, so they must
    // come through even if they held damaged values.
    for (int r : {0x0F, 0x11, 0x13, 0x30, 0x31}) kept(r);
    for (int r = 0x1B; r <= 0x2D; ++r) kept(r);
    for (int r = 0x33; r <= 0x3F; ++r) kept(r);
    if (after[0x32] != 0x19 && after[0x32] != 0x20) find("century " + hex(after[0x32]));
    const uint8_t eq = after[0x14];
    if ((eq & 0x0E) != (before[0x14] & 0x0E)) find("equipment bits 3-1 changed");
    // The diskette types change only on their page, which leaves only once they are accepted.
    if (after[0x10] != before[0x10]) {
        // Mask C1h takes the drive count and the bit that says there are drives. Type byte 00h
        // wants 00h, 40h wants 01h, and 23h wants 41h; 04h also wants 41h, since a type for B
        // implies two drives.
        const uint8_t want = after[0x10] == 0 ? 0x00 : (after[0x10] & 0x0F) == 0 ? 0x01 : 0x41;
        if ((eq & 0xC1) != want) find("diskettes " + hex(after[0x10]) + " with equipment " + hex(eq));
        // A type chosen is 1-4; the other may stay as it was.
        const bool a_ok = (after[0x10] >> 4) == (before[0x10] >> 4) || (after[0x10] >> 4) <= 4;
        // A damaged nibble above 4 may remain if its drive was not asked about, so it is compared
        // with its old value first.
        const bool b_ok = (after[0x10] & 0x0F) == (before[0x10] & 0x0F) || (after[0x10] & 0x0F) <= 4;
        if (!a_ok || !b_ok) find("diskette types " + hex(after[0x10]));
    }
    // Looked at when one of the three registers changed, since untouched damage is not the
    // editor's doing.
    if (after[0x12] != before[0x12] || after[0x19] != before[0x19] || after[0x1A] != before[0x1A]) {
        const uint8_t c = after[0x12] >> 4, d = after[0x12] & 0x0F;
        // Without a drive C there can be no D, so the whole group has to be zero.
        if (c == 0 && (after[0x12] || after[0x19] || after[0x1A]))
            find("no drive C, but 12h " + hex(after[0x12]) + " 19h " + hex(after[0x19]) + " 1Ah " + hex(after[0x1A]));
        // 15 in a nibble refers to the extended register, which then has to hold a type of 15 or
        // more; smaller types go in the nibble itself.
        if ((c == 15 && after[0x19] < 15) || (d == 15 && after[0x1A] < 15)) find("a type in 19h/1Ah below 15");
    }
    // The low byte comes first: 80h in 15h and 02h in 16h make 0280h, which is 640.
    const uint16_t base = static_cast<uint16_t>(after[0x15] | after[0x16] << 8);
    const uint16_t old_base = static_cast<uint16_t>(before[0x15] | before[0x16] << 8);
    // A new size is one that the page takes from the keyboard, or the one the BIOS reported, which
    // the page may start from.
    if (base != old_base && base != 512 && base != 640 && base != bios.base_kb)
        find("base memory " + std::to_string(base));
    const uint16_t ext = static_cast<uint16_t>(after[0x17] | after[0x18] << 8);
    const uint16_t old_ext = static_cast<uint16_t>(before[0x17] | before[0x18] << 8);
    if (ext != old_ext && !(ext % 128 == 0 && ext <= 16256) && ext != bios.extended_kb)
        find("expansion memory " + std::to_string(ext));
    if ((eq & 0x30) != (before[0x14] & 0x30)) {
        const uint8_t code = (eq >> 4) & 3;
        // An adapter ROM calls for code 0, an active monochrome display for 3, a colour one for 1
        // or 2 by its width. EFh gives code 2, which is 80 columns.
        const bool fits = p.option_rom ? code == 0 : bios.mono ? code == 3 : code == 1 || code == 2;
        if (!fits) find("display code " + std::to_string(code));
    }
}

// Reads the chip directly and not through ports 70h and 71h, so the port counter is not disturbed.
// The registers below 0Eh stay zero here because the clock changes them by itself.
pc::CmosBytes cmos_now(pc::Machine& m) {
    pc::CmosBytes b{};
    for (uint8_t r = 0x0E; r < 0x40; ++r) b[r] = m.rtc.read(r);
    return b;
}

}  // namespace

// Builds a machine from the seed, boots it, runs the editor on random keys and judges how it
// ended: Esc or a plain return must leave the configuration alone, a save must pass judge_save.
// The same arguments repeat the same session.
Session fuzz_session(uint32_t seed, int random_keys, bool long_waits) {
    Rng rng(seed);
    const RandomMachine rm = random_machine(rng);
    Session s;
    s.machine = rm.description;

    pc::MemoryNvram nvram;
    nvram.bytes = rm.cmos;
    // The keys have a generator of their own, seeded by one draw made after the machine's.
    FuzzKeys keys(rng(), random_keys, long_waits);
    boot::Options options;
    options.front = &keys.typist;
    std::unique_ptr<pc::Machine> machine = boot::start_new(rm.profile, nvram, options).machine;
    pc::Machine& m = *machine;
    pc::IoDevice* chip = m.ports.at(0x70);
    // Takes the chip's place at the two ports, to count accesses to them.
    PortCounter ports(chip);
    m.ports.attach(0x70, 0x71, &ports);
    // Gives the ports back to the chip on any way out of the function. It is declared after the
    // counter, so it is destroyed first and the machine is not left pointing at a counter that is
    // gone.
    struct Detach {
        pc::Machine& m;
        pc::IoDevice* chip;
        ~Detach() { m.ports.attach(0x70, 0x71, chip); }
    } detach{m, chip};

    // Taken after the boot, so what the start-up changed is not blamed on the editor.
    const pc::CmosBytes before = cmos_now(m);
    const BiosSays bios{bios_ax(m, 0x12, 0), bios_ax(m, 0x15, 0x88), (bios_ax(m, 0x11, 0) & 0x30) == 0x30};
    // The editor's stack and the spare bytes below it, painted to see how deep it went.
    constexpr uint8_t kPaint = 0xA5;
    // A byte that no longer holds the paint was used. One on which the stack happened to store A5h
    // looks unused, so the measured depth may fall slightly short.
    for (uint16_t off = sd::reserved_2.offset; off < sd::kEnd; ++off) sd::put8(off, kPaint);
    const pc::FarPtr tick_vector = m.vector(0x1C);
    const uint16_t ss = m.cpu.r.ss, sp = m.cpu.r.sp;
    try {
        // Returns after Esc, or on a model without the configuration pages. A save restarts the
        // machine and so arrives below as a MachineStop of kind Reset.
        cmos_setup();
        s.ending = rm.profile.model == kModelAt ? "esc" : "return";
    } catch (const pc::MachineStop& stop) {
        if (stop.kind != pc::MachineStop::Kind::Reset) {
            s.findings.push_back(std::string("the machine stopped: ") + stop.what());
        } else {
            s.ending = "save";
            judge_save(s, before, cmos_now(m), bios, rm.profile);
            if (stop.warm) s.findings.push_back("after the save: a warm restart, the BIOS warm-boot flag set");
        }
    } catch (const std::exception& e) {
        // A Hang ends here too. The ending stays empty, which skips the checks of the clock and of
        // the return to the caller.
        s.findings.push_back(std::string("the editor failed: ") + e.what());
    }
    s.keys = keys.typed + " (then the keys that lead out)";
    uint16_t deepest = sd::kEnd;
    // (The display page's memory probe writes the stack's lowest word as its unrelated access.)
    for (uint16_t off = sd::reserved_2.offset; off < sd::kEnd; ++off)
        if (sd::get8(off) != kPaint && (off < sd::stack.offset || off >= sd::stack.offset + 2)) {
            // The stack grows downwards, so the first changed byte from below marks the deepest
            // point reached.
            deepest = off;
            break;
        }
    s.stack_used = sd::kEnd - deepest;
    // Below the stack's own area lie the spare bytes; a change there means that the stack ran past
    // its end.
    if (deepest < sd::stack.offset)
        s.findings.push_back("the editor's stack overflowed: " + std::to_string(s.stack_used) + " bytes");
    // The page set a date and time the clock can keep: a running clock still runs.
    const bool stopped = std::any_of(rm.profile.faults.begin(), rm.profile.faults.end(),
                                     [](const auto& f) { return f.first == "clock-stopped"; });
    if (!s.ending.empty() && !stopped && (rm.profile.model == kModelAt || rm.profile.model == kModelTimeOnly)) {
        cpu::Registers r{};
        r.ah() = 0x02;
        // INT 1Ah functions 02h and 04h return the time and the date in BCD and set carry when the
        // clock is not running.
        pc::Machine::CallResult t = m.int86(0x1A, r);
        r.ah() = 0x04;
        pc::Machine::CallResult d = m.int86(0x1A, r);
        // BCD bytes sort like the numbers they stand for, so they can be compared directly with
        // 23h, 12h and 31h.
        const bool valid = !(t.flags & cpu::kCF) && !(d.flags & cpu::kCF) && t.r.ch() <= 0x23 && d.r.dh() >= 1 &&
                           d.r.dh() <= 0x12 && d.r.dl() >= 1 && d.r.dl() <= 0x31;
        if (!valid) s.findings.push_back("the clock no longer runs, or holds no valid date");
    }
    // After a save or a failure control did not come back to the caller, and a save is meant to
    // write registers, so the checks below apply to a normal return.
    if (s.ending != "esc" && s.ending != "return") return s;

    // The vector must be the one found before the run: a tick handler left behind would go on
    // being called after the editor has returned.
    if (m.vector(0x1C) != tick_vector) s.findings.push_back("INT 1Ch left hooked");
    if (m.cpu.r.ss != ss || m.cpu.r.sp != sp) s.findings.push_back("the caller's stack not given back");
    if (rm.profile.model != kModelAt && ports.accesses)
        s.findings.push_back("ports 70h/71h used on model " + hex(rm.profile.model));
    // Nothing of the configuration written (the century goes with the clock the BIOS set).
    const pc::CmosBytes after = cmos_now(m);
    // Register 32h is left out because setting the date changes the century there without any
    // save.
    for (int r = 0x0E; r < 0x40; ++r)
        if (r != 0x32 && after[static_cast<size_t>(r)] != before[static_cast<size_t>(r)])
            s.findings.push_back("register " + hex(static_cast<unsigned>(r)) + " written: " +
                                 hex(before[static_cast<size_t>(r)]) + " to " + hex(after[static_cast<size_t>(r)]));
    return s;
}

}  // namespace kmqt::testing
