// The 8042 keyboard controller of the AT (ports 60h and 64h) with the keyboard behind it, and
// system control port A (92h): the A20 gate and processor reset. Keys arrive from the front end
// as BIOS codes; the controller presents their make codes with IRQ1 and keeps each BIOS code
// with its byte, so the BIOS keyboard interrupt learns the whole key.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/pc/io.h"
#include "platform/pc/keys.h"

namespace kmqt::pc {

class Machine;

class KeyboardController : public IoDevice {
public:
    // The keyboard sends one byte about every millisecond; the next byte follows this long
    // after the last one was read, so a handler that reads port 60h twice sees the same byte.
    static constexpr uint64_t kByteGapNs = 1'000'000;

    // `color_switch`: the AT's display switch, set for a colour primary display (input port
    // bit 6).
    KeyboardController(Machine& m, bool color_switch);

    // A key pressed at the keyboard: its make code (the BIOS code's high byte).
    void type(uint16_t bios_key);
    void press(SpecialKey key);
    // The BIOS code of the key whose make code is (or was last) in the output buffer.
    std::optional<uint16_t> bios_key() const { return out_key_; }
    bool output_full() const { return obf_; }
    // Bytes of keys not yet read by the BIOS: queued at the keyboard, or in the output buffer.
    bool keys_on_the_way() const { return !queue_.empty() || (obf_ && out_from_keyboard_); }
    uint8_t command_byte() const { return command_; }
    // For a debugger: the output buffer's byte, the output port and port 92h as they stand.
    uint8_t output_buffer() const { return out_; }
    uint8_t output_port() const { return output_port_; }
    uint8_t port92() const { return port92_; }

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

private:
    struct Byte {
        uint8_t value = 0;
        std::optional<uint16_t> key;
    };
    void send(Byte b);                                       // the keyboard queues a byte for the controller
    void reply_first(std::initializer_list<uint8_t> bytes);  // keyboard replies go before keys
    void present_next();
    void latch(Byte b, bool from_keyboard);
    void controller_reply(uint8_t v);
    void keyboard_command(uint8_t v);
    void controller_command(uint8_t v);
    void controller_data(uint8_t v);
    void set_output_port(uint8_t v);
    void update_a20();
    void processor_reset();

    Machine& m_;
    std::deque<Byte> queue_;  // bytes the keyboard has not delivered yet
    uint8_t out_ = 0;         // the output buffer (port 60h)
    std::optional<uint16_t> out_key_;
    bool obf_ = false;
    bool out_from_keyboard_ = false;
    bool gap_pending_ = false;    // the next byte waits for the gap after a read
    uint8_t command_ = 0x45;      // translate, system flag, keyboard interrupt on
    uint8_t output_port_ = 0xDD;  // A20 closed, reset line high
    uint8_t port92_ = 0;
    uint8_t input_port_;
    uint8_t pending_command_ = 0;   // controller command waiting for its data byte
    uint8_t pending_keyboard_ = 0;  // keyboard command waiting for its parameter
    bool last_write_command_ = false;
    bool scanning_ = true;
    uint8_t last_sent_ = 0xAA;
};

}  // namespace kmqt::pc
