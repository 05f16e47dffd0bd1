// The remote interface: the counter served as a bench instrument on a raw TCP socket
// (SCPI-RAW), to scripts that drive it with VISA. A consumer of the readings like the log:
// every step's reading comes in through remoteTakeReading, as the cycle judged it.
//
// Two halves. The session (remote.cpp) holds each client's input, runs its lines of
// commands (core/scpi) against the program, keeps its error queue and status bytes, and
// answers queries that wait for a fresh reading; it never touches a socket, so the tests
// drive it with bytes and readings alone. The server (remote_sockets.cpp) listens,
// accepts, reads and writes through the socket seam (platform/net_socket.h), its
// readiness arriving as the main window's messages; nothing waits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/reading_log.h"
#include "core/reading.h"
#include "core/scpi.h"
#include "platform/net_socket.h"
#include "platform/win32.h"

struct Program;

// Clients served at once; one more is accepted and closed at once.
constexpr int32_t remoteClientsMax = 8;
// The longest line, its terminator not counted. A longer one is dropped up to its
// newline, with -363.
constexpr size_t remoteLineMax = 4096;
// A longest line with its "\r\n".
constexpr size_t remoteInputSize = remoteLineMax + 2;
// Answers waiting for a client to read them: a client that lets this much wait, beyond
// what the system's own socket buffers took, is disconnected.
constexpr size_t remoteOutputMax = 65536;
// Room kept free for the next answer: a line's commands run on only while it is there.
constexpr size_t remoteAnswerRoom = 512;
// A query waiting for a fresh reading is answered with the "no reading" value after this
// many ticks of the cycle (100 s): enough for two gates of the slowest input (0.1 Hz, 4
// periods) and the settling before them.
constexpr int32_t remoteWaitTicks = 2000;
// The window messages the sockets' readiness arrives as.
constexpr UINT remoteListenerMessage = WM_USER + 21;
constexpr UINT remoteClientMessage = WM_USER + 22;

// What READ? and FETCh? answer with (CONFigure, MEASure choose it).
enum class RemoteFunction : int32_t { Frequency, Period };

struct RemoteClient {
    NetSocket socket;
    bool open;
    // The server has read everything the socket had (until its next read message).
    bool readBlocked;
    // Its readiness came while a timer was due: it is served once the timer has run.
    bool held;
    char peer[64];
    // Bytes received and not yet run: whole lines first, then the start of the next.
    char input[remoteInputSize];
    size_t inputLength;
    // A line too long is being dropped up to its newline.
    bool discarding;
    // The line running: input[0 .. lineLength) ("\r" off), the next command at lineCursor.
    bool lineActive;
    size_t lineLength;
    size_t lineCursor;
    // The line's answers so far: the next one goes after a ";".
    bool lineAnswered;
    ScpiPath path;
    // A query waiting for a fresh reading (MEASure, READ): what it asks for, and what
    // came since it was asked.
    bool waiting;
    RemoteFunction waitFor;
    int32_t answersSeen;
    int32_t gatesSeen;
    int32_t waitTicks;
    // Answers not yet sent.
    char output[remoteOutputMax];
    size_t outputLength;
    ScpiErrorQueue errors;
    uint8_t eventStatus;
    uint8_t eventEnable;
    uint8_t serviceEnable;
};

struct RemoteServer {
    NetSocket listener;
    bool started;  // netStart was called
    uint16_t port;
    RemoteClient clients[remoteClientsMax];
    RemoteFunction function;
    // The verdict of the last step, and the last valid gate, while no gap (a stall, a
    // stale link, no counter) has come since.
    ReadingStatus lastStatus;
    bool haveReading;
    double frequencyHertz;
    double periodSeconds;
    double gateSeconds;
    // A client's lines are running: a reading that comes in meanwhile (a range command's
    // step) only answers the queries that wait.
    bool running;
    // Connections refused since the start, for the tests and the curious.
    int64_t refused;
    // When the last timer's reading came (GetTickCount): a tick or a look for the counter.
    DWORD lastTimerTicks;
    // A listener's accept that came while a timer was due, taken once the timer has run.
    bool acceptHeld;
    // Sockets' messages put off because a timer was due, for the tests and the curious.
    int64_t heldForTimer;
};

// Everything as at the start: no listener, no client. In place: the record is large.
void resetRemote(RemoteServer& server);

// ---- The session ---------------------------------------------------------------------------

// A client slot taken for `socket` (the tests pass netNoSocket); nullptr when all are in
// use.
RemoteClient* remoteAddClient(RemoteServer& server, NetSocket socket, const char* peer);
void remoteDropClient(RemoteClient& client);
// Bytes the client's input has room for now.
size_t remoteInputRoom(const RemoteClient& client);
// Takes `size` bytes (at most remoteInputRoom) the client sent, then runs what can run.
void remoteReceived(Program& program, HWND window, RemoteClient& client, const char* bytes,
                    size_t size);
// Runs every client's complete lines as far as they go: until a query waits for a reading,
// the input holds no whole line, or the output has no room for an answer.
void remoteRunAll(Program& program, HWND window);
// The reading of a step, as the cycle judged it: it answers the queries that wait for
// one, and is what FETCh? and the gate time answer with.
void remoteTakeReading(Program& program, HWND window, const Reading& reading,
                       ReadingOccasion occasion);
// Marks `count` bytes of the client's output as sent.
void remoteOutputSent(RemoteClient& client, size_t count);

// ---- The server ----------------------------------------------------------------------------

// Listens on `address` (numeric) and `port` (0: one the system chooses, kept in
// server.port). False with the reason in `error`, worded for the user.
bool openRemote(RemoteServer& server, const char* address, uint16_t port, char* error,
                size_t errorSize);
// The listener's readiness goes to `window` from now on.
void watchRemote(RemoteServer& server, HWND window);
// Every socket closed.
void closeRemote(RemoteServer& server);
// The window's messages: remoteListenerMessage and remoteClientMessage.
void remoteListenerEvent(Program& program, HWND window, WPARAM wParam, LPARAM lParam);
void remoteClientEvent(Program& program, HWND window, WPARAM wParam, LPARAM lParam);
// A reading from handOut: taken, then the answers it freed sent.
void serveRemoteReading(Program& program, HWND window, const Reading& reading,
                        ReadingOccasion occasion);
