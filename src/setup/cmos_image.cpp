// cmos_read/cmos_write (index to port 70h, a short recovery delay, data at port 71h), loading
// the image, its checksum and storing it back. No retry, no read-back, no interrupt masking.
#include "setup/cmos_image.h"

#include "platform/dos/crt.h"
#include "setup/setup_data.h"

namespace kmqt {

namespace {

constexpr uint16_t kIndexPort = 0x70, kDataPort = 0x71;

void select(uint8_t index) {
    // Indices stay below 80h, so the NMI mask bit of the index port stays clear.
    crt::outportb(kIndexPort, index & 0x7F);
    crt::spin_ns(kIoRecoveryNs);
}

}  // namespace

uint8_t image_get(uint8_t reg) { return sd::get8(sd::cmos_image, reg & 0x3F); }
void image_put(uint8_t reg, uint8_t value) { sd::put8(sd::cmos_image, reg & 0x3F, value); }
uint16_t image_get16(uint8_t low_reg) {
    return static_cast<uint16_t>(image_get(low_reg) | image_get(static_cast<uint8_t>(low_reg + 1)) << 8);
}
void image_put16(uint8_t low_reg, uint16_t value) {
    image_put(low_reg, static_cast<uint8_t>(value));
    image_put(static_cast<uint8_t>(low_reg + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t cmos_read(uint8_t index) {
    select(index);
    return crt::inportb(kDataPort);
}

void cmos_write(uint8_t index, uint8_t value) {
    select(index);
    crt::outportb(kDataPort, value);
}

void cmos_load() {
    for (unsigned r = kRegFirstLoaded; r <= kRegLast; ++r)
        image_put(static_cast<uint8_t>(r), cmos_read(static_cast<uint8_t>(r)));
}

void cmos_checksum() {
    // At most 30 x 255 = 7650: the 16-bit sum never overflows.
    uint16_t sum = 0;
    for (unsigned r = kRegFirstSummed; r <= kRegLastSummed; ++r)
        sum = static_cast<uint16_t>(sum + image_get(static_cast<uint8_t>(r)));
    image_put(kRegSumHigh, static_cast<uint8_t>(sum >> 8));
    image_put(kRegSumLow, static_cast<uint8_t>(sum));
}

void cmos_store() {
    image_put(kRegStatus, 0);
    for (unsigned r = kRegFirstLoaded; r <= kRegLast; ++r)
        cmos_write(static_cast<uint8_t>(r), image_get(static_cast<uint8_t>(r)));
}

}  // namespace kmqt
