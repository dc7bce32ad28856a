// 8042 and keyboard: replies to the keyboard and controller commands that AT software uses,
// the command byte's interrupt and disable bits, the output port's A20 and reset lines.
#include "platform/pc/keyboard_controller.h"

#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

// Moves bytes from a simulated keyboard to the guest through a queue and a one-byte output buffer.
// Keys and keyboard replies wait in the queue until present_next can latch one, while controller
// replies go straight to the latch. Latching raises IRQ1 if the command byte allows it, and
// reading port 60h frees the buffer and times the next byte. Port writes are split between
// keyboard and controller by the port and by any command still waiting for data. A20 and processor
// reset are driven from both the output port and port 92h.
constexpr uint8_t kIrqEnable = 0x01, kSystemFlag = 0x04, kKeyboardOff = 0x10;  // command byte
constexpr uint8_t kStatusFull = 0x01, kStatusCommand = 0x08, kStatusUnlocked = 0x10;
constexpr uint8_t kOutReset = 0x01, kOutA20 = 0x02;  // output port
constexpr uint8_t kAck = 0xFA, kResend = 0xFE, kSelfTestOk = 0xAA, kEcho = 0xEE;

}  // namespace

KeyboardController::KeyboardController(Machine& m, bool color_switch)
    : m_(m), input_port_(static_cast<uint8_t>(0xBF | (color_switch ? 0x40 : 0))) {
    update_a20();
}

// Only the make code is sent, with no release: 1E61h queues 1Eh and carries 1E61h beside it. While
// scanning is off the key is dropped, not held.
void KeyboardController::type(uint16_t bios_key) {
    if (!scanning_) return;
    send({static_cast<uint8_t>((bios_key >> 8) & 0x7F), bios_key});
}

void KeyboardController::press(SpecialKey key) {
    if (!scanning_) return;
    // Each chord lists its make codes, then the releases, which are the same codes with bit 7 set
    // (46h, C6h). These bytes carry no BIOS code.
    static constexpr uint8_t kCtrlBreak[] = {0x1D, 0x46, 0xC6, 0x9D};
    static constexpr uint8_t kAltAlone[] = {0x38, 0xB8};
    static constexpr uint8_t kCtrlAltDel[] = {0x1D, 0x38, 0x53, 0xD3, 0xB8, 0x9D};
    auto send_all = [this](const auto& bytes) {
        for (uint8_t b : bytes) send({b, std::nullopt});
    };
    switch (key) {
        case SpecialKey::CtrlBreak: send_all(kCtrlBreak); break;
        case SpecialKey::AltAlone: send_all(kAltAlone); break;
        case SpecialKey::CtrlAltDel: send_all(kCtrlAltDel); break;
    }
}

void KeyboardController::send(Byte b) {
    queue_.push_back(b);
    present_next();
}

void KeyboardController::reply_first(std::initializer_list<uint8_t> bytes) {
    auto pos = queue_.begin();
    // Stepping past each inserted byte keeps a multi-byte reply in order, so FAh comes before AAh
    // and both before waiting keys.
    for (uint8_t b : bytes) pos = queue_.insert(pos, Byte{b, std::nullopt}) + 1;
    present_next();
}

void KeyboardController::present_next() {
    // A byte held back here stays queued; the gap timer, command AEh or a new command byte calls
    // this again once its condition has cleared.
    if (obf_ || gap_pending_ || queue_.empty() || (command_ & kKeyboardOff)) return;
    Byte b = queue_.front();
    queue_.pop_front();
    last_sent_ = b.value;
    latch(b, true);
}

void KeyboardController::latch(Byte b, bool from_keyboard) {
    out_ = b.value;
    out_key_ = b.key;
    obf_ = true;
    out_from_keyboard_ = from_keyboard;
    // With the interrupt bit clear the byte is still latched, and software can find it by polling
    // port 64h.
    if (command_ & kIrqEnable) {
        m_.pic.raise(1);
        // Refreshed here because keys can arrive from host code, not just through a port write
        // that updates the flag afterwards.
        m_.irq_pending = m_.pic.pending();
    }
}

// Skips the queue, the gap and the keyboard-off bit, so the controller answers even while the
// keyboard is disabled.
void KeyboardController::controller_reply(uint8_t v) {
    // A keyboard byte not read yet goes back to the keyboard, to come again after the reply.
    if (obf_ && out_from_keyboard_) queue_.push_front({out_, out_key_});
    latch({v, std::nullopt}, false);
}

uint8_t KeyboardController::in8(uint16_t port) {
    switch (port) {
        case 0x60: {
            // The value outlives the read: only the full flag is cleared, and reading again
            // returns the same byte until another is latched.
            uint8_t v = out_;
            if (obf_) {
                obf_ = false;
                // One timer at a time: bytes sent during the gap just join the queue. If nothing
                // is queued no gap starts, and the next byte sent is presented at once.
                if (!queue_.empty() && !gap_pending_) {
                    gap_pending_ = true;
                    m_.at(m_.now() + kByteGapNs, [this] {
                        gap_pending_ = false;
                        present_next();
                    });
                }
            }
            return v;
        }
        case 0x64:
            // The system flag is bit 2 in both the command byte and the status, so it is copied
            // without shifting. At power-on this gives 04h + 10h = 14h.
            return static_cast<uint8_t>((obf_ ? kStatusFull : 0) | (command_ & kSystemFlag) |
                                        (last_write_command_ ? kStatusCommand : 0) | kStatusUnlocked);
        case 0x92: return port92_;
        default: return 0xFF;
    }
}

void KeyboardController::out8(uint16_t port, uint8_t value) {
    switch (port) {
        case 0x60:
            last_write_command_ = false;
            if (pending_command_)
                controller_data(value);
            else
                keyboard_command(value);
            break;
        case 0x64:
            last_write_command_ = true;
            controller_command(value);
            break;
        case 0x92: {
            // Only a 0 to 1 change of bit 0 resets; writing 01h twice resets once.
            bool reset = (value & 0x01) && !(port92_ & 0x01);
            port92_ = value & 0x03;
            update_a20();
            if (reset) processor_reset();
            break;
        }
        default: break;
    }
}

void KeyboardController::keyboard_command(uint8_t v) {
    if (pending_keyboard_) {  // the parameter of LEDs (EDh) or typematic rate (F3h)
        pending_keyboard_ = 0;
        reply_first({kAck});
        return;
    }
    switch (v) {
        case 0xED:
        case 0xF3:
            pending_keyboard_ = v;
            reply_first({kAck});
            break;
        case 0xEE: reply_first({kEcho}); break;
        case 0xF2: reply_first({kAck}); break;  // an AT keyboard has no ID bytes
        case 0xF4:
        case 0xF5:
        case 0xF6:
            // Enable, disable, defaults: each also clears the keyboard's own buffer.
            queue_.clear();
            // F4h and F6h turn scanning on, F5h turns it off. A byte already in the output buffer
            // is not affected by the clearing.
            scanning_ = v != 0xF5;
            reply_first({kAck});
            break;
        // Repeats the last byte taken from the keyboard queue; controller replies are not
        // remembered here.
        case 0xFE: reply_first({last_sent_}); break;
        case 0xFF:
            queue_.clear();
            scanning_ = true;
            reply_first({kAck, kSelfTestOk});
            break;
        default: reply_first({kResend}); break;
    }
}

void KeyboardController::controller_command(uint8_t v) {
    if (v >= 0xF0) {  // pulse output lines: a clear bit 0 pulses reset
        // FEh resets the processor, FFh does nothing.
        if (!(v & 0x01)) processor_reset();
        return;
    }
    switch (v) {
        case 0x20: controller_reply(command_); break;
        case 0x60:
        case 0xD1:
        // The command is carried out by controller_data when the next byte is written to port 60h.
        case 0xD2: pending_command_ = v; break;
        case 0xAA: controller_reply(0x55); break;  // self test passed
        case 0xAB: controller_reply(0x00); break;  // keyboard interface fine
        case 0xAD: command_ |= kKeyboardOff; break;
        case 0xAE:
            command_ &= static_cast<uint8_t>(~kKeyboardOff);
            present_next();
            break;
        case 0xC0: controller_reply(input_port_); break;
        case 0xD0: controller_reply(output_port_); break;
        case 0xDD: set_output_port(output_port_ & ~kOutA20); break;
        case 0xDF: set_output_port(output_port_ | kOutA20); break;
        case 0xE0: controller_reply(0x00); break;  // test inputs
        default: break;
    }
}

void KeyboardController::controller_data(uint8_t v) {
    uint8_t cmd = pending_command_;
    pending_command_ = 0;
    switch (cmd) {
        case 0x60:
            command_ = v;
            // The new command byte may have cleared the keyboard-off bit, so a held byte can go
            // out now.
            present_next();
            break;
        case 0xD1: set_output_port(v); break;
        case 0xD2: controller_reply(v); break;  // as if the keyboard had sent it
        default: break;
    }
}

void KeyboardController::set_output_port(uint8_t v) {
    bool reset = !(v & kOutReset);
    // Bit 0 is stored high again because the reset is a pulse: writing DCh resets and leaves DDh
    // to be read back by D0h.
    output_port_ = static_cast<uint8_t>(v | kOutReset);
    update_a20();
    if (reset) processor_reset();
}

// Either source opens A20, so closing it takes both bits clear.
void KeyboardController::update_a20() { m_.set_a20((output_port_ & kOutA20) || (port92_ & 0x02)); }

// The machine schedules the restart for its event loop, so the OUT that caused it finishes first.
// The controller's own state is left as it is.
void KeyboardController::processor_reset() { m_.reset_processor(); }

}  // namespace kmqt::pc
