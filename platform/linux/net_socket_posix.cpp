// The remote interface's sockets over POSIX (platform/net_socket.h): non-blocking TCP,
// numeric addresses only, and each socket's readiness told through the Win32 subset's
// message loop (win32/sockets.cpp), which watches the descriptors as Winsock's
// WSAAsyncSelect watches sockets on Windows.
//
// A socket's handle is its descriptor with a serial number above it, so that a message
// still queued for a closed socket never reaches the next socket given the same
// descriptor: the calls fail on it, as the header says.
//
// "::" takes IPv4 clients too (IPV6_V6ONLY off), the same on both systems: a program
// asked to serve "[::]" serves the whole network, as the word suggests. Such a client is
// shown by its IPv4 address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/linux/win32/socket_watch.h"
#include "platform/net_socket.h"

namespace {

struct OpenSocket {
    int fd;
    bool listening;
    // Its selection, which a client accepted on a listening socket takes over, as
    // Winsock's accept gives it the listener's.
    HWND window;
    UINT message;
    long events;
};

struct Sockets {
    std::map<NetSocket, OpenSocket> open;
    uint64_t serial = 0;
};

Sockets& sockets() {
    static Sockets instance;
    return instance;
}

OpenSocket* findOpen(NetSocket socket) {
    auto found = sockets().open.find(socket);
    return found == sockets().open.end() ? nullptr : &found->second;
}

NetSocket adopt(int fd, bool listening) {
    Sockets& s = sockets();
    // The serial's 31 bits are spent after two thousand million sockets; it then starts
    // again at 1, long after any message of the first one is gone.
    s.serial = s.serial % 0x7FFFFFFF + 1;
    const NetSocket socket = (static_cast<NetSocket>(s.serial) << 32) | static_cast<uint32_t>(fd);
    s.open[socket] = OpenSocket{fd, listening, nullptr, 0, 0};
    return socket;
}

NetFailure failureOf(int error) {
    switch (error) {
        case EADDRINUSE:
            return {NetError::AddressInUse, static_cast<uint32_t>(error)};
        case EADDRNOTAVAIL:
            return {NetError::AddressUnavailable, static_cast<uint32_t>(error)};
        case EACCES:
        case EPERM:
            return {NetError::AccessDenied, static_cast<uint32_t>(error)};
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return {NetError::TooManyOpen, static_cast<uint32_t>(error)};
        case EAFNOSUPPORT:
        case EPROTONOSUPPORT:
            return {NetError::Unsupported, static_cast<uint32_t>(error)};
        default:
            return {NetError::Other, static_cast<uint32_t>(error)};
    }
}

// Only the dotted form of IPv4 ("127.1" and "0x7f.0.0.1" read as typing mistakes) and
// the plain form of IPv6, with a zone after "%" ("fe80::1%eth0") that getaddrinfo then
// reads; no brackets, no spaces.
bool looksNumeric(const char* address) {
    if (address == nullptr) {
        return false;
    }
    in_addr ipv4;
    if (inet_pton(AF_INET, address, &ipv4) == 1) {
        return true;
    }
    char plain[64];
    const size_t length = std::strcspn(address, "%");
    if (length >= sizeof plain) {
        return false;
    }
    std::memcpy(plain, address, length);
    plain[length] = '\0';
    in6_addr ipv6;
    return inet_pton(AF_INET6, plain, &ipv6) == 1;
}

// "address:port", "[address]:port" for IPv6, an IPv4 client of "::" by its IPv4 address.
void describePeer(const sockaddr_storage& peer, socklen_t size, char* text, size_t textSize) {
    if (text == nullptr || textSize == 0) {
        return;
    }
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), size, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        std::snprintf(text, textSize, "?");
        return;
    }
    const char* shown = host;
    if (std::strncmp(host, "::ffff:", 7) == 0 && std::strchr(host + 7, ':') == nullptr) {
        shown = host + 7;
    }
    const bool ipv6 = std::strchr(shown, ':') != nullptr;
    std::snprintf(text, textSize, ipv6 ? "[%s]:%s" : "%s:%s", shown, port);
}

}  // namespace

bool netStart(NetFailure& failure) {
    // Nothing to start: a write to a closed connection is kept from raising SIGPIPE by
    // each send's own flag.
    failure = {NetError::None, 0};
    return true;
}

void netStop() {}

NetSocket netListen(const char* address, uint16_t port, NetFailure& failure) {
    failure = {NetError::None, 0};
    if (!looksNumeric(address)) {
        failure = {NetError::AddressInvalid, 0};
        return netNoSocket;
    }
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo* found = nullptr;
    const int status = getaddrinfo(address, service, &hints, &found);
    if (status != 0 || found == nullptr) {
        if (status == EAI_FAMILY || status == EAI_ADDRFAMILY) {
            failure = {NetError::Unsupported, static_cast<uint32_t>(status)};
        } else if (status == EAI_MEMORY) {
            failure = {NetError::TooManyOpen, static_cast<uint32_t>(status)};
        } else if (status == EAI_SYSTEM) {
            failure = failureOf(errno);
        } else {
            failure = {NetError::AddressInvalid, static_cast<uint32_t>(status)};
        }
        return netNoSocket;
    }
    const int family = found->ai_family;
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        failure = failureOf(errno);
        freeaddrinfo(found);
        return netNoSocket;
    }
    // A restarted program takes its port back at once, though the connections of its
    // last run still wait out TIME_WAIT; two programs still never listen on one port.
    const int on = 1;
    const int off = 0;
    bool ready =
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        (family != AF_INET6 || setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0) &&
        bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0;
    const int error = errno;
    freeaddrinfo(found);
    if (!ready) {
        failure = failureOf(error);
        close(fd);
        return netNoSocket;
    }
    return adopt(fd, true);
}

uint16_t netBoundPort(NetSocket listener) {
    const OpenSocket* open = findOpen(listener);
    sockaddr_storage bound = {};
    socklen_t size = sizeof bound;
    if (open == nullptr || getsockname(open->fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        return 0;
    }
    if (bound.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    }
    if (bound.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
    }
    return 0;
}

bool netSelect(NetSocket socket, HWND window, UINT message, long events) {
    OpenSocket* open = findOpen(socket);
    if (open == nullptr || !platform::detail::watchSocket(socket, open->fd, open->listening, window,
                                                          message, events)) {
        return false;
    }
    open->window = window;
    open->message = message;
    open->events = events;
    return true;
}

NetSocket netAccept(NetSocket listener, char* peer, size_t peerSize, NetResult& result) {
    if (peer != nullptr && peerSize > 0) {
        peer[0] = '\0';
    }
    const OpenSocket* open = findOpen(listener);
    if (open == nullptr || !open->listening) {
        result = NetResult::Failed;
        return netNoSocket;
    }
    const OpenSocket from = *open;
    platform::detail::reenableSocketEvent(listener, netEventAccept);
    sockaddr_storage address = {};
    socklen_t size = sizeof address;
    int fd;
    do {
        size = sizeof address;
        fd = accept4(from.fd, reinterpret_cast<sockaddr*>(&address), &size,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
        // A client that gave up while it waited in the backlog is simply not there.
    } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
    if (fd < 0) {
        result =
            errno == EAGAIN || errno == EWOULDBLOCK ? NetResult::WouldBlock : NetResult::Failed;
        return netNoSocket;
    }
    // Each answer goes out as it is made, as an instrument's does: Nagle's rule would hold
    // an answer back while the one before is not yet acknowledged, and a client that
    // acknowledges late would wait for it.
    const int noDelay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    describePeer(address, size, peer, peerSize);
    const NetSocket client = adopt(fd, false);
    if (from.events != 0) {
        netSelect(client, from.window, from.message, from.events);
    }
    result = NetResult::Done;
    return client;
}

NetResult netReceive(NetSocket socket, char* buffer, size_t size, size_t& received) {
    received = 0;
    const OpenSocket* open = findOpen(socket);
    if (open == nullptr || open->listening || (buffer == nullptr && size > 0)) {
        return NetResult::Failed;
    }
    platform::detail::reenableSocketEvent(socket, netEventRead);
    if (size == 0) {
        return NetResult::Done;
    }
    ssize_t got;
    do {
        got = recv(open->fd, buffer, size < SSIZE_MAX ? size : SSIZE_MAX, 0);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        received = static_cast<size_t>(got);
        return NetResult::Done;
    }
    if (got == 0) {
        return NetResult::Closed;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK ? NetResult::WouldBlock : NetResult::Failed;
}

NetResult netSend(NetSocket socket, const char* data, size_t size, size_t& sent) {
    sent = 0;
    const OpenSocket* open = findOpen(socket);
    if (open == nullptr || open->listening || (data == nullptr && size > 0)) {
        return NetResult::Failed;
    }
    if (size == 0) {
        return NetResult::Done;
    }
    ssize_t put;
    do {
        // A peer gone makes the send fail here, never raise SIGPIPE.
        put = send(open->fd, data, size < SSIZE_MAX ? size : SSIZE_MAX, MSG_NOSIGNAL);
    } while (put < 0 && errno == EINTR);
    if (put >= 0) {
        sent = static_cast<size_t>(put);
        return NetResult::Done;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // As Winsock does: the write event comes again once there is room.
        platform::detail::reenableSocketEvent(socket, netEventWrite);
        return NetResult::WouldBlock;
    }
    return NetResult::Failed;
}

void netClose(NetSocket socket) {
    auto found = sockets().open.find(socket);
    if (found == sockets().open.end()) {
        return;
    }
    platform::detail::forgetSocket(socket);
    close(found->second.fd);
    sockets().open.erase(found);
}
