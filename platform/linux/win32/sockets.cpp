// The message loop's watch over the program's sockets: what WSAAsyncSelect does on
// Windows. Each selected event is told to the window once, as a posted message whose
// wParam is the socket and whose lParam holds the event in its low word and an error
// code (errno here) in its high word, and told again only after the call that consumes
// it. The loop asks without waiting before it looks at its queue (postReadySockets);
// the fronts wait on the same descriptors (watchedDescriptors) when there is nothing to
// do. A descriptor is waited on only while one of its events can still be told, so a
// socket whose data the program leaves unread never keeps the loop spinning.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/fronts/fronts.h"
#include "platform/linux/win32/socket_watch.h"
#include "platform/linux/win32/subset_state.h"
#include "platform/net_socket.h"

namespace {

using platform::subset::WatchedSocket;

std::vector<WatchedSocket>& watched() {
    return platform::subset::state().sockets.watched;
}

WatchedSocket* findWatched(uintptr_t socket) {
    auto found = std::find_if(watched().begin(), watched().end(),
                              [socket](const WatchedSocket& w) { return w.socket == socket; });
    return found == watched().end() ? nullptr : &*found;
}

// Bytes received and not yet read.
int pendingBytes(int fd) {
    int pending = 0;
    return ioctl(fd, FIONREAD, &pending) == 0 ? pending : 0;
}

// The poll flags of what can still be told of `w`; 0 for nothing.
short interest(const WatchedSocket& w) {
    if (w.ended || w.enabled == 0) {
        return 0;
    }
    if (w.listening) {
        return (w.enabled & netEventAccept) != 0 ? POLLIN : 0;
    }
    short events = 0;
    // Once the peer has closed, the descriptor stays readable for good: only data still
    // unread makes a read event.
    if ((w.enabled & netEventRead) != 0 && (!w.peerDone || pendingBytes(w.fd) > 0)) {
        events |= POLLIN;
    }
    if ((w.enabled & netEventClose) != 0 && !w.closeWaitsForRead) {
        events |= POLLRDHUP;
    }
    if ((w.enabled & netEventWrite) != 0) {
        events |= POLLOUT;
    }
    return events;
}

void tell(WatchedSocket& w, long event, int error) {
    w.enabled &= ~event;
    const uint32_t word =
        (static_cast<uint32_t>(error & 0xFFFF) << 16) | static_cast<uint32_t>(event & 0xFFFF);
    PostMessageA(platform::subset::makeHandle<HWND>(w.window), w.message,
                 static_cast<WPARAM>(w.socket), static_cast<LPARAM>(word));
}

int socketError(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

// What poll found on a connected socket, told as Winsock tells it: the close only once
// the data before it has been read, a broken connection as a close with its error.
void handleConnected(WatchedSocket& w, short found) {
    if ((found & POLLERR) != 0) {
        const int error = socketError(w.fd);
        if ((w.selected & netEventClose) != 0) {
            tell(w, netEventClose, error);
        }
        w.ended = true;
        return;
    }
    const int pending = pendingBytes(w.fd);
    const bool peerClosed =
        (found & (POLLRDHUP | POLLHUP)) != 0 || ((found & POLLIN) != 0 && pending == 0);
    if (pending > 0 && (found & POLLIN) != 0 && (w.enabled & netEventRead) != 0) {
        tell(w, netEventRead, 0);
    }
    if (peerClosed) {
        w.peerDone = true;
        if (pending > 0) {
            w.closeWaitsForRead = (w.enabled & netEventRead) == 0;
        } else if ((w.enabled & netEventClose) != 0) {
            tell(w, netEventClose, (found & POLLHUP) != 0 ? socketError(w.fd) : 0);
        }
    }
    if ((found & POLLOUT) != 0 && (w.enabled & netEventWrite) != 0) {
        tell(w, netEventWrite, 0);
    }
    // Both directions gone (a reset after its error was told): nothing more can come.
    if ((found & POLLHUP) != 0 && pending == 0) {
        w.ended = true;
    }
}

void handle(WatchedSocket& w, short found) {
    if (w.listening) {
        if ((found & POLLIN) != 0 && (w.enabled & netEventAccept) != 0) {
            tell(w, netEventAccept, 0);
        }
        if ((found & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            w.ended = true;
        }
        return;
    }
    if ((found & POLLNVAL) != 0) {
        w.ended = true;
        return;
    }
    handleConnected(w, found);
}

}  // namespace

namespace platform::subset {

void postReadySockets() {
    std::vector<WatchedSocket>& list = watched();
    if (list.empty()) {
        return;
    }
    std::vector<pollfd> descriptors;
    std::vector<size_t> owners;
    for (size_t i = 0; i < list.size(); ++i) {
        const short events = interest(list[i]);
        if (events != 0) {
            descriptors.push_back(pollfd{list[i].fd, events, 0});
            owners.push_back(i);
        }
    }
    if (descriptors.empty()) {
        return;
    }
    int ready;
    do {
        ready = poll(descriptors.data(), descriptors.size(), 0);
    } while (ready < 0 && errno == EINTR);
    for (size_t k = 0; ready > 0 && k < descriptors.size(); ++k) {
        if (descriptors[k].revents != 0) {
            handle(list[owners[k]], descriptors[k].revents);
        }
    }
}

}  // namespace platform::subset

namespace platform::detail {

std::vector<WatchedDescriptor> watchedDescriptors() {
    std::vector<WatchedDescriptor> descriptors;
    for (const WatchedSocket& w : watched()) {
        const short events = interest(w);
        if (events != 0) {
            descriptors.push_back(WatchedDescriptor{w.fd, events});
        }
    }
    return descriptors;
}

bool watchSocket(uintptr_t socket, int fd, bool listening, HWND window, UINT message, long events) {
    if (events == 0) {
        forgetSocket(socket);
        return true;
    }
    if (subset::findWindow(window) == nullptr) {
        return false;
    }
    WatchedSocket entry{socket, fd, listening, subset::handleOf(window), message, events, events};
    WatchedSocket* existing = findWatched(socket);
    if (existing != nullptr) {
        *existing = entry;
    } else {
        watched().push_back(entry);
    }
    return true;
}

void forgetSocket(uintptr_t socket) {
    std::erase_if(watched(), [socket](const WatchedSocket& w) { return w.socket == socket; });
}

void reenableSocketEvent(uintptr_t socket, long event) {
    WatchedSocket* w = findWatched(socket);
    if (w == nullptr) {
        return;
    }
    w->enabled |= event & w->selected;
    if ((event & netEventRead) != 0) {
        w->closeWaitsForRead = false;
    }
}

}  // namespace platform::detail
