// sort_diagcom: passes over slots 0-19 until one makes no exchange; whole 82-byte records are
// exchanged through a temporary record of the sort's own.
#include "modules/sort_diagcom.h"

#include <array>
#include <cstdint>

#include "base/workarea.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

int8_t testnum(int slot) {
    return static_cast<int8_t>(wa::get8(static_cast<uint16_t>(wa::slot_offset(slot) + wa::rec::testnum)));
}

void exchange(int a, int b) {
    std::array<uint8_t, wa::rec::kSize> temp{};
    const crt::FarPtr ra = wa::at(wa::slot_offset(a)), rb = wa::at(wa::slot_offset(b));
    for (uint16_t i = 0; i < wa::rec::kSize; ++i) temp[i] = crt::peek8(ra + i);
    for (uint16_t i = 0; i < wa::rec::kSize; ++i) crt::poke8(ra + i, crt::peek8(rb + i));
    for (uint16_t i = 0; i < wa::rec::kSize; ++i) crt::poke8(rb + i, temp[i]);
}

}  // namespace

void sort_diagcom() {
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int i = 0; i < wa::kSlots - 1; ++i) {
            if (testnum(i + 1) < testnum(i) && testnum(i + 1) != 0) {
                exchange(i, i + 1);
                exchanged = true;
            }
        }
    }
}

}  // namespace kmqt
