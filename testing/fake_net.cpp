// The socket seam for the tests that draw through the recording Win32 stand-in: a
// computer without a network. Nothing listens or connects; every call fails as the
// real ones do when the system has no sockets to give. (The remote interface's session
// is tested without sockets; its server against the real ones.)
#include "platform/net_socket.h"

bool netStart(NetFailure& failure) {
    failure = NetFailure{NetError::None, 0};
    return true;
}

void netStop() {}

NetSocket netListen(const char*, uint16_t, NetFailure& failure) {
    failure = NetFailure{NetError::Unsupported, 0};
    return netNoSocket;
}

uint16_t netBoundPort(NetSocket) {
    return 0;
}

bool netSelect(NetSocket, HWND, UINT, long) {
    return false;
}

NetSocket netAccept(NetSocket, char* peer, size_t peerSize, NetResult& result) {
    if (peerSize > 0) {
        peer[0] = '\0';
    }
    result = NetResult::Failed;
    return netNoSocket;
}

NetResult netReceive(NetSocket, char*, size_t, size_t& received) {
    received = 0;
    return NetResult::Failed;
}

NetResult netSend(NetSocket, const char*, size_t, size_t& sent) {
    sent = 0;
    return NetResult::Failed;
}

void netClose(NetSocket) {}
