// The stub over its socket, against a client of the test's own that sends what gdb would and
// what it would not: a machine held at attach, packets and acknowledgements, a bad checksum
// answered with '-', a packet longer than PacketSize answered E04, Ctrl-C while the machine runs,
// a breakpoint, a second debugger turned away, a detach and a new attach, and the run's end told
// as an exit. The machine runs in a thread of its own; every read has a deadline.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/debug/gdb_packets.h"
#include "platform/debug/gdb_stub.h"
#include "platform/debug/session.h"
#include "platform/pc/stop.h"
#include "support/program_pc.h"

namespace kmqt::debug {
namespace {

// A client that speaks the protocol byte by byte.
class Client {
public:
    explicit Client(const std::string& address) {
        const size_t colon = address.rfind(':');
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
        inet_pton(AF_INET, address.substr(0, colon).c_str(), &a.sin_addr);
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
        int one = 1;
        if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void raw(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void packet(const std::string& data) { raw(gdb::frame(data)); }
    // The next byte that is an ack or the next whole packet ("+", "-" or the packet's body), or
    // "(timeout)"/"(closed)".
    std::string next(int ms = 5000) {
        for (;;) {
            if (!buf_.empty() && (buf_[0] == '+' || buf_[0] == '-')) {
                std::string a(1, buf_[0]);
                buf_.erase(0, 1);
                return a;
            }
            const size_t start = buf_.find('$'), hash = buf_.find('#', start == std::string::npos ? 0 : start);
            if (start != std::string::npos && hash != std::string::npos && hash + 2 < buf_.size()) {
                std::string body = buf_.substr(start + 1, hash - start - 1);
                buf_.erase(0, hash + 3);
                return body;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0) return "(timeout)";
            char b[4096];
            ssize_t n = recv(fd_, b, sizeof b, 0);
            if (n <= 0) return "(closed)";
            buf_.append(b, static_cast<size_t>(n));
        }
    }
    // Sends a packet, takes the ack, returns the reply (acknowledged).
    std::string ask(const std::string& data) {
        packet(data);
        std::string ack = next();
        if (ack != "+") return "(no ack: " + ack + ")";
        std::string r = next();
        raw("+");
        return r;
    }

private:
    int fd_ = -1;
    std::string buf_;
};

// A booted machine running, at 2000:0000, JMP $ (a loop without end), with NOP; RETF (to the
// stop stub) at 2000:000F, under a session and a stub on a free port; the machine thread holds for the
// first debugger.
class Stub : public ::testing::Test {
protected:
    testing::ProgramPc pc;
    pc::Machine* m = nullptr;
    std::unique_ptr<Session> session;
    std::unique_ptr<GdbStub> stub;
    std::thread machine;
    std::atomic<bool> ended{false};
    std::string how_it_ended;

    void SetUp() override {
        m = &pc.power_on();
        session = std::make_unique<Session>(*m);
        stub = std::make_unique<GdbStub>("127.0.0.1:0");
        session->set_stub(stub.get());
        const uint8_t code[] = {0xEB, 0xFE};
        m->mem.load(0x20000, code, sizeof code);
        const uint8_t nop_retf[] = {0x90, 0xCB};
        m->mem.load(0x2000F, nop_retf, 2);
        m->push16(m->stop_stub().seg);
        m->push16(m->stop_stub().off);
        m->cpu.r.cs = 0x2000;
        m->cpu.r.ip = 0;
        machine = std::thread([this] {
            try {
                stub->wait_for_debugger();
                session->hold({StopReason::Attached, 5, {}, {}, {}});
                m->run_guest();
                how_it_ended = "returned";
            } catch (const pc::MachineStop& e) {
                how_it_ended = e.what();
            } catch (const std::exception& e) {
                how_it_ended = std::string("exception: ") + e.what();
            }
            stub->finish(0);
            ended = true;
        });
    }
    void TearDown() override {
        if (machine.joinable()) {
            // Whatever the test left, the machine is made to end: a debugger that kills it.
            if (!ended) {
                Client c(stub->address());
                c.ask("?");
                c.packet("k");
            }
            for (int i = 0; i < 500 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (ended)
                machine.join();
            else
                machine.detach();  // never reached in a passing run; the test has failed by then
        }
    }
};

TEST_F(Stub, HoldsAtAttachAndAnswersWhatGdbAsks) {
    Client c(stub->address());
    ASSERT_TRUE(c.ok());
    EXPECT_NE(c.ask("qSupported:multiprocess+;swbreak+").find("PacketSize=4000"), std::string::npos);
    EXPECT_EQ(c.ask("?"), "T05");
    EXPECT_EQ(c.ask("p8"), "00000000");
    EXPECT_EQ(c.ask("m20000,2"), "ebfe");
    // A bad checksum is answered with '-', and the packet sent again is taken.
    c.raw("$g#00");
    EXPECT_EQ(c.next(), "-");
    EXPECT_EQ(c.ask("m20000,1"), "eb");
    // A packet longer than PacketSize: read to its end, acknowledged, refused.
    const std::string huge = "M20000,3000:" + std::string(2 * 0x3000, '0');
    EXPECT_EQ(c.ask(huge), "E04");
    EXPECT_EQ(c.ask("m20000,2"), "ebfe");  // still there, unchanged
    // Noise between packets is passed over.
    c.raw("garbage without a dollar");
    EXPECT_EQ(c.ask("p8"), "00000000");
}

TEST_F(Stub, CtrlCStopsTheRunningMachineAndABreakpointToo) {
    Client c(stub->address());
    ASSERT_EQ(c.ask("?"), "T05");
    c.packet("c");
    EXPECT_EQ(c.next(), "+");
    EXPECT_EQ(c.next(300), "(timeout)");  // running: JMP $
    c.raw("\x03");
    EXPECT_EQ(c.next(), "T02");
    c.raw("+");
    EXPECT_EQ(c.ask("p8"), "00000000");
    // A breakpoint at the RETF, IP put at the NOP before it: the machine stops there. (Going on
    // from an instruction with a breakpoint runs it: that one does not stop again.)
    EXPECT_EQ(c.ask("Z0,20010,1"), "OK");
    EXPECT_EQ(c.ask("P8=0f000000"), "OK");
    c.packet("c");
    EXPECT_EQ(c.next(), "+");
    EXPECT_EQ(c.next(), "T05");
    c.raw("+");
    EXPECT_EQ(c.ask("p8"), "10000000");
    // On from the breakpoint: the RETF runs, the guest call ends, the run with it.
    c.packet("c");
    EXPECT_EQ(c.next(), "+");
    EXPECT_EQ(c.next(), "W00");
    EXPECT_EQ(c.next(), "(closed)");
    for (int i = 0; i < 500 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended);
    EXPECT_EQ(how_it_ended, "returned");
}

TEST_F(Stub, OneDebuggerAtATimeAndAnotherAfterADetach) {
    Client first(stub->address());
    ASSERT_EQ(first.ask("?"), "T05");
    {
        Client second(stub->address());
        ASSERT_TRUE(second.ok());
        first.packet("c");
        EXPECT_EQ(first.next(), "+");
        // The running machine looks at its port and turns the second away.
        EXPECT_EQ(second.next(2000), "(closed)");
    }
    first.raw("\x03");
    EXPECT_EQ(first.next(), "T02");
    first.raw("+");
    EXPECT_EQ(first.ask("Z0,20010,1"), "OK");
    EXPECT_EQ(first.ask("D"), "OK");
    // Detached: its breakpoint went with it, the machine runs on; a new debugger stops it.
    Client again(stub->address());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.ask("?"), "T05");
    EXPECT_FALSE(m->cpu.breakpoint_at(0x20010));
    again.packet("k");
    for (int i = 0; i < 500 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended);
    EXPECT_EQ(how_it_ended, "the debugger ended the run");
}

TEST_F(Stub, ADebuggerThatGoesLetsTheMachineRunOn) {
    {
        Client c(stub->address());
        ASSERT_EQ(c.ask("?"), "T05");
        EXPECT_EQ(c.ask("Z0,20000,1"), "OK");
    }  // gone without a word
    Client again(stub->address());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.ask("?"), "T05");
    EXPECT_FALSE(m->cpu.breakpoint_at(0x20000));
}

TEST(StubAddress, BadAddressesAreNamed) {
    for (const char* bad : {"", "x", "70000", "1:2:3", ":1234", "[::1", "[::1]", "host:", "-1"}) {
        try {
            GdbStub s(bad);
            ADD_FAILURE() << "\"" << bad << "\" was taken, at " << s.address();
        } catch (const StubError& e) {
            EXPECT_NE(std::string(e.what()).find("--gdb"), std::string::npos) << e.what();
        }
    }
    GdbStub any("0");
    EXPECT_EQ(any.address().rfind("127.0.0.1:", 0), 0u) << any.address();
}

}  // namespace
}  // namespace kmqt::debug
