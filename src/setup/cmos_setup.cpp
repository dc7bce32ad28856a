// cmos_setup, main-menu choice 3: the model check, the status banner, the time and date page,
// the summary and the option pages until the summary is accepted, then the save prompt:
// Esc returns with nothing written, Enter stores the image with its checksum and restarts.
#include "setup/cmos_setup.h"

#include "platform/dos/crt.h"
#include "setup/cmos_image.h"
#include "setup/setup_bios.h"
#include "setup/setup_console.h"
#include "setup/setup_data.h"
#include "setup/setup_pages.h"
#include "setup/setup_summary.h"

namespace kmqt {

namespace {

constexpr char kNotAvailable[] = "THE NON-VOLATILE RAM CONFIGURATION EDITOR\r\nAVAILABLE ONLY ON AT-SYSTEMS.\r\n\n$";
constexpr char kBatteryQuestion[] = "HAVE YOU COMPLETED RUNNING THIS\r\nPROGRAM SINCE CONNECTING THE\r\nBATTERY\r\n\n$";
constexpr char kTypeYOrN[] = "TYPE Y OR N, THEN PRESS \"ENTER\".\r\n? $";
constexpr char kBatteryDefective[] = "BATTERY DEFECTIVE";
constexpr char kOptionsNotSet[] = "SYSTEM OPTIONS NOT SET";
constexpr char kTimeNotSet[] = "TIME & DATE NOT SET";
constexpr char kMemorySizeLine[] = "MEMORY SIZE ERROR";
constexpr char kSavePrompt[] = "\r\nPRESS ENTER TO SAVE AND EXIT OR\r\nPRESS ESC TO EXIT\r\n$";
constexpr char kStandBy[] = "PRESS <ENTER> AND STAND BY\r\nWHILE SYSTEM RESETS...\r\n? $";
constexpr char kYesNo[] = "YN";

constexpr crt::FarPtr kModelByte{0xF000, 0xFFFE};
constexpr uint8_t kClock = 0x1A, kReadTime = 0x02;
constexpr uint8_t kEnter = 0x0D, kEsc = 0x1B;

// Any of these makes the banner wait for a key; the first four send the operator through
// the option pages before the summary.
constexpr uint8_t kBannerFlags = kLostPower | kBadChecksum | kConfigMismatch | kMemorySizeError | kTimeInvalid;
constexpr uint8_t kPagesFirstFlags = kLostPower | kBadChecksum | kConfigMismatch | kMemorySizeError;

uint8_t flags() { return sd::get8(sd::status_flags.offset); }
void set_flags(uint8_t v) { sd::put8(sd::status_flags.offset, v); }

// The editor runs on its own stack in its data; every return puts the caller's back.
class PrivateStack {
public:
    PrivateStack() : caller_(crt::stack_pointer()) { crt::set_stack_pointer(sd::at(sd::kEnd)); }
    ~PrivateStack() { crt::set_stack_pointer(caller_); }
    PrivateStack(const PrivateStack&) = delete;
    PrivateStack& operator=(const PrivateStack&) = delete;

private:
    crt::FarPtr caller_;
};

void show_banner() {
    const uint8_t f = flags();
    if (f & kLostPower) {
        put_text(kBatteryQuestion);
        put_text(kTypeYOrN);
        if (choose_key(kYesNo, kNoDefault) == 'N') show_status_line(kBatteryDefective, sizeof kBatteryDefective - 1);
        return;
    }
    if (f & (kBadChecksum | kConfigMismatch)) show_status_line(kOptionsNotSet, sizeof kOptionsNotSet - 1);
    if (f & kTimeInvalid) show_status_line(kTimeNotSet, sizeof kTimeNotSet - 1);
    if (f & kMemorySizeError) show_status_line(kMemorySizeLine, sizeof kMemorySizeLine - 1);
}

void option_pages() {
    diskette_page();
    fixed_disk_page(flags());
    display_page();
    base_memory_page(flags());
    expansion_memory_page(flags());
}

// Enter or Esc, polled as the keyboard status service reports a key; any other key shows the
// prompt again.
bool save_wanted() {
    for (;;) {
        clear_screen();
        put_text(kSavePrompt);
        while (crt::bioskey(1) == 0) {}
        const uint8_t key = static_cast<uint8_t>(crt::bioskey(0));
        if (key == kEsc) return false;
        if (key == kEnter) return true;
    }
}

void full_editor() {
    cmos_load();
    set_flags(image_get(kRegStatus));
    show_banner();
    if (flags() & kBannerFlags) wait_any_key();
    set_flags(time_date_page(flags()));
    bool pages_first = flags() & kPagesFirstFlags;
    for (;;) {
        if (!pages_first) {
            set_flags(0);
            show_summary();
            if (ask_yes_no()) break;
        }
        pages_first = false;
        option_pages();
    }
    if (!save_wanted()) return;
    cmos_checksum();
    cmos_store();
    clear_screen();
    put_text(kStandBy);
    read_line();
    crt::jump_to_reset_entry();
}

void time_and_date_only() {
    set_flags(0);
    Regs r;
    r.ax = hi_lo(kReadTime, 0);
    if (setup_int(kClock, r).carry) {
        show_status_line(kTimeNotSet, sizeof kTimeNotSet - 1);
        set_flags(kTimeInvalid);
        pause();  // the date page clears the screen at once: the line must be seen first
    }
    set_flags(time_date_page(flags()));
}

}  // namespace

uint8_t machine_model() { return sd::get8(sd::machine_model.offset); }

void cmos_setup() {
    PrivateStack stack;
    clear_screen();
    sd::put8(sd::machine_model.offset, crt::peek8(kModelByte));
    switch (machine_model()) {
        case kModelAt: full_editor(); return;
        case kModelTimeOnly: time_and_date_only(); return;
        default:
            put_text(kNotAvailable);
            pause();
            return;
    }
}

}  // namespace kmqt
