// Framing and hexadecimal for the GDB remote protocol.
#include "platform/debug/gdb_packets.h"

#include <charconv>

namespace kmqt::debug::gdb {

namespace {

// Both cases of letter are taken. The -1 for any other character is what the callers test with a
// check below 0, so it has to be seen before the value is shifted into a byte.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

// The sum wraps at 8 bits. Going through uint8_t keeps a byte of 80h or more from being added as a
// negative char.
uint8_t checksum(std::string_view data) {
    uint8_t sum = 0;
    for (char c : data) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    return sum;
}

// "OK" sums to 4Fh + 4Bh = 9Ah and leaves as "$OK#9a". The checksum is taken over the escaped
// body, the same bytes the receiver adds up before it unescapes them.
std::string frame(std::string_view data) {
    std::string body;
    body.reserve(data.size() + 8);
    for (char c : data) {
        // An escaped # becomes } and 03h. A bare # would end the packet early, and a bare * would
        // be read as a run length.
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            body.push_back('}');
            body.push_back(static_cast<char>(c ^ 0x20));
        } else {
            body.push_back(c);
        }
    }
    const uint8_t sum = checksum(body);
    return "$" + body + "#" + kHex[sum >> 4] + kHex[sum & 15];
}

void Reader::add(Input in) {
    // Only inputs not yet taken count towards the limit, since those before taken_ stay in the
    // vector until it is emptied.
    if (ready_.size() - taken_ >= kMaxQueued && in.kind != Input::Interrupt) return;
    ready_.push_back(std::move(in));
}

// The state outlives the call, so a packet may be split anywhere between two reads. A 03h inside a
// body is data, not an interrupt: only Idle looks for it.
void Reader::feed(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        switch (state_) {
            case Idle:
                if (c == '$') {
                    state_ = Body;
                    body_.clear();
                    too_long_ = false;
                    sum_ = 0;
                } else if (c == '+') {
                    add({Input::Ack, {}});
                } else if (c == '-') {
                    add({Input::Nack, {}});
                } else if (c == '\x03') {
                    add({Input::Interrupt, {}});
                }
                break;  // anything else between packets is noise
            case Body:
                if (c == '#') {
                    state_ = Check1;
                } else if (c == '$') {  // a new packet begins: the broken one is dropped
                    body_.clear();
                    too_long_ = false;
                    sum_ = 0;
                } else {
                    // The sum goes on past the size limit, so an overlong packet still has its
                    // checksum verified and is told apart from a damaged one.
                    sum_ = static_cast<uint8_t>(sum_ + static_cast<uint8_t>(c));
                    if (body_.size() < kMaxPacket)
                        body_.push_back(c);
                    else
                        too_long_ = true;
                }
                break;
            case Check1:
                digit_ = hex_digit(c);
                state_ = Check2;
                if (digit_ < 0) {
                    add({Input::BadChecksum, {}});
                    state_ = Idle;
                }
                break;
            case Check2: {
                const int low = hex_digit(c);
                state_ = Idle;
                if (low < 0 || ((digit_ << 4) | low) != sum_)
                    add({Input::BadChecksum, {}});
                else if (too_long_)
                    add({Input::TooLong, {}});
                else
                    add({Input::Packet, std::move(body_)});
                // The body may just have been moved from, which leaves its contents unspecified.
                body_.clear();
                break;
            }
        }
    }
}

// Inputs are handed out by index, and the vector is cleared only once all are taken, so nothing is
// shifted for each one.
std::optional<Input> Reader::next() {
    if (taken_ == ready_.size()) {
        ready_.clear();
        taken_ = 0;
        return std::nullopt;
    }
    return std::move(ready_[taken_++]);
}

// Several interrupts collapse into one true. The rebuilt queue starts at index 0, so taken_ must
// go back with it.
bool Reader::take_interrupts() {
    bool any = false;
    std::vector<Input> rest;
    for (size_t i = taken_; i < ready_.size(); ++i) {
        if (ready_[i].kind == Input::Interrupt)
            any = true;
        else
            rest.push_back(std::move(ready_[i]));
    }
    ready_ = std::move(rest);
    taken_ = 0;
    return any;
}

std::optional<uint64_t> parse_hex(std::string_view s) {
    // Sixteen digits fill 64 bits exactly, so the conversion cannot overflow.
    if (s.empty() || s.size() > 16) return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    // Parsing must reach the end of the text: "12g" stops at the g and is refused, as is a "0x"
    // prefix.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// An odd length leaves `out` as it was, but a bad digit further on leaves the bytes decoded so far
// in it, so use it only after true.
bool hex_to_bytes(std::string_view hex, std::vector<uint8_t>& out) {
    if (hex.size() % 2) return false;
    out.clear();
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

std::string bytes_to_hex(const uint8_t* bytes, size_t n) {
    std::string s(2 * n, '0');
    for (size_t i = 0; i < n; ++i) {
        s[2 * i] = kHex[bytes[i] >> 4];
        s[2 * i + 1] = kHex[bytes[i] & 15];
    }
    return s;
}

std::string hex_of(uint64_t v) {
    char b[20];
    auto [end, ec] = std::to_chars(b, b + sizeof b, v, 16);
    return std::string(b, end);
}

bool unescape_binary(std::string_view data, std::vector<uint8_t>& out) {
    out.clear();
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '}') {
            // An escape with nothing after it is an error.
            if (++i == data.size()) return false;
            out.push_back(static_cast<uint8_t>(data[i] ^ 0x20));
        } else {
            out.push_back(static_cast<uint8_t>(data[i]));
        }
    }
    return true;
}

}  // namespace kmqt::debug::gdb
