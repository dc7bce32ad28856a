// show_diagcom: the test table as the console formatter prints it. Every number is handed to
// the formatter as the 16-bit value the table holds (test number 200 shows as 65480).
#include "modules/show_diagcom.h"

#include <cstdint>
#include <string>

#include "base/console.h"
#include "base/workarea.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

constexpr const char* kHeader = "test# filenm err run passes errors offset segment testdesc\n";
// The precision cuts filenm at 8 characters while the width pads it to 9, so a blank always
// separates it from err.
constexpr const char* kLine = "%3u  %-9.8s%2x %2x %5u %5u %5x %5x  %-30s\n";
constexpr const char* kTestindex = "testindex is %u\n";
constexpr const char* kMemory = "from show_diagcom: exit:mem avail: %u\n";

constexpr size_t kFilenmBytes = 9, kTestdescBytes = 62;

// Widens without sign to the unsigned int that %u and %x expect; a bare uint16_t would be promoted
// to int in the variadic call.
unsigned u16(uint16_t v) { return v; }

}  // namespace

void show_diagcom() {
    scr_clear();
    crt::printf("%s", kHeader);
    // load_tests zeroes just the testnum of slots behind the registered tests, so a row numbered 0
    // can still show other fields a module wrote.
    for (int i = 0; i < wa::kSlots; ++i) {
        const uint16_t s = wa::slot_offset(i);
        auto field = [s](uint16_t f) { return static_cast<uint16_t>(s + f); };
        // The byte is sign-extended to 16 bits, then taken as unsigned: 0x80 becomes -128, then
        // 0xFF80, printed as 65408. sort_diagcom compares the same signed byte, so such rows stand
        // ahead of test 1.
        const uint16_t number =
            static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(wa::get8(field(wa::rec::testnum)))));
        const std::string filenm = crt::peek_string(wa::at(field(wa::rec::filenm)), kFilenmBytes);
        const std::string desc = crt::peek_string(wa::at(field(wa::rec::testdesc)), kTestdescBytes);
        crt::printf(kLine, u16(number), filenm.c_str(), u16(wa::get8(field(wa::rec::err))),
                    u16(wa::get8(field(wa::rec::run))), u16(wa::get16(field(wa::rec::passes))),
                    u16(wa::get16(field(wa::rec::errors))), u16(wa::get16(field(wa::rec::startoff))),
                    u16(wa::get16(field(wa::rec::startseg))), desc.c_str());
    }
    // After load_tests this is the number of registered tests, since it goes up by one for each
    // success and sorting leaves it alone.
    crt::printf(kTestindex, u16(wa::get16(wa::testindex.offset)));
    crt::printf(kMemory, u16(crt::coreleft()));
    kbd_get();
}

}  // namespace kmqt
