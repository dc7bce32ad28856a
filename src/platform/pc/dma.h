// The AT's two 8237A DMA controllers and their page registers: channels 0-3 on DMA 1 (ports
// 00h-0Fh, byte transfers), channels 4-7 on DMA 2 (ports C0h-DFh, word transfers; channel 4
// cascades DMA 1), the page registers at 81h-8Fh. A device on a channel asks for one transfer
// cycle at a time (`cycle`) and learns from it when terminal count ends the transfer. Knows
// nothing of the BIOS or of the devices on its channels.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "platform/pc/io.h"

namespace kmqt::pc {

class Machine;

class Dma : public IoDevice {
public:
    static constexpr unsigned kChannels = 8;
    // Machine time one transfer cycle holds the bus (a software-requested block transfer).
    static constexpr uint64_t kCycleNs = 1'000;

    // Mode register bits 3-2, named from memory's side: Write puts the device's data into
    // memory, Read gives memory's data to the device, Verify moves nothing but counts.
    enum class Transfer : uint8_t { Verify = 0, Write = 1, Read = 2, Illegal = 3 };
    // Mode register bits 7-6.
    enum class Kind : uint8_t { Demand = 0, Single = 1, Block = 2, Cascade = 3 };

    // Register bits that do not hold what is written (the dma-address-bits and dma-count-bits
    // faults): bits in `ones` read and act as 1, bits in `zeros` as 0.
    struct Stuck {
        uint16_t ones = 0, zeros = 0;
    };
    enum class Register { Address, Count };

    explicit Dma(Machine& m);

    // Master clear of both controllers, as at power-on.
    void reset();

    // One transfer cycle of `channel` for its device, which asserted DREQ. Nothing when the
    // channel does not acknowledge (masked, a cascade channel, or its controller disabled): the
    // device's data is not taken. Otherwise the cycle moves `data` (a byte on channels 0-3, a word
    // on 4-7) as the channel's mode says: into memory (Write), from memory into `data` (Read), or
    // nowhere (Verify); the result is true when it was the last cycle (terminal count).
    std::optional<bool> cycle(unsigned channel, uint16_t& data);
    // The transfer direction the channel is programmed for.
    Transfer transfer(unsigned channel) const;

    // The physical address and remaining count (cycles minus one) of a channel, as a transfer
    // would use them now.
    uint32_t address(unsigned channel) const;
    uint16_t count(unsigned channel) const;
    bool masked(unsigned channel) const;

    void set_stuck(unsigned channel, Register reg, Stuck bits);
    Stuck stuck(unsigned channel, Register reg) const {
        return reg == Register::Address ? chan(channel).stuck_address : chan(channel).stuck_count;
    }
    void clear_stuck();

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

private:
    struct Channel {
        uint16_t base_address = 0, base_count = 0;
        uint16_t address = 0, count = 0;
        uint8_t mode = 0;
        Stuck stuck_address, stuck_count;
        uint16_t stick_address(uint16_t v) const { return (v | stuck_address.ones) & ~stuck_address.zeros; }
        uint16_t stick_count(uint16_t v) const { return (v | stuck_count.ones) & ~stuck_count.zeros; }
    };
    struct Controller {
        std::array<Channel, 4> channels;
        uint8_t command = 0;
        uint8_t mask = 0x0F;
        uint8_t request = 0;   // software requests, bits 0-3
        uint8_t terminal = 0;  // status bits 0-3: reached terminal count since the last read
        uint8_t temporary = 0;
        bool high_byte = false;  // the byte pointer flip-flop
        void master_clear();
    };

    Controller& controller(unsigned channel) { return chips_[channel / 4]; }
    const Controller& controller(unsigned channel) const { return chips_[channel / 4]; }
    Channel& chan(unsigned channel) { return chips_[channel / 4].channels[channel % 4]; }
    const Channel& chan(unsigned channel) const { return chips_[channel / 4].channels[channel % 4]; }
    // Advances a channel past one cycle; true at terminal count.
    bool step(unsigned channel);
    void software_request(unsigned channel);
    uint8_t read_register(unsigned chip, unsigned reg);
    void write_register(unsigned chip, unsigned reg, uint8_t value);

    Machine& m_;
    std::array<Controller, 2> chips_;
    std::array<uint8_t, 16> pages_{};  // 80h-8Fh; 80h is not the page chip's on this board
};

}  // namespace kmqt::pc
