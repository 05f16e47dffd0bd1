// The remote interface's sockets over Winsock 2 (platform/net_socket.h): non-blocking
// TCP, numeric addresses only, each socket's readiness posted to the window by
// WSAAsyncSelect itself. The listener holds its port with SO_EXCLUSIVEADDRUSE, so that
// no other program can bind it beside ours and take its clients; "::" takes IPv4
// clients too (IPV6_V6ONLY off, which Windows has on by default), as on Linux.
//
// The system headers of Winsock come before platform/win32.h's <windows.h>.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/net_socket.h"

namespace {

NetFailure failureOf(int error) {
    const auto code = static_cast<uint32_t>(error);
    switch (error) {
        case WSAEADDRINUSE:
            return {NetError::AddressInUse, code};
        case WSAEADDRNOTAVAIL:
            return {NetError::AddressUnavailable, code};
        case WSAEACCES:
            return {NetError::AccessDenied, code};
        case WSAEMFILE:
        case WSAENOBUFS:
            return {NetError::TooManyOpen, code};
        case WSAEAFNOSUPPORT:
        case WSAEPROTONOSUPPORT:
        case WSAESOCKTNOSUPPORT:
            return {NetError::Unsupported, code};
        default:
            return {NetError::Other, code};
    }
}

// Only the dotted form of IPv4 ("127.1" and "0x7f.0.0.1" read as typing mistakes) and
// the plain form of IPv6, with a zone after "%" ("fe80::1%eth0") that getaddrinfo then
// reads; no brackets, no spaces.
bool looksNumeric(const char* address) {
    if (address == nullptr) {
        return false;
    }
    IN_ADDR ipv4;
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
    IN6_ADDR ipv6;
    return inet_pton(AF_INET6, plain, &ipv6) == 1;
}

// "address:port", "[address]:port" for IPv6, an IPv4 client of "::" by its IPv4 address.
void describePeer(const sockaddr_storage& peer, int size, char* text, size_t textSize) {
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
    if (_strnicmp(host, "::ffff:", 7) == 0 && std::strchr(host + 7, ':') == nullptr) {
        shown = host + 7;
    }
    const bool ipv6 = std::strchr(shown, ':') != nullptr;
    std::snprintf(text, textSize, ipv6 ? "[%s]:%s" : "%s:%s", shown, port);
}

SOCKET systemSocket(NetSocket socket) {
    return static_cast<SOCKET>(socket);
}

int clamped(size_t size) {
    return size < static_cast<size_t>(INT_MAX) ? static_cast<int>(size) : INT_MAX;
}

}  // namespace

bool netStart(NetFailure& failure) {
    failure = {NetError::None, 0};
    WSADATA data;
    const int status = WSAStartup(MAKEWORD(2, 2), &data);
    if (status != 0) {
        failure = failureOf(status);
        return false;
    }
    return true;
}

void netStop() {
    WSACleanup();
}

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
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo* found = nullptr;
    const int status = getaddrinfo(address, service, &hints, &found);
    if (status != 0 || found == nullptr) {
        if (status == EAI_FAMILY || status == WSAEAFNOSUPPORT) {
            failure = {NetError::Unsupported, static_cast<uint32_t>(status)};
        } else if (status == EAI_MEMORY) {
            failure = {NetError::TooManyOpen, static_cast<uint32_t>(status)};
        } else {
            failure = {NetError::AddressInvalid, static_cast<uint32_t>(status)};
        }
        return netNoSocket;
    }
    const int family = found->ai_family;
    const SOCKET listener = socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        failure = failureOf(WSAGetLastError());
        freeaddrinfo(found);
        return netNoSocket;
    }
    const BOOL on = TRUE;
    const DWORD off = 0;
    u_long nonBlocking = 1;
    const bool ready =
        setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on) == 0 &&
        (family != AF_INET6 || setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY,
                                          reinterpret_cast<const char*>(&off), sizeof off) == 0) &&
        bind(listener, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0 &&
        listen(listener, SOMAXCONN) == 0 && ioctlsocket(listener, FIONBIO, &nonBlocking) == 0;
    const int error = WSAGetLastError();
    freeaddrinfo(found);
    if (!ready) {
        failure = failureOf(error);
        closesocket(listener);
        return netNoSocket;
    }
    return static_cast<NetSocket>(listener);
}

uint16_t netBoundPort(NetSocket listener) {
    sockaddr_storage bound = {};
    int size = sizeof bound;
    if (listener == netNoSocket ||
        getsockname(systemSocket(listener), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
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
    if (socket == netNoSocket || (events != 0 && !IsWindow(window))) {
        return false;
    }
    return WSAAsyncSelect(systemSocket(socket), window, events == 0 ? 0 : message, events) == 0;
}

NetSocket netAccept(NetSocket listener, char* peer, size_t peerSize, NetResult& result) {
    if (peer != nullptr && peerSize > 0) {
        peer[0] = '\0';
    }
    if (listener == netNoSocket) {
        result = NetResult::Failed;
        return netNoSocket;
    }
    sockaddr_storage address = {};
    int size = sizeof address;
    SOCKET client;
    do {
        size = sizeof address;
        client = accept(systemSocket(listener), reinterpret_cast<sockaddr*>(&address), &size);
        // A client that gave up while it waited in the backlog is simply not there.
    } while (client == INVALID_SOCKET && WSAGetLastError() == WSAECONNRESET);
    if (client == INVALID_SOCKET) {
        result = WSAGetLastError() == WSAEWOULDBLOCK ? NetResult::WouldBlock : NetResult::Failed;
        return netNoSocket;
    }
    // Accepted from a socket under WSAAsyncSelect, it is non-blocking already; a listener
    // that was never selected gives a blocking one, which must not be.
    u_long nonBlocking = 1;
    ioctlsocket(client, FIONBIO, &nonBlocking);
    // Each answer goes out as it is made, as an instrument's does: Nagle's rule would hold
    // an answer back while the one before is not yet acknowledged, and a client that
    // acknowledges late would wait for it.
    const BOOL noDelay = TRUE;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof noDelay);
    describePeer(address, size, peer, peerSize);
    result = NetResult::Done;
    return static_cast<NetSocket>(client);
}

NetResult netReceive(NetSocket socket, char* buffer, size_t size, size_t& received) {
    received = 0;
    if (socket == netNoSocket || (buffer == nullptr && size > 0)) {
        return NetResult::Failed;
    }
    if (size == 0) {
        // Winsock answers a read of nothing with 0, which would read as the peer's close;
        // the socket must still be one.
        int type = 0;
        int typeSize = sizeof type;
        return getsockopt(systemSocket(socket), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type),
                          &typeSize) == 0
                   ? NetResult::Done
                   : NetResult::Failed;
    }
    const int got = recv(systemSocket(socket), buffer, clamped(size), 0);
    if (got > 0) {
        received = static_cast<size_t>(got);
        return NetResult::Done;
    }
    if (got == 0) {
        return NetResult::Closed;
    }
    return WSAGetLastError() == WSAEWOULDBLOCK ? NetResult::WouldBlock : NetResult::Failed;
}

NetResult netSend(NetSocket socket, const char* data, size_t size, size_t& sent) {
    sent = 0;
    if (socket == netNoSocket || (data == nullptr && size > 0)) {
        return NetResult::Failed;
    }
    if (size == 0) {
        return NetResult::Done;
    }
    const int put = send(systemSocket(socket), data, clamped(size), 0);
    if (put != SOCKET_ERROR) {
        sent = static_cast<size_t>(put);
        return NetResult::Done;
    }
    return WSAGetLastError() == WSAEWOULDBLOCK ? NetResult::WouldBlock : NetResult::Failed;
}

void netClose(NetSocket socket) {
    if (socket != netNoSocket) {
        closesocket(systemSocket(socket));
    }
}
