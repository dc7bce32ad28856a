// Text on its way to the host's terminal: what is shown as an escape, what stays, and how a
// long value is cut.
#include <gtest/gtest.h>

#include "platform/pc/host_text.h"

namespace kmqt::pc {
namespace {

TEST(HostText, ControlBytesAreShownAndTextStays) {
    struct Case {
        std::string in;
        bool lines;
        std::string out;
    } cases[] = {
        {"ok ╒═╕ é", false, "ok ╒═╕ é"},
        {"\x1b]0;owned\x07", false, "\\x1B]0;owned\\x07"},
        {"a\nb\tc\rd", false, "a\\x0Ab\\x09c\\x0Dd"},
        {"a\nb\tc\rd", true, "a\nb\tc\\x0Dd"},
        {"\x7f", false, "\\x7F"},
        {"\xc2\x9b"
         "2J",
         false, "\\u009B2J"},  // CSI as UTF-8
        {"\x9b"
         "2J",
         false, "\\x9B2J"},  // CSI as one byte: no UTF-8
        {"\xff\xfe", true, "\\xFF\\xFE"},
        {std::string("a\0b", 3), false, "a\\x00b"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.in, c.lines), c.out) << c.out;
}

TEST(HostText, ALongValueIsCutWithItsLength) {
    EXPECT_EQ(shown("short"), "short");
    EXPECT_EQ(shown(std::string(kShownMax, 'x')), std::string(kShownMax, 'x'));
    EXPECT_EQ(shown(std::string(780'000, 'y')), std::string(kShownMax, 'y') + "... (780000 bytes in all)");
    EXPECT_EQ(shown("\x1b[2J and more", 4), "\\x1B[2J... (13 bytes in all)");
}

TEST(HostText, Utf8RoundTrip) {
    for (char32_t cp : {U'A', U'é', U'═', U'\U0001F600'}) {
        std::string s;
        append_utf8(s, cp);
        size_t pos = 0;
        EXPECT_EQ(next_utf8(s, pos), cp);
        EXPECT_EQ(pos, s.size());
    }
    size_t pos = 0;
    EXPECT_FALSE(next_utf8("\xc0\xaf", pos));  // overlong
}

}  // namespace
}  // namespace kmqt::pc
