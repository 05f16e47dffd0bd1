// The remote interface's TCP sockets, the program's own small seam over the system: listen
// on an address, accept, and read and write without ever blocking, each socket's
// readiness told to a window as a message, the way Winsock's WSAAsyncSelect tells it. One
// implementation for each system: platform/windows/net_socket_windows.cpp (Winsock, whose
// WSAAsyncSelect posts the messages) and platform/linux/net_socket_posix.cpp (descriptors
// that the Linux subset's message loop watches). The program stays on its one thread:
// nothing here waits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// A socket: the system's handle held as an integer; netNoSocket is none.
typedef uintptr_t NetSocket;
constexpr NetSocket netNoSocket = ~static_cast<NetSocket>(0);

// Why a call failed.
enum class NetError : int32_t {
    None,
    AddressInvalid,      // not a numeric IPv4 or IPv6 address
    AddressInUse,        // another program listens on the port
    AddressUnavailable,  // no interface of this computer has the address
    AccessDenied,        // a port the program may not take
    TooManyOpen,         // the program or the system has too many sockets open
    Unsupported,         // IPv6 (or IPv4) is not available on this computer
    Other,               // anything else: `systemCode` says what
};

struct NetFailure {
    NetError kind;
    // The system's own code (errno on Linux, WSAGetLastError on Windows).
    uint32_t systemCode;
};

// The readiness a window is told of, as Winsock numbers it: the message's wParam is the
// socket, the low word of lParam the event, the high word an error code (0: none; the
// system's own code otherwise, as in NetFailure::systemCode: a close with one is a
// broken connection, a reset).
constexpr long netEventRead = 0x01;
constexpr long netEventWrite = 0x02;
constexpr long netEventAccept = 0x08;
constexpr long netEventClose = 0x20;

enum class NetResult : int32_t {
    Done,        // some bytes moved (or, for netAccept, a client came)
    WouldBlock,  // nothing now: wait for the next message
    Closed,      // the peer closed its side (netReceive only)
    Failed,      // the connection broke: close it
};

// Makes the system's sockets usable (WSAStartup on Windows); false with `failure` set.
bool netStart(NetFailure& failure);
// Undoes netStart, after every socket is closed.
void netStop();

// A socket listening on `address` (numeric: "127.0.0.1", "0.0.0.0", "::", "::1") and
// `port`, non-blocking, with room for a backlog of connections. IPv4 only in its dotted
// form of four numbers ("127.1" is AddressInvalid); "::" takes IPv4 clients as well. A
// restarted program gets its port back at once; another program listening on it keeps
// it (AddressInUse). netNoSocket, with `failure` set, when the address cannot be bound.
NetSocket netListen(const char* address, uint16_t port, NetFailure& failure);
// The port a listening socket was bound to (the one chosen by the system for port 0);
// 0 when it cannot be told.
uint16_t netBoundPort(NetSocket listener);

// Has `events` (netEvent* flags) of `socket` posted to `window` as `message`; events 0
// stops the messages. Every selected event that holds is told at once, then each is told
// once and again only after the call that consumes it: netAccept for an accept,
// netReceive for a read (and for a close that waits behind unread data), netSend that
// said WouldBlock for a write. So a handler that reads or accepts until WouldBlock, and
// writes until WouldBlock, misses nothing. A close comes once the data before it has been
// read. Selecting again starts afresh. False when the socket or window is unknown.
bool netSelect(NetSocket socket, HWND window, UINT message, long events);

// A client waiting on `listener`, non-blocking, or netNoSocket with WouldBlock (none
// waits) or Failed in `result`. `peer` receives "address:port", "[address]:port" for
// IPv6 (at most peerSize bytes, zero-terminated). The client's socket has the listener's
// selection, as Winsock gives it: a listener selected for netEventAccept alone gives it
// nothing that can come, and the caller selects what it wants of it.
NetSocket netAccept(NetSocket listener, char* peer, size_t peerSize, NetResult& result);
// Reads at most `size` bytes into `buffer`; `received` is the count on Done (0 when
// `size` is 0). Closed once the peer's data is all read.
NetResult netReceive(NetSocket socket, char* buffer, size_t size, size_t& received);
// Writes at most `size` bytes; `sent` is the count on Done (it may be fewer than asked).
NetResult netSend(NetSocket socket, const char* data, size_t size, size_t& sent);
// Closes the socket and stops its messages; a queued message for it may still arrive,
// and the calls above then fail on it.
void netClose(NetSocket socket);
