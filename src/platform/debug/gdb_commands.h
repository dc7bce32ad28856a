// The GDB remote protocol's packets, as gdb-multiarch speaks them with `set architecture
// i8086`, each answered against the session: registers (a 16-bit target description), memory
// (linear 24-bit addresses, read without touching a device), breakpoints and watchpoints, the
// resume packets, monitor commands and what a single-threaded target needs. A packet the stub
// cannot take gets a numbered error; one it does not know, the empty reply. No sockets here.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/debug/session.h"

namespace kmqt::debug::gdb {

// The error replies: E01 a malformed packet, E02 an address or length out of range (or a
// watch too many), E03 no such register or one that cannot be written, E04 a packet longer
// than PacketSize, E05 not while the machine holds at a fault.
constexpr const char* kMalformed = "E01";
constexpr const char* kOutOfRange = "E02";
constexpr const char* kNoRegister = "E03";
constexpr const char* kTooLong = "E04";
constexpr const char* kNotNow = "E05";

struct Answer {
    enum Action { Reply, Continue, Step, Detach, Kill } action = Reply;
    std::vector<std::string> packets;  // to send, in order (a monitor command's output first)
    bool no_ack = false;               // QStartNoAckMode: acknowledgements end after the reply
};

// The stop reply that tells `why` ("T05", "T05watch:12345;", "T02", "T0b").
std::string stop_reply(const StopReason& why);

// The packet `packet` (its body, binary escapes still in it), the machine held for `why`.
Answer answer(Session& s, std::string_view packet, const StopReason& why);

// The target description gdb reads through qXfer:features:read:target.xml.
const std::string& target_xml();

}  // namespace kmqt::debug::gdb
