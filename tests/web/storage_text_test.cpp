// The CMOS memory and clock offset as the browser stores them: what reads back, and stored text
// that is damaged and must not become CMOS bytes.
#include <gtest/gtest.h>

#include "platform/frontend/web/storage_text.h"

namespace kmqt::frontend {
namespace {

TEST(StorageText, CmosBytesRoundTripInUpperCaseHex) {
    pc::CmosBytes b{};
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 5);
    const std::string text = cmos_to_text(b);
    EXPECT_EQ(text.size(), 128u);
    EXPECT_EQ(text.substr(0, 6), "052A4F");
    EXPECT_EQ(cmos_from_text(text), b);
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(cmos_from_text(lower), b);
}

TEST(StorageText, DamagedCmosTextIsNoCmosMemory) {
    const std::string good(128, '0');
    for (const std::string& bad : {std::string(), good.substr(1), good + "00", good.substr(2) + "G0",
                                   good.substr(2) + " 0", good.substr(2) + "-1"})
        EXPECT_EQ(cmos_from_text(bad), std::nullopt) << "\"" << bad << "\"";
}

TEST(StorageText, ClockOffsets) {
    EXPECT_EQ(offset_from_text("0"), 0);
    EXPECT_EQ(offset_from_text("-3600"), -3600);
    EXPECT_EQ(offset_from_text("3155760000"), 3155760000);
    for (const char* bad : {"", "12x", " 5", "5 ", "1e3", "99999999999999999999"})
        EXPECT_EQ(offset_from_text(bad), std::nullopt) << "\"" << bad << "\"";
}

}  // namespace
}  // namespace kmqt::frontend
