// The fixed disk controller's commands: restore, seek, read and write sectors (long forms with
// their ECC bytes), verify, format track, execute drive diagnostic and initialize drive
// parameters. A read interrupts when each sector's data waits in the buffer; a write takes the
// host's data first and interrupts when the sector is written; verify and format interrupt at
// their end. Any other code, and any command but the diagnostic on a controller that failed its
// self test, is aborted.
#include <algorithm>
#include <array>

#include "platform/pc/fixed_disk_controller.h"
#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

constexpr uint64_t kCommandNs = 50'000;  // the controller's firmware takes the command up
constexpr uint64_t kDiagnosticNs = 10'000'000;
constexpr unsigned kRetryRevolutions = 8;  // rereads of a data field before it counts as uncorrectable
constexpr size_t kEccBytes = 4;

// The ECC a long read gives and a long write is checked against: the data's CRC-32.
std::array<uint8_t, kEccBytes> ecc_of(const uint8_t* data) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < 512; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    return {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
            static_cast<uint8_t>(crc)};
}

}  // namespace

void FixedDiskController::command(uint8_t code) {
    if (busy_) return;
    intrq_ = false;
    update_irq();
    err_ = write_fault_ = drq_ = false;
    error_ = 0;
    code_ = code;
    retries_ = !(code & 1);
    long_ = false;
    const uint64_t now = m_.now();
    busy_ = true;
    auto abort = [&] {
        outcome_.error = kAborted;
        later(now + kCommandNs, &FixedDiskController::verify_done);
    };
    outcome_ = {0, count_, sector_, cyl_low_, cyl_high_, sdh_};
    if (diagnostic_ != kDiagnosticPassed && code != 0x90) return abort();
    if (code == 0x90) return later(now + kDiagnosticNs, &FixedDiskController::diagnostic_done);
    if (code == 0x91) {
        params_[(sdh_ >> 4) & 1] = {count_, static_cast<uint8_t>((sdh_ & 0x0F) + 1)};
        return later(now + kCommandNs, &FixedDiskController::verify_done);
    }
    const bool known = (code >> 4) == 0x1 || (code >> 4) == 0x7 || (code >= 0x20 && code <= 0x23) ||
                       (code >= 0x30 && code <= 0x33) || code == 0x40 || code == 0x41 || code == 0x50;
    if (!known || !selected()) return abort();
    switch (code >> 4) {
        case 0x1: seek_command(true); break;
        case 0x7: seek_command(false); break;
        case 0x2:
            long_ = code & 2;
            start_read();
            break;
        case 0x3:
            long_ = code & 2;
            start_write();
            break;
        case 0x4: start_verify(); break;
        case 0x5: start_format(); break;
        default: break;
    }
}

// --- seek and restore --------------------------------------------------------------------------

void FixedDiskController::seek_command(bool restore) {
    FixedDiskDrive& d = *selected();
    seek_complete_ = false;
    const uint64_t t = seek_to(d, restore ? 0 : cylinder(), m_.now() + kCommandNs, restore);
    later(t, &FixedDiskController::seek_done);
}

void FixedDiskController::seek_done() {
    seek_complete_ = true;
    finish(0);
}

// --- read and write ----------------------------------------------------------------------------

void FixedDiskController::start_read() {
    op_ = Op::Read;
    remaining_ = count_ ? count_ : 256;
    find_next(m_.now() + kCommandNs);
}

void FixedDiskController::start_write() {
    op_ = Op::Write;
    remaining_ = count_ ? count_ : 256;
    buffer_.assign(512 + (long_ ? kEccBytes : 0), 0);
    at_ = 0;
    busy_ = false;
    drq_ = true;  // the buffer waits for the first sector's data, without an interrupt
}

// The sector the task file names, from `from` on: an implied seek when the heads were sent to
// another cylinder, then the sector's turn under the heads.
void FixedDiskController::find_next(uint64_t from) {
    FixedDiskDrive& d = *selected();
    busy_ = true;
    if (d.believed != cylinder()) from = seek_to(d, cylinder(), from);
    const std::optional<uint64_t> at = find_sector(d, cylinder(), head(), sector_, from);
    if (!at) {
        outcome_ = {kIdNotFound, count_, sector_, cyl_low_, cyl_high_, sdh_};
        later(from + tries() * kRevolutionNs, &FixedDiskController::verify_done);
        return;
    }
    uint64_t t = *at + kRevolutionNs / d.type->sectors;
    const bool reread = op_ == Op::Read && !long_ && bad_sector(d, cylinder(), head(), sector_);
    if (reread && retries_) t += kRetryRevolutions * kRevolutionNs;
    later(t, &FixedDiskController::sector_under_head);
}

void FixedDiskController::sector_under_head() {
    FixedDiskDrive& d = *selected();
    const unsigned cyl = cylinder(), h = head();
    const uint8_t s = sector_;
    if (bad_block(d, cyl, h, s)) return finish(kBadBlock);
    const uint64_t at = offset(d, cyl, h, s);
    if (op_ == Op::Read) {
        const bool bad = bad_sector(d, cyl, h, s);
        if (bad && !long_) return finish(kUncorrectable);
        buffer_.assign(512 + (long_ ? kEccBytes : 0), 0);
        if (!d.image->read(at, buffer_.data(), 512)) return finish(kUncorrectable);
        if (long_) {
            std::array<uint8_t, kEccBytes> ecc = ecc_of(buffer_.data());
            if (bad) ecc[3] ^= 0x01;  // the ECC recorded does not fit the data
            std::copy(ecc.begin(), ecc.end(), buffer_.begin() + 512);
        }
        at_ = 0;
        busy_ = false;
        drq_ = true;
        interrupt();
        return;
    }
    // A write: the buffer holds the sector's data.
    if (d.image->read_only() || !d.image->write(at, buffer_.data(), 512)) {
        write_fault_ = true;
        return finish(kAborted);
    }
    const auto key = std::make_tuple(static_cast<uint16_t>(cyl), static_cast<uint8_t>(h), s);
    const std::array<uint8_t, kEccBytes> ecc = ecc_of(buffer_.data());
    if (long_ && !std::equal(ecc.begin(), ecc.end(), buffer_.begin() + 512))
        d.bad_ecc.insert(key);
    else
        d.bad_ecc.erase(key);
    --remaining_;
    --count_;
    if (!remaining_) return finish(0);
    advance();
    at_ = 0;
    busy_ = false;
    drq_ = true;
    interrupt();
}

// The host has emptied (read) or filled (write, format) the buffer.
void FixedDiskController::buffer_done() {
    drq_ = false;
    if (op_ == Op::Read) {
        --remaining_;
        --count_;
        if (!remaining_) {
            op_ = Op::None;
            return;
        }
        advance();
        find_next(m_.now());
    } else if (op_ == Op::Write) {
        find_next(m_.now());
    } else if (op_ == Op::Format) {
        FixedDiskDrive& d = *selected();
        busy_ = true;
        uint64_t from = m_.now();
        if (d.believed != cylinder()) from = seek_to(d, cylinder(), from);
        const uint64_t index = from + (kRevolutionNs - from % kRevolutionNs) % kRevolutionNs;
        later(index + kRevolutionNs, &FixedDiskController::format_done);
    }
}

// The next sector of a multi-sector command: sector numbers up to the sectors per track, then
// the next head, then the next cylinder, by the drive parameters given.
void FixedDiskController::advance() {
    if (++sector_ <= track_sectors()) return;
    sector_ = 1;
    unsigned h = (sdh_ & 0x0F) + 1u;
    if (h >= heads()) {
        h = 0;
        const uint16_t c = static_cast<uint16_t>(cylinder() + 1);
        cyl_low_ = static_cast<uint8_t>(c);
        cyl_high_ = static_cast<uint8_t>((cyl_high_ & ~0x03) | ((c >> 8) & 0x03));
    }
    sdh_ = static_cast<uint8_t>((sdh_ & 0xF0) | h);
}

// --- verify ------------------------------------------------------------------------------------

// Verify reads each sector's data field within the controller, with no transfer to the host, so
// its outcome and its time are known at once: it is shown when the time has passed.
void FixedDiskController::start_verify() {
    FixedDiskDrive& d = *selected();
    op_ = Op::Verify;
    remaining_ = count_ ? count_ : 256;
    uint64_t t = m_.now() + kCommandNs;
    uint8_t error = 0;
    const uint64_t slot = kRevolutionNs / d.type->sectors;
    for (;;) {
        if (d.believed != cylinder()) t = seek_to(d, cylinder(), t);
        const std::optional<uint64_t> at = find_sector(d, cylinder(), head(), sector_, t);
        if (!at) {
            t += tries() * kRevolutionNs;
            error = kIdNotFound;
            break;
        }
        t = *at + slot;
        if (bad_block(d, cylinder(), head(), sector_)) {
            error = kBadBlock;
            break;
        }
        if (bad_sector(d, cylinder(), head(), sector_)) {
            if (retries_) t += kRetryRevolutions * kRevolutionNs;
            error = kUncorrectable;
            break;
        }
        --count_;
        if (!--remaining_) break;
        advance();
    }
    outcome_ = {error, count_, sector_, cyl_low_, cyl_high_, sdh_};
    later(t, &FixedDiskController::verify_done);
}

// Shows the registers and the error of a command whose outcome was decided at its start.
void FixedDiskController::verify_done() {
    count_ = outcome_.count;
    sector_ = outcome_.sector;
    cyl_low_ = outcome_.cyl_low;
    cyl_high_ = outcome_.cyl_high;
    sdh_ = outcome_.sdh;
    finish(outcome_.error);
}

// --- format ------------------------------------------------------------------------------------

void FixedDiskController::start_format() {
    op_ = Op::Format;
    buffer_.assign(512, 0);
    at_ = 0;
    busy_ = false;
    drq_ = true;
}

// The buffer held a flag byte (00h good, 80h bad block) and a sector number for each of the
// sector count's sectors. A format the image can hold (its own sectors per track, each number
// once) writes zeros into the track's sectors; any other leaves the track without readable IDs
// for the rest of the run.
void FixedDiskController::format_done() {
    FixedDiskDrive& d = *selected();
    const unsigned cyl = cylinder(), h = head();
    const unsigned n = count_ ? count_ : 256;
    FixedDiskDrive::Track t;
    bool holds = n == d.type->sectors && d.cylinder == cyl && h < d.type->heads;
    for (unsigned i = 0; i < n && i < 256; ++i) {
        const uint8_t flag = buffer_[2 * i], s = buffer_[2 * i + 1];
        holds =
            holds && s >= 1 && s <= d.type->sectors && std::find(t.order.begin(), t.order.end(), s) == t.order.end();
        t.order.push_back(s);
        if (flag & 0x80) t.bad_blocks.insert(s);
    }
    if (d.image->read_only()) {
        write_fault_ = true;
        return finish(kAborted);
    }
    if (!holds) {
        d.formatted[{d.cylinder, h}] = std::nullopt;
        return finish(0);
    }
    const std::array<uint8_t, 512> zeros{};
    for (uint8_t s : t.order) {
        if (!d.image->write(offset(d, cyl, h, s), zeros.data(), zeros.size())) {
            write_fault_ = true;
            return finish(kAborted);
        }
        d.bad_ecc.erase(std::make_tuple(static_cast<uint16_t>(cyl), static_cast<uint8_t>(h), s));
    }
    d.formatted[{cyl, h}] = std::move(t);
    finish(0);
}

// --- diagnostic --------------------------------------------------------------------------------

void FixedDiskController::diagnostic_done() {
    finish(diagnostic_);
    err_ = diagnostic_ != kDiagnosticPassed;
}

}  // namespace kmqt::pc
