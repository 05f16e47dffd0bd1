// The socket seam (platform/net_socket.h) held to one behaviour on both systems: one
// source built twice, on Linux against the POSIX sockets and the subset's message loop,
// and with mingw-w64 against Winsock and the system's Win32, run under Wine
// (tests/windows/run_wine_order_test.sh net_socket_test), so that what the program's
// server sees is the same on both.
//
// The clients are the system's own blocking sockets on the loopback. A test waits for a
// socket's message with a timer as a guard: the timer only ends a wait that would
// otherwise hang; how long anything took is never checked.
//
// Prints a line per test and one per failed check; exits 0 when every check passes.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/net_socket.h"
#include "platform/win32.h"

#ifndef _WIN32
#include "platform/linux/run/run.h"

// The subset looks up a window class's menu among the program's resources; this test
// program has none that its window uses.
namespace {
constexpr PmMenuItemResource testMenuItems[] = {{"Exit", 100}};
constexpr PmMenuPopupResource testMenuPopups[] = {{"File", testMenuItems, 1}};
}  // namespace
const PmMenuResource pmMenuResources[] = {{1, testMenuPopups, 1}};
const int pmMenuResourceCount = 1;
#endif

namespace {

// --- the checks ------------------------------------------------------------------------

const char* currentTest = "";
int failures = 0;
int failuresBefore = 0;

void fail(int line, const char* format, ...) {
    std::printf("FAIL %s (line %d): ", currentTest, line);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::printf("\n");
    ++failures;
}

#define CHECK(condition)                      \
    do {                                      \
        if (!(condition)) {                   \
            fail(__LINE__, "%s", #condition); \
        }                                     \
    } while (false)

#define CHECK_EQ(actual, expected)                                                            \
    do {                                                                                      \
        const long long actualValue = static_cast<long long>(actual);                         \
        const long long expectedValue = static_cast<long long>(expected);                     \
        if (actualValue != expectedValue) {                                                   \
            fail(__LINE__, "%s is %lld, expected %lld", #actual, actualValue, expectedValue); \
        }                                                                                     \
    } while (false)

#define CHECK_TEXT(actual, expected)                                                     \
    do {                                                                                 \
        const std::string actualText = (actual);                                         \
        const std::string expectedText = (expected);                                     \
        if (actualText != expectedText) {                                                \
            fail(__LINE__, "%s is \"%s\", expected \"%s\"", #actual, actualText.c_str(), \
                 expectedText.c_str());                                                  \
        }                                                                                \
    } while (false)

const char* resultName(NetResult result) {
    switch (result) {
        case NetResult::Done:
            return "Done";
        case NetResult::WouldBlock:
            return "WouldBlock";
        case NetResult::Closed:
            return "Closed";
        case NetResult::Failed:
            return "Failed";
    }
    return "?";
}

#define CHECK_RESULT(actual, expected)                                                 \
    do {                                                                               \
        const NetResult actualResult = (actual);                                       \
        if (actualResult != (expected)) {                                              \
            fail(__LINE__, "%s is %s, expected %s", #actual, resultName(actualResult), \
                 resultName(expected));                                                \
        }                                                                              \
    } while (false)

// --- the clients: the system's blocking sockets ----------------------------------------

#ifdef _WIN32
typedef SOCKET ClientFd;
constexpr ClientFd noClient = INVALID_SOCKET;
void closeFd(ClientFd fd) {
    closesocket(fd);
}
#else
typedef int ClientFd;
constexpr ClientFd noClient = -1;
void closeFd(ClientFd fd) {
    close(fd);
}
#endif

// A client connected to `address` (numeric) and `port`; a read that would wait longer
// than the guard fails instead of hanging the test.
ClientFd connectClient(const char* address, uint16_t port) {
    sockaddr_storage to = {};
    socklen_t size = 0;
    if (std::strchr(address, ':') != nullptr) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&to);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(port);
        if (inet_pton(AF_INET6, address, &six->sin6_addr) != 1) {
            return noClient;
        }
        size = sizeof *six;
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&to);
        four->sin_family = AF_INET;
        four->sin_port = htons(port);
        if (inet_pton(AF_INET, address, &four->sin_addr) != 1) {
            return noClient;
        }
        size = sizeof *four;
    }
    ClientFd fd = socket(to.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (fd == noClient) {
        return noClient;
    }
#ifdef _WIN32
    DWORD guardMs = 10000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&guardMs),
               sizeof guardMs);
#else
    timeval guard = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
#endif
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), size) != 0) {
        closeFd(fd);
        return noClient;
    }
    return fd;
}

bool clientSend(ClientFd fd, const std::string& text) {
    return send(fd, text.data(), static_cast<int>(text.size()), 0) == static_cast<int>(text.size());
}

// Reads until `count` bytes came, the peer closed or the guard ran out.
std::string clientReceive(ClientFd fd, size_t count) {
    std::string got;
    char buffer[65536];
    while (got.size() < count) {
        const size_t want = count - got.size() < sizeof buffer ? count - got.size() : sizeof buffer;
        const int n = static_cast<int>(recv(fd, buffer, static_cast<int>(want), 0));
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// Closes with a reset instead of the orderly close: the connection is broken.
void clientReset(ClientFd fd) {
    linger abort = {};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    closeFd(fd);
}

// --- the window the sockets' messages go to -------------------------------------------

constexpr UINT socketMessage = WM_USER + 1;
constexpr UINT markerMessage = WM_USER + 2;
constexpr UINT_PTR guardTimer = 99;
constexpr UINT guardMs = 10000;
HWND window = nullptr;

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void makeWindow() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.lpszClassName = "NETSOCKETTEST";
    RegisterClassA(&windowClass);
    window = CreateWindowExA(0, "NETSOCKETTEST", "sockets", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 200, 100, nullptr, nullptr, nullptr, nullptr);
}

// The socket messages that came while waiting, as words: "accept", "read", "write",
// "close", "close:error" (with an error code), each for the socket awaited only.
struct Seen {
    std::string words;
    int count(const char* word) const {
        int n = 0;
        const size_t length = std::strlen(word);
        for (size_t at = words.find(word); at != std::string::npos; at = words.find(word, at + 1)) {
            const bool starts = at == 0 || words[at - 1] == ' ';
            const bool ends = at + length == words.size() || words[at + length] == ' ';
            n += starts && ends ? 1 : 0;
        }
        return n;
    }
};

const char* eventWord(long event) {
    switch (event) {
        case netEventRead:
            return "read";
        case netEventWrite:
            return "write";
        case netEventAccept:
            return "accept";
        case netEventClose:
            return "close";
    }
    return "other";
}

// Takes and dispatches messages until `socket`'s `event` came (true), the marker came
// (with event 0: true), or the guard timer ran out (false). Every message of `socket`
// is noted in `seen`, with the last one's lParam in `lastParam`.
bool waitFor(NetSocket socket, long event, Seen* seen = nullptr, LPARAM* lastParam = nullptr) {
    SetTimer(window, guardTimer, guardMs, nullptr);
    bool came = false;
    for (;;) {
        MSG taken = {};
        if (GetMessageA(&taken, nullptr, 0, 0) <= 0) {
            fail(__LINE__, "the message loop ended while waiting for %s", eventWord(event));
            break;
        }
        if (taken.hwnd == window && taken.message == WM_TIMER && taken.wParam == guardTimer) {
            break;
        }
        if (taken.hwnd == window && taken.message == markerMessage && event == 0) {
            came = true;
            break;
        }
        if (taken.hwnd == window && taken.message == socketMessage && taken.wParam == socket) {
            const long what = LOWORD(taken.lParam);
            const unsigned error = HIWORD(taken.lParam);
            if (seen != nullptr) {
                if (!seen->words.empty()) {
                    seen->words.push_back(' ');
                }
                seen->words.append(eventWord(what));
                if (error != 0) {
                    seen->words.append(":error");
                }
            }
            if (lastParam != nullptr) {
                *lastParam = taken.lParam;
            }
            if (what == event) {
                came = true;
                break;
            }
            continue;
        }
        TranslateMessage(&taken);
        DispatchMessageA(&taken);
    }
    KillTimer(window, guardTimer);
    return came;
}

// The socket messages already told, up to a marker posted now.
Seen toldSoFar(NetSocket socket) {
    Seen seen;
    PostMessageA(window, markerMessage, 0, 0);
    waitFor(socket, 0, &seen);
    return seen;
}

// Reads until WouldBlock (or Closed, Failed), all that came.
std::string receiveAll(NetSocket socket, NetResult* last = nullptr) {
    std::string got;
    char buffer[1000];
    for (int guard = 0; guard < 100000; ++guard) {
        size_t received = 0;
        const NetResult result = netReceive(socket, buffer, sizeof buffer, received);
        if (result != NetResult::Done) {
            if (last != nullptr) {
                *last = result;
            }
            break;
        }
        got.append(buffer, received);
    }
    return got;
}

struct Server {
    NetSocket listener = netNoSocket;
    uint16_t port = 0;
};

// Listening on `address`, port chosen by the system, its accepts told to the window.
Server listenOn(const char* address) {
    Server server;
    NetFailure failure = {};
    server.listener = netListen(address, 0, failure);
    CHECK(server.listener != netNoSocket);
    CHECK_EQ(failure.kind, NetError::None);
    server.port = netBoundPort(server.listener);
    CHECK(server.port != 0);
    CHECK(netSelect(server.listener, window, socketMessage, netEventAccept));
    return server;
}

// Waits for the accept and takes the one client, selected for reads, writes and its close.
NetSocket acceptOne(const Server& server, std::string* peer = nullptr) {
    if (!waitFor(server.listener, netEventAccept)) {
        fail(__LINE__, "no accept was told");
        return netNoSocket;
    }
    char text[64];
    NetResult result = NetResult::Failed;
    const NetSocket client = netAccept(server.listener, text, sizeof text, result);
    CHECK_RESULT(result, NetResult::Done);
    if (peer != nullptr) {
        *peer = text;
    }
    if (client != netNoSocket) {
        CHECK(
            netSelect(client, window, socketMessage, netEventRead | netEventWrite | netEventClose));
    }
    return client;
}

void begin(const char* name) {
    currentTest = name;
    failuresBefore = failures;
}

void end() {
    std::printf("%s %s\n", failures == failuresBefore ? "ok  " : "FAIL", currentTest);
}

bool startsWith(const std::string& text, const char* start) {
    return text.compare(0, std::strlen(start), start) == 0;
}

// Whether Nagle's rule is off on an accepted socket, asked of the system itself: the
// handle is the SOCKET on Windows, the descriptor in its low 32 bits here.
bool answersGoOutAtOnce(NetSocket socket) {
#ifdef _WIN32
    BOOL on = FALSE;
    int size = sizeof on;
    return getsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY,
                      reinterpret_cast<char*>(&on), &size) == 0 &&
           on != FALSE;
#else
    int on = 0;
    socklen_t size = sizeof on;
    return getsockopt(static_cast<int>(socket & 0xFFFFFFFFu), IPPROTO_TCP, TCP_NODELAY, &on,
                      &size) == 0 &&
           on != 0;
#endif
}

// --- the tests -------------------------------------------------------------------------

void aClientIsAcceptedReadWrittenAndClosed() {
    begin("a client is accepted, read until WouldBlock, written to, and its close told");
    Server server = listenOn("127.0.0.1");
    ClientFd client = connectClient("127.0.0.1", server.port);
    CHECK(client != noClient);
    std::string peer;
    NetSocket accepted = acceptOne(server, &peer);
    CHECK(startsWith(peer, "127.0.0.1:"));
    // An answer is not held back behind the one before it (Nagle's rule), as an
    // instrument's socket does not.
    CHECK(answersGoOutAtOnce(accepted));
    char text[64];
    NetResult result = NetResult::Done;
    CHECK(netAccept(server.listener, text, sizeof text, result) == netNoSocket);
    CHECK_RESULT(result, NetResult::WouldBlock);

    // A connected socket that can be written to says so once it is selected.
    CHECK(waitFor(accepted, netEventWrite));
    CHECK(clientSend(client, "*IDN?\nMEAS:FREQ?\n"));
    CHECK(waitFor(accepted, netEventRead));
    NetResult last = NetResult::Done;
    CHECK_TEXT(receiveAll(accepted, &last), "*IDN?\nMEAS:FREQ?\n");
    CHECK_RESULT(last, NetResult::WouldBlock);

    size_t sent = 0;
    CHECK_RESULT(netSend(accepted, "pulsemeter\n", 11, sent), NetResult::Done);
    CHECK_EQ(sent, 11);
    CHECK_TEXT(clientReceive(client, 11), "pulsemeter\n");

    closeFd(client);
    LPARAM param = 0;
    CHECK(waitFor(accepted, netEventClose, nullptr, &param));
    CHECK_EQ(HIWORD(param), 0);
    size_t received = 0;
    char buffer[16];
    CHECK_RESULT(netReceive(accepted, buffer, sizeof buffer, received), NetResult::Closed);
    netClose(accepted);
    netClose(server.listener);
    end();
}

void anAcceptIsToldOnceUntilTaken() {
    begin("an accept is told once, and again only after netAccept");
    Server server = listenOn("127.0.0.1");
    ClientFd first = connectClient("127.0.0.1", server.port);
    ClientFd second = connectClient("127.0.0.1", server.port);
    CHECK(first != noClient && second != noClient);
    CHECK(waitFor(server.listener, netEventAccept));
    // Both clients wait, but nothing more is told before netAccept.
    CHECK_EQ(toldSoFar(server.listener).count("accept"), 0);
    char text[64];
    NetResult result = NetResult::Failed;
    NetSocket a = netAccept(server.listener, text, sizeof text, result);
    CHECK_RESULT(result, NetResult::Done);
    NetSocket b = netAccept(server.listener, text, sizeof text, result);
    CHECK_RESULT(result, NetResult::Done);
    CHECK(a != netNoSocket && b != netNoSocket && a != b);
    CHECK(netAccept(server.listener, text, sizeof text, result) == netNoSocket);
    CHECK_RESULT(result, NetResult::WouldBlock);
    // A client after netAccept is told again.
    ClientFd third = connectClient("127.0.0.1", server.port);
    CHECK(waitFor(server.listener, netEventAccept));
    NetSocket c = netAccept(server.listener, text, sizeof text, result);
    CHECK_RESULT(result, NetResult::Done);
    for (NetSocket s : {a, b, c, server.listener}) {
        netClose(s);
    }
    for (ClientFd fd : {first, second, third}) {
        closeFd(fd);
    }
    end();
}

void aReadIsToldOnceUntilReadAndTheCloseAfterTheData() {
    begin("a read is told once until netReceive; a close after data comes once it is read");
    Server server = listenOn("127.0.0.1");
    ClientFd client = connectClient("127.0.0.1", server.port);
    NetSocket accepted = acceptOne(server);
    CHECK(clientSend(client, "abc"));
    CHECK(waitFor(accepted, netEventRead));
    CHECK(clientSend(client, "def"));
    closeFd(client);
    // More data and the peer's close, but the read was not consumed yet: nothing new.
    const Seen before = toldSoFar(accepted);
    CHECK_EQ(before.count("read"), 0);
    CHECK_EQ(before.count("close"), 0);
    NetResult last = NetResult::Done;
    std::string got = receiveAll(accepted, &last);
    // The data may come in one read or two, followed by the peer's close.
    if (last == NetResult::WouldBlock) {
        CHECK(waitFor(accepted, netEventRead));
        got += receiveAll(accepted, &last);
    }
    CHECK_TEXT(got, "abcdef");
    CHECK_RESULT(last, NetResult::Closed);
    Seen after;
    CHECK(waitFor(accepted, netEventClose, &after));
    netClose(accepted);
    netClose(server.listener);
    end();
}

void aClientThatNeverReadsMakesSendsWouldBlock() {
    begin(
        "a client that never reads: netSend says WouldBlock, never waits; its reading "
        "tells a write again");
    Server server = listenOn("127.0.0.1");
    ClientFd client = connectClient("127.0.0.1", server.port);
    NetSocket accepted = acceptOne(server);
    CHECK(waitFor(accepted, netEventWrite));
    static char block[65536];
    std::memset(block, 'x', sizeof block);
    size_t total = 0;
    NetResult result = NetResult::Done;
    // Far more than any system buffers for one connection.
    for (int i = 0; i < 4096 && result == NetResult::Done; ++i) {
        size_t sent = 0;
        result = netSend(accepted, block, sizeof block, sent);
        total += sent;
    }
    CHECK_RESULT(result, NetResult::WouldBlock);
    CHECK(total > 0);
    CHECK_TEXT(clientReceive(client, total), std::string(total, 'x'));
    CHECK(waitFor(accepted, netEventWrite));
    size_t sent = 0;
    CHECK_RESULT(netSend(accepted, "more\n", 5, sent), NetResult::Done);
    CHECK_EQ(sent, 5);
    CHECK_TEXT(clientReceive(client, 5), "more\n");
    netClose(accepted);
    netClose(server.listener);
    closeFd(client);
    end();
}

void aBrokenConnectionFailsAndNeverRaisesASignal() {
    begin("a client's reset is told as a close (with its error on Linux); sends then fail");
    Server server = listenOn("127.0.0.1");
    ClientFd client = connectClient("127.0.0.1", server.port);
    NetSocket accepted = acceptOne(server);
    CHECK(waitFor(accepted, netEventWrite));
    clientReset(client);
    LPARAM param = 0;
    CHECK(waitFor(accepted, netEventClose, nullptr, &param));
#ifndef _WIN32
    // Windows tells the reset's error (WSAECONNRESET) too, but Wine leaves it out.
    CHECK(HIWORD(param) != 0);
#endif
    NetResult result = NetResult::Done;
    for (int i = 0; i < 16 && result == NetResult::Done; ++i) {
        size_t sent = 0;
        result = netSend(accepted, "answer\n", 7, sent);
    }
    CHECK_RESULT(result, NetResult::Failed);
    netClose(accepted);
    netClose(server.listener);
    end();
}

void listeningFailuresAreNamed() {
    begin("what cannot be listened on says why");
    Server server = listenOn("127.0.0.1");
    NetFailure failure = {};
    CHECK(netListen("127.0.0.1", server.port, failure) == netNoSocket);
    CHECK_EQ(failure.kind, NetError::AddressInUse);
    CHECK(failure.systemCode != 0);
    // An address of no interface here (TEST-NET-1: never any computer's).
    CHECK(netListen("192.0.2.1", 0, failure) == netNoSocket);
    CHECK_EQ(failure.kind, NetError::AddressUnavailable);
    const char* const invalid[] = {
        "",           "localhost",  "127.1", "1.2.3.4.5",    "256.0.0.1", "::g",     " 127.0.0.1",
        "127.0.0.1 ", "0x7f.0.0.1", "[::1]", "127.0.0.1:80", "::1 ",      "1::2::3", nullptr};
    for (const char* address : invalid) {
        failure = NetFailure{};
        const NetSocket socket = netListen(address, 0, failure);
        if (socket != netNoSocket || failure.kind != NetError::AddressInvalid) {
            fail(__LINE__, "\"%s\" gave kind %d", address == nullptr ? "(null)" : address,
                 static_cast<int>(failure.kind));
            netClose(socket);
        }
    }
    netClose(server.listener);
    end();
}

void aClosedOrUnknownSocketFailsEveryCall() {
    begin("a closed or unknown socket fails every call");
    Server server = listenOn("127.0.0.1");
    ClientFd client = connectClient("127.0.0.1", server.port);
    NetSocket accepted = acceptOne(server);
    netClose(accepted);
    netClose(server.listener);
    char buffer[16];
    size_t moved = 1;
    CHECK_RESULT(netReceive(accepted, buffer, sizeof buffer, moved), NetResult::Failed);
    CHECK_EQ(moved, 0);
    CHECK_RESULT(netSend(accepted, "x", 1, moved), NetResult::Failed);
    CHECK(!netSelect(accepted, window, socketMessage, netEventRead));
    CHECK(!netSelect(server.listener, window, socketMessage, netEventAccept));
    CHECK(!netSelect(netNoSocket, window, socketMessage, netEventAccept));
    CHECK_EQ(netBoundPort(server.listener), 0);
    NetResult result = NetResult::Done;
    CHECK(netAccept(server.listener, buffer, sizeof buffer, result) == netNoSocket);
    CHECK_RESULT(result, NetResult::Failed);
    netClose(accepted);  // twice: nothing happens
    closeFd(client);

    // A window that is not there.
    Server other = listenOn("127.0.0.1");
    CHECK(!netSelect(other.listener, reinterpret_cast<HWND>(uintptr_t{0x7ff0}), socketMessage,
                     netEventAccept));
    netClose(other.listener);
    end();
}

// Whether this computer has IPv6 on its loopback: a test of it is skipped otherwise.
bool haveIpv6() {
    NetFailure failure = {};
    const NetSocket probe = netListen("::1", 0, failure);
    netClose(probe);
    return probe != netNoSocket;
}

void ipv6AndBothFamiliesOnTheUnspecifiedAddress() {
    begin("\"::1\" takes IPv6 clients, \"::\" takes IPv4 ones too");
    if (!haveIpv6()) {
        std::printf("     (skipped: no IPv6 loopback here)\n");
        end();
        return;
    }
    Server six = listenOn("::1");
    ClientFd client = connectClient("::1", six.port);
    std::string peer;
    NetSocket accepted = acceptOne(six, &peer);
    CHECK(startsWith(peer, "[::1]:"));
    netClose(accepted);
    closeFd(client);
    netClose(six.listener);

    Server any = listenOn("::");
    client = connectClient("127.0.0.1", any.port);
    CHECK(client != noClient);
    accepted = acceptOne(any, &peer);
    CHECK(startsWith(peer, "127.0.0.1:"));
    netClose(accepted);
    closeFd(client);
    netClose(any.listener);
    end();
}

#ifndef _WIN32
// The subset's virtual clock ends a run when nothing can happen any more; a watched
// socket can still bring a client, so the loop waits for it instead.
void onTheVirtualClockAWatchedSocketKeepsTheRunAlive() {
    begin("virtual clock: no timer, a socket watched: the loop waits for its client");
    platform::platformStart(platform::FrontConfig{});
    makeWindow();
    Server server = listenOn("127.0.0.1");
    const uint16_t port = server.port;
    // The client comes after the loop has begun to wait (or before: either way it is
    // the accept that comes, never the end of the run).
    std::thread late([port] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ClientFd fd = connectClient("127.0.0.1", port);
        if (fd != noClient) {
            closeFd(fd);
        }
    });
    MSG taken = {};
    CHECK_EQ(GetMessageA(&taken, nullptr, 0, 0), TRUE);
    CHECK_EQ(taken.message, socketMessage);
    CHECK_EQ(LOWORD(taken.lParam), netEventAccept);
    CHECK_EQ(platform::platformNowMicros(), 0);
    late.join();
    netClose(server.listener);
    // Nothing watched, no timer: the run ends as before.
    CHECK_EQ(GetMessageA(&taken, nullptr, 0, 0), FALSE);
    CHECK_EQ(taken.wParam, platform::FrontConfig{}.idleQuitCode);
    end();
}
#endif

}  // namespace

int main() {
#ifndef _WIN32
    // The real clock, so that the guard timer is a real one.
    platform::FrontConfig config;
    config.clock = platform::ClockKind::Real;
    platform::platformStart(config);
#endif
    NetFailure failure = {};
    if (!netStart(failure)) {
        std::printf("FAILED: netStart: kind %d, code %u\n", static_cast<int>(failure.kind),
                    static_cast<unsigned>(failure.systemCode));
        return 1;
    }
    makeWindow();
    if (window == nullptr) {
        std::printf("FAILED: no window\n");
        return 1;
    }
    aClientIsAcceptedReadWrittenAndClosed();
    anAcceptIsToldOnceUntilTaken();
    aReadIsToldOnceUntilReadAndTheCloseAfterTheData();
    aClientThatNeverReadsMakesSendsWouldBlock();
    aBrokenConnectionFailsAndNeverRaisesASignal();
    listeningFailuresAreNamed();
    aClosedOrUnknownSocketFailsEveryCall();
    ipv6AndBothFamiliesOnTheUnspecifiedAddress();
    DestroyWindow(window);
#ifndef _WIN32
    onTheVirtualClockAWatchedSocketKeepsTheRunAlive();
#endif
    netStop();
    std::printf("%s: %d failed check(s)\n", failures == 0 ? "all passed" : "FAILED", failures);
    return failures == 0 ? 0 : 1;
}
