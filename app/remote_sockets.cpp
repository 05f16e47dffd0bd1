// The remote interface's server: the listener and each client's socket, through the
// socket seam. Every call returns at once; readiness comes back as the main window's
// messages, so a slow or silent client never holds up the cycle's tick.
#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "app/remote.h"
#include "core/cycle.h"
#include "device/connection.h"

namespace {

// Clients accepted, and reads made, per message: another message follows while more
// wait, and the other messages (the tick among them) are handled in between.
constexpr int acceptsPerMessage = 32;
constexpr int readsPerMessage = 16;

const char* failureReason(const NetFailure& failure, char* text, size_t size) {
    switch (failure.kind) {
        case NetError::None:
            break;
        case NetError::AddressInvalid:
            return "the address is not a numeric IPv4 or IPv6 address";
        case NetError::AddressInUse:
            return "another program listens on that port";
        case NetError::AddressUnavailable:
            return "no network interface of this computer has that address";
        case NetError::AccessDenied:
            return "the program may not take that port";
        case NetError::TooManyOpen:
            return "too many sockets are open";
        case NetError::Unsupported:
            return "this computer has no network of that address's kind";
        case NetError::Other:
            break;
    }
    std::snprintf(text, size, "system error %u", static_cast<unsigned>(failure.systemCode));
    return text;
}

void disconnect(RemoteClient& client) {
    if (client.socket != netNoSocket) {
        netClose(client.socket);
    }
    remoteDropClient(client);
}

// Sends what waits, and lets the lines that waited for room run on. False when the
// client is gone: its connection broke, or it has let remoteOutputMax bytes wait.
bool flush(Program& program, HWND window, RemoteClient& client) {
    while (client.open && client.outputLength > 0) {
        size_t sent = 0;
        const NetResult result = netSend(client.socket, client.output, client.outputLength, sent);
        if (result == NetResult::Done) {
            const bool paused = remoteOutputMax - client.outputLength < remoteAnswerRoom;
            remoteOutputSent(client, sent);
            if (paused) {
                remoteRunAll(program, window);
            }
            continue;
        }
        if (result == NetResult::WouldBlock) {
            // The system holds what it can; a client whose answers fill our bound as well
            // does not read them.
            if (remoteOutputMax - client.outputLength < remoteAnswerRoom) {
                disconnect(client);
                return false;
            }
            return true;
        }
        disconnect(client);
        return false;
    }
    return client.open;
}

// Reads what the client sent, as far as its input has room, runs it, and sends the
// answers.
void serve(Program& program, HWND window, RemoteClient& client) {
    for (int reads = 0; reads < readsPerMessage; ++reads) {
        if (!flush(program, window, client)) {
            return;
        }
        const size_t room = remoteInputRoom(client);
        if (client.readBlocked || room == 0) {
            break;
        }
        char buffer[4096];
        const size_t wanted = room < sizeof buffer ? room : sizeof buffer;
        size_t received = 0;
        const NetResult result = netReceive(client.socket, buffer, wanted, received);
        if (result == NetResult::Done) {
            remoteReceived(program, window, client, buffer, received);
            continue;
        }
        if (result == NetResult::WouldBlock) {
            client.readBlocked = true;
            break;
        }
        // Closed or broken: what it asked and has not been answered goes with it.
        disconnect(client);
        return;
    }
    flush(program, window, client);
}

// Windows (and the Linux subset after it) makes a timer's message only when no other
// message waits, and a socket's readiness is a posted message: clients that send as fast
// as they are answered would keep the queue full and the cycle's tick from ever coming.
// So once the running timer is due, sockets' messages are put off (nothing is read, so
// no more come for those sockets), the queue empties, the timer runs, and its reading
// serves what was put off. The cycle's 50 ms tick runs while a counter is open, the
// look for one every second otherwise.
bool timerDue(const Program& program) {
    const DWORD period =
        program.deviceConnection.deviceHandle != nullptr ? cycleTickMs : watchPeriodMs;
    return static_cast<DWORD>(GetTickCount() - program.remote.lastTimerTicks) >= period;
}

void acceptClients(Program& program, HWND window) {
    RemoteServer& server = program.remote;
    for (int accepted = 0; accepted < acceptsPerMessage; ++accepted) {
        char peer[64];
        NetResult result = NetResult::Done;
        const NetSocket socket = netAccept(server.listener, peer, sizeof peer, result);
        if (socket == netNoSocket) {
            return;
        }
        RemoteClient* client = remoteAddClient(server, socket, peer);
        if (client == nullptr) {
            // Beyond the clients served: refused, at once.
            netClose(socket);
            ++server.refused;
            continue;
        }
        if (!netSelect(socket, window, remoteClientMessage,
                       netEventRead | netEventWrite | netEventClose)) {
            disconnect(*client);
        }
    }
}

void flushAll(Program& program, HWND window) {
    for (RemoteClient& client : program.remote.clients) {
        if (client.open && client.outputLength > 0) {
            flush(program, window, client);
        }
    }
}

}  // namespace

bool openRemote(RemoteServer& server, const char* address, uint16_t port, char* error,
                size_t errorSize) {
    NetFailure failure{};
    char code[40];
    if (!netStart(failure)) {
        std::snprintf(error, errorSize, "The remote interface cannot serve: %s.",
                      failureReason(failure, code, sizeof code));
        return false;
    }
    server.started = true;
    server.listener = netListen(address, port, failure);
    if (server.listener == netNoSocket) {
        const bool v6 = address[0] != '\0' && std::strchr(address, ':') != nullptr;
        std::snprintf(error, errorSize, "The remote interface cannot listen on %s%s%s:%u: %s.",
                      v6 ? "[" : "", address, v6 ? "]" : "", static_cast<unsigned>(port),
                      failureReason(failure, code, sizeof code));
        netStop();
        server.started = false;
        return false;
    }
    server.port = netBoundPort(server.listener);
    return true;
}

void watchRemote(RemoteServer& server, HWND window) {
    server.lastTimerTicks = GetTickCount();
    if (server.listener != netNoSocket) {
        netSelect(server.listener, window, remoteListenerMessage, netEventAccept);
    }
}

void closeRemote(RemoteServer& server) {
    for (RemoteClient& client : server.clients) {
        if (client.open) {
            disconnect(client);
        }
    }
    if (server.listener != netNoSocket) {
        netClose(server.listener);
        server.listener = netNoSocket;
    }
    if (server.started) {
        netStop();
        server.started = false;
    }
}

void remoteListenerEvent(Program& program, HWND window, WPARAM wParam, LPARAM) {
    RemoteServer& server = program.remote;
    if (server.listener == netNoSocket || static_cast<NetSocket>(wParam) != server.listener) {
        return;
    }
    if (timerDue(program)) {
        server.acceptHeld = true;
        ++server.heldForTimer;
        return;
    }
    acceptClients(program, window);
}

void remoteClientEvent(Program& program, HWND window, WPARAM wParam, LPARAM lParam) {
    const NetSocket socket = static_cast<NetSocket>(wParam);
    for (RemoteClient& client : program.remote.clients) {
        if (!client.open || client.socket != socket) {
            continue;
        }
        const long event = static_cast<long>(LOWORD(lParam));
        if (HIWORD(lParam) != 0) {
            disconnect(client);
            return;
        }
        if ((event & (netEventRead | netEventClose)) != 0) {
            client.readBlocked = false;
        }
        if (timerDue(program)) {
            client.held = true;
            ++program.remote.heldForTimer;
            return;
        }
        serve(program, window, client);
        return;
    }
    // A message queued for a socket closed since: nothing to do.
}

void serveRemoteReading(Program& program, HWND window, const Reading& reading,
                        ReadingOccasion occasion) {
    RemoteServer& server = program.remote;
    // A timer's reading: the cycle's tick, or a look for the counter while none is open.
    const bool fromTimer =
        occasion == ReadingOccasion::Tick || (occasion == ReadingOccasion::DeviceNews &&
                                              program.deviceConnection.deviceHandle == nullptr);
    if (fromTimer) {
        server.lastTimerTicks = GetTickCount();
    }
    remoteTakeReading(program, window, reading, occasion);
    // During a client's command the answers go out when its lines have run.
    if (server.listener == netNoSocket || server.running) {
        return;
    }
    flushAll(program, window);
    // Lines a freed query held back may have more to read behind them; and the timer
    // has run, so what waited for it is served.
    for (RemoteClient& client : server.clients) {
        if (!client.open || (client.held && !fromTimer)) {
            continue;
        }
        const bool wasHeld = client.held;
        client.held = false;
        if (wasHeld || (!client.readBlocked && !client.waiting)) {
            serve(program, window, client);
        }
    }
    if (fromTimer && server.acceptHeld) {
        server.acceptHeld = false;
        acceptClients(program, window);
    }
}
