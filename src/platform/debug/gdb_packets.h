// The GDB remote protocol's framing: $data#checksum packets, acknowledgements, the interrupt
// byte, binary escapes and the hexadecimal forms of numbers and bytes. Pure functions and a
// byte-by-byte reader with a size limit; no sockets, no machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kmqt::debug::gdb {

// The largest packet body the stub takes (and says so in qSupported as PacketSize).
constexpr size_t kMaxPacket = 0x4000;

// "$data#cs" with `data` escaped where the protocol needs it (#, $, } and *).
std::string frame(std::string_view data);
uint8_t checksum(std::string_view data);

// What the reader found in the bytes it was given.
struct Input {
    enum Kind { Packet, Ack, Nack, Interrupt, BadChecksum, TooLong } kind;
    std::string data;  // Packet: the body, binary escapes still in it
};

// Splits the byte stream from the debugger into packets, acks and the interrupt byte (03h);
// bytes outside a packet are ignored. A packet longer than kMaxPacket is read to its end and
// reported TooLong without keeping it; beyond kMaxQueued inputs not yet taken, packets and acks
// are dropped (a debugger floods none: it waits for each reply), the interrupt byte never.
class Reader {
public:
    static constexpr size_t kMaxQueued = 256;
    void feed(const char* bytes, size_t n);
    std::optional<Input> next();
    // Takes the interrupt bytes read so far out of the way, leaving the rest in order: true
    // when there was one.
    bool take_interrupts();
    void reset() { *this = Reader(); }

private:
    void add(Input in);
    enum State { Idle, Body, Check1, Check2 } state_ = Idle;
    std::string body_;
    bool too_long_ = false;
    uint8_t sum_ = 0;
    int digit_ = 0;
    std::vector<Input> ready_;
    size_t taken_ = 0;
};

// Hexadecimal numbers and bytes; nullopt or false for anything else.
std::optional<uint64_t> parse_hex(std::string_view s);
bool hex_to_bytes(std::string_view hex, std::vector<uint8_t>& out);
std::string bytes_to_hex(const uint8_t* bytes, size_t n);
std::string hex_of(uint64_t v);  // lower case, no leading zeros: "1a"
// The binary form of X packets: } escapes the next byte (XOR 20h).
bool unescape_binary(std::string_view data, std::vector<uint8_t>& out);

}  // namespace kmqt::debug::gdb
