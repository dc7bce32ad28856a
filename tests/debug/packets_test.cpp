// The protocol's framing and hexadecimal, alone: packets split from a byte stream whatever the
// pieces, checksums checked, escapes, the interrupt byte, and a packet longer than the stub
// takes read to its end and reported, never kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/debug/gdb_packets.h"

namespace kmqt::debug::gdb {
namespace {

// Feeds the bytes in chunks of at most `piece` and empties the reader after each one, so a packet
// cut between two chunks comes out whole only if the reader keeps its state across feeds. `piece`
// must not be 0, or the loop never advances.
std::vector<Input> read_all(const std::string& bytes, size_t piece) {
    Reader r;
    std::vector<Input> out;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        r.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        while (auto in = r.next()) out.push_back(*in);
    }
    return out;
}

TEST(GdbPackets, FramesAndChecksums) {
    // The checksum is the byte sum modulo 256: 4Fh + 4Bh = 9Ah.
    EXPECT_EQ(frame("OK"), "$OK#9a");
    EXPECT_EQ(frame(""), "$#00");
    // #, $, } and * are escaped (} and the byte XOR 20h), the checksum over what is sent.
    const std::string escaped =
        "a}\x03"
        "b";
    // '#' is 23h, and 23h XOR 20h = 03h. The literal above is in two parts because \x03b would be
    // read as a single hex escape.
    EXPECT_EQ(frame("a#b"), "$" + escaped + "#" + bytes_to_hex(std::vector<uint8_t>{checksum(escaped)}.data(), 1));
    EXPECT_EQ(checksum("}\x03"), uint8_t('}' + 3));
}

TEST(GdbPackets, ReaderSplitsTheStreamInAnyPieces) {
    // Seven inputs are due: the bytes of "junk" lie outside a frame and yield none, and "bad" sums
    // to 127h, so its checksum would be 27, not 00. The last piece size, 100, exceeds the stream
    // and delivers it in one feed.
    const std::string stream = "+" + frame("qSupported:xyz") + "-\x03junk" + frame("m10,4") + "$bad#00$g#67";
    for (size_t piece : {1u, 2u, 3u, 7u, 100u}) {
        std::vector<Input> in = read_all(stream, piece);
        ASSERT_EQ(in.size(), 7u) << "pieces of " << piece;
        EXPECT_EQ(in[0].kind, Input::Ack);
        EXPECT_EQ(in[1].kind, Input::Packet);
        EXPECT_EQ(in[1].data, "qSupported:xyz");
        EXPECT_EQ(in[2].kind, Input::Nack);
        EXPECT_EQ(in[3].kind, Input::Interrupt);
        EXPECT_EQ(in[4].data, "m10,4");
        EXPECT_EQ(in[5].kind, Input::BadChecksum);
        EXPECT_EQ(in[6].data, "g");
    }
}

TEST(GdbPackets, BrokenFramesAreReportedNotKept) {
    struct Case {
        std::string bytes;
        Input::Kind kind;
    };
    // Over the limit by 100 bytes. The checksum still decides first: a wrong one gives
    // BadChecksum, a right one TooLong.
    const std::string huge(kMaxPacket + 100, 'A');
    const Case cases[] = {
        {"$g#6x", Input::BadChecksum},  // not hex
        {"$g#zz", Input::BadChecksum},
        {"$" + huge + "#" + "00", Input::BadChecksum},  // long and wrong
        {"$" + huge + "#" + bytes_to_hex(std::vector<uint8_t>{checksum(huge)}.data(), 1), Input::TooLong},
        {"$abc$g#67", Input::Packet},  // a new $ drops the broken one
    };
    for (const Case& c : cases) {
        std::vector<Input> in = read_all(c.bytes, 4096);
        ASSERT_EQ(in.size(), 1u) << c.bytes.substr(0, 20);
        EXPECT_EQ(in[0].kind, c.kind) << c.bytes.substr(0, 20);
        EXPECT_LE(in[0].data.size(), kMaxPacket);
    }
}

TEST(GdbPackets, AFloodIsCutShortButInterruptsStillCount) {
    Reader r;
    std::string flood;
    for (int i = 0; i < 1000; ++i) flood += "$g#67";
    r.feed(flood.data(), flood.size());
    // The interrupt arrives when the queue is already full of undrained packets, and must be
    // noticed all the same.
    r.feed("\x03", 1);
    EXPECT_TRUE(r.take_interrupts());
    size_t packets = 0;
    while (r.next()) ++packets;
    EXPECT_EQ(packets, Reader::kMaxQueued);
}

TEST(GdbPackets, InterruptsTakenOutOfTheWay) {
    Reader r;
    const std::string s = "\x03$g#67\x03";
    r.feed(s.data(), s.size());
    // One call takes both interrupts, the one before the packet and the one after it, leaving only
    // the packet for next().
    EXPECT_TRUE(r.take_interrupts());
    auto in = r.next();
    ASSERT_TRUE(in);
    EXPECT_EQ(in->data, "g");
    EXPECT_FALSE(r.next());
    EXPECT_FALSE(r.take_interrupts());
}

TEST(GdbPackets, HexAndBinary) {
    EXPECT_EQ(parse_hex("1a2B"), 0x1a2Bu);
    EXPECT_FALSE(parse_hex(""));
    EXPECT_FALSE(parse_hex("12g"));
    EXPECT_FALSE(parse_hex("-1"));
    // 17 digits make 68 bits.
    EXPECT_FALSE(parse_hex("11112222333344445"));  // over 64 bits
    std::vector<uint8_t> b;
    EXPECT_TRUE(hex_to_bytes("00ff7F", b));
    EXPECT_EQ(b, (std::vector<uint8_t>{0, 0xFF, 0x7F}));
    // An odd number of digits leaves half a byte.
    EXPECT_FALSE(hex_to_bytes("abc", b));
    EXPECT_FALSE(hex_to_bytes("zz", b));
    EXPECT_EQ(hex_of(0x1234a), "1234a");
    EXPECT_TRUE(
        unescape_binary("a}\x03"
                        "b",
                        b));
    EXPECT_EQ(b, (std::vector<uint8_t>{'a', '#', 'b'}));
    // The escape at the end has no byte to apply to.
    EXPECT_FALSE(unescape_binary("ab}", b));
}

}  // namespace
}  // namespace kmqt::debug::gdb
