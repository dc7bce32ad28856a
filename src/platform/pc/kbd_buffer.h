// The BIOS keyboard buffer in the data area: a ring of key words between the offsets at 0080h
// and 0082h, read at the head (001Ah) and written at the tail (001Ch). One slot always stays
// free, so the standard buffer holds 15 keys. Works on guest memory only.
#pragma once
#include <cstdint>
#include <optional>

namespace kmqt::pc {

class Memory;

namespace kbd_buffer {

bool empty(const Memory& mem);
// The key at the head without taking it.
std::optional<uint16_t> peek(const Memory& mem);
std::optional<uint16_t> get(Memory& mem);
// False when the buffer is full.
bool put(Memory& mem, uint16_t key);
void flush(Memory& mem);
// Sets up the standard buffer (001Eh-003Dh), empty.
void reset(Memory& mem);

}  // namespace kbd_buffer
}  // namespace kmqt::pc
