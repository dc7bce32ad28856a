// The GDB stub's connection: a TCP port (127.0.0.1 unless a host is given) that one debugger
// at a time attaches to, the packets read and written with acknowledgements, and the session's
// holds served: the stop told, packets answered until the debugger resumes, detaches or kills.
// While the machine runs the stub looks at the connection now and then, for Ctrl-C, a debugger
// that went, or one that came.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/debug/gdb_packets.h"
#include "platform/debug/session.h"

namespace kmqt::debug {

struct StubError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class GdbStub {
public:
    // "[HOST:]PORT" ("1234", "0.0.0.0:1234", "[::1]:1234"); port 0 takes a free one. Throws
    // StubError naming what is wrong.
    explicit GdbStub(const std::string& where);
    ~GdbStub();
    GdbStub(const GdbStub&) = delete;
    GdbStub& operator=(const GdbStub&) = delete;

    // Where it listens: "127.0.0.1:40123".
    const std::string& address() const { return address_; }
    // Blocks until a debugger connects.
    void wait_for_debugger();
    bool connected() const { return conn_ >= 0; }

    // The session's look while the machine runs: no waiting.
    void poll(Session& s);
    // The machine holds for `why`: blocks until the debugger resumes it (or detaches: then it
    // runs on as it would without one). A kill throws pc::MachineStop.
    Resume serve(Session& s, const StopReason& why);
    // The run ended with exit status `status`: a debugger waiting for a stop hears that the
    // program exited; the connection closes.
    void finish(int status);

private:
    bool accept_one(bool quietly_refuse);
    void drop(Session* s, const char* why);
    bool read_some(int timeout_ms);  // false: the connection went
    bool send_packet(const std::string& data);
    void send_raw(const std::string& bytes);

    int listen_ = -1, conn_ = -1;
    std::string address_;
    gdb::Reader reader_;
    bool no_ack_ = false;
    bool waiting_for_stop_ = false;  // the debugger resumed the machine and awaits its stop
    std::string last_sent_;          // for a retransmission asked with '-'
    uint64_t next_look_ns_ = 0;
};

}  // namespace kmqt::debug
