// Sockets and the serving loop of the GDB stub.
#include "platform/debug/gdb_stub.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/debug/gdb_commands.h"
#include "platform/pc/stop.h"

namespace kmqt::debug {

namespace {

constexpr uint64_t kLookEveryNs = 5'000'000;  // how often a running machine looks at the connection

// "HOST:PORT", "[HOST]:PORT" or "PORT".
void split(const std::string& where, std::string& host, std::string& port) {
    host = "127.0.0.1";
    port = where;
    if (!where.empty() && where[0] == '[') {
        const size_t close = where.find(']');
        if (close == std::string::npos || close + 1 >= where.size() || where[close + 1] != ':')
            throw StubError("--gdb " + where + ": give [HOST]:PORT");
        host = where.substr(1, close - 1);
        port = where.substr(close + 2);
    } else if (const size_t colon = where.find(':'); colon != std::string::npos) {
        if (where.find(':', colon + 1) != std::string::npos)
            throw StubError("--gdb " + where + ": an IPv6 address goes in brackets: [ADDRESS]:PORT");
        host = where.substr(0, colon);
        port = where.substr(colon + 1);
    }
    if (host.empty()) throw StubError("--gdb " + where + ": no host before the colon");
    // The order matters: with at most five characters, all digits, std::stoul can neither throw
    // nor overflow.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) > 65535)
        throw StubError("--gdb " + where + ": the port must be a number from 0 to 65535");
}

// Also used for the stub's own listening address. A family other than IPv4 or IPv6 comes out as
// "[?]:0".
std::string peer_name(const sockaddr_storage& a) {
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        port = ntohs(v6->sin6_port);
    }
    std::string s = "[";
    s.append(host).append("]:").append(std::to_string(port));
    return s;
}

}  // namespace

// Listens on the first resolved address that can be bound, and throws StubError when there is
// none. No debugger is accepted yet: that is left to wait_for_debugger() or poll().
GdbStub::GdbStub(const std::string& where) {
    std::string host, port;
    split(where, host, port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); e != 0)
        throw StubError("--gdb " + where + ": " + gai_strerror(e));
    std::string problem = "no address";
    for (addrinfo* a = found; a && listen_ < 0; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        // Lets a new run bind the port while connections of an earlier one still linger in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) {
            listen_ = fd;
            break;
        }
        // Read before close(), which may change errno.
        problem = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    if (listen_ < 0) throw StubError("--gdb " + where + ": cannot listen there: " + problem);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // With port 0 the system picks a free port, so the real one has to be asked for.
    getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &len);
    address_ = peer_name(bound);
}

GdbStub::~GdbStub() {
    if (conn_ >= 0) close(conn_);
    if (listen_ >= 0) close(listen_);
}

// Never waits: the zero timeout returns at once when nobody is connecting. True means a new
// debugger now owns conn_. With `refuse` the caller is accepted only to be closed, so that it
// isn't left hanging in the backlog.
bool GdbStub::accept_one(bool refuse) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return false;
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    int fd = accept4(listen_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (fd < 0) return false;
    if (refuse) {
        std::fprintf(stderr, "kmqt: a debugger from %s was turned away: one is attached already\n",
                     peer_name(from).c_str());
        close(fd);
        return false;
    }
    int one = 1;
    // Packets are small and each side waits for the other's, so holding them back to fill a
    // segment would only add delay.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    conn_ = fd;
    // Half a packet, no-ack mode or an owed stop reply from the previous debugger must not reach
    // this one.
    reader_.reset();
    no_ack_ = false;
    waiting_for_stop_ = false;
    std::fprintf(stderr, "kmqt: a debugger attached from %s\n", peer_name(from).c_str());
    return true;
}

// A signal, or a caller gone again before it is accepted, just starts another wait.
void GdbStub::wait_for_debugger() {
    while (conn_ < 0) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) throw StubError(std::string("--gdb: ") + std::strerror(errno));
        accept_one(false);
    }
}

// Does nothing without a connection. `why` completes the message, as in "the debugger went".
void GdbStub::drop(Session* s, const char* why) {
    if (conn_ < 0) return;
    close(conn_);
    conn_ = -1;
    reader_.reset();
    no_ack_ = false;
    waiting_for_stop_ = false;
    std::fprintf(stderr, "kmqt: the debugger %s; the machine runs on\n", why);
    if (s) s->forget_debugger();
}

// False means the connection is finished and the caller should drop it. A timeout, a signal or a
// read that would block is true with nothing fed. At most 4096 bytes are taken per call; the rest
// stays in the socket for the next.
bool GdbStub::read_some(int timeout_ms) {
    if (conn_ < 0) return false;
    pollfd p{conn_, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0) return errno == EINTR;
    if (r == 0) return true;
    char buf[4096];
    ssize_t n = recv(conn_, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    reader_.feed(buf, static_cast<size_t>(n));
    return true;
}

// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer into
// an error return instead of a SIGPIPE that would end the process.
void GdbStub::send_raw(const std::string& bytes) {
    size_t done = 0;
    while (conn_ >= 0 && done < bytes.size()) {
        ssize_t n = send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The descriptor stays open here, so conn_ remains valid for the callers, and the
            // cleanup is left to drop().
            shutdown(conn_, SHUT_RDWR);  // the next read sees the end
            return;
        }
        done += static_cast<size_t>(n);
    }
}

bool GdbStub::send_packet(const std::string& data) {
    const std::string framed = gdb::frame(data);
    // Kept whole for a resend when the debugger answers with a nack.
    if (!no_ack_) last_sent_ = framed;
    send_raw(framed);
    return conn_ >= 0;
}

// Called while the machine runs. It executes no packets: they stay queued in the reader until
// serve() runs at the next stop, and only an interrupt is acted on here.
void GdbStub::poll(Session& s) {
    const uint64_t now = pc::host_clock_ns();
    // The clock is compared first, so that most calls cost no system call on the sockets.
    if (now < next_look_ns_) return;
    next_look_ns_ = now + kLookEveryNs;
    if (conn_ < 0) {
        if (accept_one(false)) s.hold({StopReason::Attached, 5, {}, {}, {}});
        return;
    }
    // A second debugger is turned away while one is attached.
    accept_one(true);
    if (!read_some(0)) {
        drop(&s, "went");
        return;
    }
    if (reader_.take_interrupts()) s.hold({StopReason::Interrupted, 2, {}, {}, {}});
}

// Called with the machine held. It answers packets until one resumes the machine or the connection
// ends, and blocks in between. Inputs queued behind a resume packet wait for the next call.
Resume GdbStub::serve(Session& s, const StopReason& why) {
    if (conn_ < 0) return Resume::Continue;
    // A stop is told unasked only when a continue or step is outstanding. After a fresh attach the
    // flag is false, and the debugger learns the reason by asking with "?".
    if (waiting_for_stop_) {
        waiting_for_stop_ = false;
        send_packet(gdb::stop_reply(why));
    }
    for (;;) {
        while (std::optional<gdb::Input> in = reader_.next()) {
            switch (in->kind) {
                case gdb::Input::Ack:
                case gdb::Input::Interrupt: break;  // it holds already
                case gdb::Input::Nack: send_raw(last_sent_); break;
                case gdb::Input::BadChecksum:
                    if (!no_ack_) send_raw("-");
                    break;
                case gdb::Input::TooLong:
                    if (!no_ack_) send_raw("+");
                    send_packet(gdb::kTooLong);
                    break;
                case gdb::Input::Packet: {
                    if (!no_ack_) send_raw("+");
                    gdb::Answer a = gdb::answer(s, in->data, why);
                    switch (a.action) {
                        case gdb::Answer::Reply:
                            for (const std::string& p : a.packets) send_packet(p);
                            // Set after the reply is sent: the request itself was still
                            // acknowledged, and its OK was kept for a resend.
                            if (a.no_ack) no_ack_ = true;
                            break;
                        case gdb::Answer::Continue: waiting_for_stop_ = true; return Resume::Continue;
                        case gdb::Answer::Step: waiting_for_stop_ = true; return Resume::Step;
                        case gdb::Answer::Detach:
                            for (const std::string& p : a.packets) send_packet(p);
                            drop(&s, "detached");
                            return Resume::Continue;
                        case gdb::Answer::Kill:
                            for (const std::string& p : a.packets) send_packet(p);
                            // Dropped before the throw, so finish() finds no connection and sends
                            // no exit status after the kill.
                            drop(&s, "ended the run");
                            throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "the debugger ended the run");
                    }
                    break;
                }
            }
            if (conn_ < 0) return Resume::Continue;
        }
        if (!read_some(-1)) {
            drop(&s, "went");
            return Resume::Continue;
        }
    }
}

// The exit packet answers an outstanding continue or step, so it is sent only when one is waiting.
// Only the low byte of the status fits: 1 gives "W01", 256 gives "W00".
void GdbStub::finish(int status) {
    if (conn_ < 0) return;
    if (waiting_for_stop_) {
        char b[8];
        std::snprintf(b, sizeof b, "W%02x", status & 0xFF);
        send_packet(b);
    }
    close(conn_);
    conn_ = -1;
}

}  // namespace kmqt::debug
