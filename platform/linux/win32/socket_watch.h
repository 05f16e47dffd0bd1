// Between the remote interface's sockets (platform/linux/net_socket_posix.cpp) and the
// subset's message loop, which watches their descriptors and posts each socket's
// readiness to a window, as Winsock's WSAAsyncSelect does on Windows. Private to the
// Linux platform: only the socket file includes it (the subset's own part is
// sockets.cpp).
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace platform::detail {

// Has the loop watch descriptor `fd` of `socket` (its handle, the messages' wParam) for
// `events` (the netEvent* flags of platform/net_socket.h) and post `message` to
// `window` for each. A listening socket is told only netEventAccept. It replaces any
// earlier selection, every selected event enabled again; events 0 stops the watch.
// False, and nothing changed, when the window is unknown (with events other than 0).
bool watchSocket(uintptr_t socket, int fd, bool listening, HWND window, UINT message, long events);
// The socket is being closed: nothing more is told of it, even of its descriptor's
// number used again by another socket.
void forgetSocket(uintptr_t socket);
// The call that consumes `event` (netAccept: accept, netReceive: read and the close
// that waits for the data before it, netSend after it would have blocked: write) was
// made: the event is told again when it holds.
void reenableSocketEvent(uintptr_t socket, long event);

}  // namespace platform::detail
