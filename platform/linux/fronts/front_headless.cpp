// The front without a display: windows exist only as the texts drawn on them. The
// waits move a virtual clock or sleep on the real one, and the screen's lines can be
// kept live on a terminal, which then serves as the keyboard.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <map>
#include <vector>

#include "platform/linux/fronts/fronts.h"

namespace platform::detail {

namespace {

// The program's font is 24 pixels to a half-width cell.
constexpr int pixelsPerColumn = 24;
constexpr uint64_t idleSleepMicros = 1000000;

// A line of terminal cells. A wide character's second cell holds no text; a text
// written over half of one blanks the other half, as on the window.
class CellLine {
public:
    // Returns how many cells the text took.
    int write(int column, const std::string& utf8) {
        const int first = column;
        for (size_t i = 0; i < utf8.size();) {
            auto byte = static_cast<unsigned char>(utf8[i]);
            size_t size = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            std::string character = utf8.substr(i, size);
            int width = isWide(character) ? 2 : 1;
            for (int k = 0; k < width; ++k) {
                clear(column + k);
            }
            cells_[column] = Cell{character, false};
            if (width == 2) {
                cells_[column + 1] = Cell{"", true};
            }
            column += width;
            i += size;
        }
        return column - first;
    }

    std::string text() const {
        std::string out;
        for (const Cell& cell : cells_) {
            out += cell.text;
        }
        return out;
    }

private:
    struct Cell {
        std::string text = " ";
        bool continuation = false;
    };

    static bool isWide(const std::string& character) {
        auto byte = static_cast<unsigned char>(character[0]);
        if (byte < 0x80 || character.size() < 3) {
            return false;  // ASCII and the two-byte forms (Greek "μ" included) are narrow
        }
        uint32_t code = byte & 0x0F;
        for (size_t k = 1; k < character.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(character[k]) & 0x3F);
        }
        return !(code >= 0xFF61 && code <= 0xFF9F);  // half-width katakana
    }

    // Makes `column` a plain blank cell, blanking the other half of a wide character.
    void clear(int column) {
        if (static_cast<size_t>(column) >= cells_.size()) {
            cells_.resize(column + 1);
        }
        if (cells_[column].continuation && column > 0) {
            cells_[column - 1] = Cell{};
        } else if (static_cast<size_t>(column) + 1 < cells_.size() &&
                   cells_[column + 1].continuation) {
            cells_[column + 1] = Cell{};
        }
        cells_[column] = Cell{};
    }

    std::vector<Cell> cells_;
};

volatile sig_atomic_t interrupted = 0;
volatile sig_atomic_t resized = 0;
// The program was stopped (Ctrl-Z, SIGSTOP) and has been continued since.
volatile sig_atomic_t continued = 0;
// Whether the keyboard is in the program's mode now, and its settings from before,
// which the stop handler gives back.
volatile sig_atomic_t keyboardTaken = 0;
termios keyboardBefore = {};

// Whether the program's process group is the one in the foreground of the terminal on
// `fd`, its controlling terminal: only that group may change its settings or read it
// without being stopped.
bool inForeground(int fd) {
    const pid_t group = tcgetpgrp(fd);
    return group >= 0 && group == getpgrp();
}

// Whether the readout may be drawn on `fd`: anything but a terminal, a terminal that
// is not the program's controlling one, or its own in the foreground. In the background
// the readout would be written among the shell's lines, and with `stty tostop` the
// write would stop the program.
bool mayDraw(int fd) {
    return !isatty(fd) || tcgetpgrp(fd) < 0 || inForeground(fd);
}

// Ctrl-Z: the terminal gets its settings back before the program stops, as the shell
// that takes it back expects; on SIGCONT the program goes on from here and takes the
// keyboard again when it is in the foreground (`fg`), not in the background (`bg`).
// Only async-signal-safe calls.
void onSuspend(int) {
    const int savedErrno = errno;
    if (keyboardTaken && inForeground(STDIN_FILENO)) {
        tcsetattr(STDIN_FILENO, TCSANOW, &keyboardBefore);
    }
    keyboardTaken = 0;
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    struct sigaction mine = {};
    sigaction(SIGTSTP, &stop, &mine);
    sigset_t suspend;
    sigemptyset(&suspend);
    sigaddset(&suspend, SIGTSTP);
    raise(SIGTSTP);
    // Blocked while this handler runs: unblocked, the signal stops the program here.
    sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
    sigprocmask(SIG_BLOCK, &suspend, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
    continued = 1;
    errno = savedErrno;
}

void onContinue(int) {
    continued = 1;
}

// Holds Ctrl-Z off while the keyboard's settings change, so that the stop handler
// never sees them half changed.
class SuspendHeld {
public:
    SuspendHeld() {
        sigset_t suspend;
        sigemptyset(&suspend);
        sigaddset(&suspend, SIGTSTP);
        sigprocmask(SIG_BLOCK, &suspend, &before_);
    }
    ~SuspendHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SuspendHeld(const SuspendHeld&) = delete;
    SuspendHeld& operator=(const SuspendHeld&) = delete;

private:
    sigset_t before_;
};

void onInterrupt(int) {
    interrupted = 1;
}

void onResize(int) {
    resized = 1;
}

// Ctrl-C, Ctrl-\, the terminal hanging up and a polite kill all close the window, so
// that the program ends its own way and the terminal gets its settings back.
constexpr int closingSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// Whether the output can no longer be written: a write failed (a full disk, a reader
// that went away). The program then ends rather than run on unseen.
bool outputFailed(FILE* terminal) {
    return std::ferror(stdout) != 0 || (terminal != nullptr && std::ferror(terminal) != 0);
}

class HeadlessFront : public Front {
public:
    explicit HeadlessFront(const FrontConfig& config) : terminal_(config.liveReadout) {
        // A reader that goes away (`| head`) is a failed write like any other, seen
        // through the stream's error, not a signal that kills the program on the spot.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &savedPipeAction_);
        // With the live readout on the real clock, the terminal is the keyboard too:
        // characters unbuffered and unechoed, Ctrl-C closing the window. The terminal is
        // taken at the first wait, once the log is open, and only while the program is
        // in its foreground: started with `&` it records without it.
        if (terminal_ != nullptr && config.clock == ClockKind::Real) {
            wantKeyboard_ = isatty(STDIN_FILENO) != 0;
            watchSignals();
        }
        // A terminal that changed its size may have rewrapped or cleared the readout:
        // the next refresh writes every line again.
        if (terminal_ != nullptr && isatty(fileno(terminal_))) {
            struct sigaction action = {};
            action.sa_handler = onResize;
            // A write to the terminal that the signal interrupts goes on: an interrupted
            // one would count as output that failed and end the program.
            action.sa_flags = SA_RESTART;
            watchingResize_ = sigaction(SIGWINCH, &action, &savedResizeAction_) == 0;
        }
    }

    ~HeadlessFront() override {
        restoreTerminal();
        releaseSignals();
        if (watchingResize_) {
            sigaction(SIGWINCH, &savedResizeAction_, nullptr);
        }
        sigaction(SIGPIPE, &savedPipeAction_, nullptr);
    }

    void createWindow(uintptr_t window, const std::string&, const MenuBar*, int, int) override {
        windows_.push_back(window);
    }

    void screenChanged() override { dirty_ = true; }

    void showWindow(uintptr_t window, bool) override {
        // Another window's lines come or go under the main one's.
        if (!windows_.empty() && window != windows_.front()) {
            dirty_ = true;
        }
    }

    void destroyWindow(uintptr_t window) override {
        refreshTerminal();
        const bool another = !windows_.empty() && window != windows_.front();
        windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
        if (another) {
            dirty_ = true;
        }
        // The last window gone, the program is ending: whatever it still says should
        // reach a terminal that reads lines again.
        if (windows_.empty()) {
            restoreTerminal();
            releaseSignals();
        }
    }

    bool wait(std::optional<uint64_t> deadline) override {
        followTerminal();
        refreshTerminal();
        if (outputFailed(terminal_) && !windows_.empty()) {
            sendClose(windows_.front());
            return true;
        }
        const std::vector<WatchedDescriptor> sockets = watchedDescriptors();
        if (virtualClock()) {
            // Virtual time jumps to the next timer: the program's sockets are looked at
            // before each message, so their clients are served between the jumps. With
            // no timer, a client of a socket is the one thing that can still come: the
            // wait is for it, the clock standing still.
            if (!deadline) {
                if (sockets.empty()) {
                    std::fputs(
                        "virtual time: no timer runs and nothing is scheduled, so nothing "
                        "can happen any more; ending the run\n",
                        stderr);
                    return false;
                }
                waitForInput(sockets, -1);
                return true;
            }
            platformWaitUntilMicros(*deadline);
            return true;
        }
        uint64_t until = deadline.value_or(nowMicros() + idleSleepMicros);
        if (!watchingSignals_ && sockets.empty()) {
            platformWaitUntilMicros(until);
            return true;
        }
        // The keys are read only while the program has the keyboard; a signal (a close,
        // a continue after `fg`) ends the wait early either way, and so does a socket.
        uint64_t now = nowMicros();
        int timeoutMs = until > now ? static_cast<int>((until - now + 999) / 1000) : 0;
        waitForInput(sockets, timeoutMs);
        if (interrupted && !windows_.empty()) {
            interrupted = 0;
            sendClose(windows_.front());
        }
        return true;
    }

private:
    // Waits at most `timeoutMs` (-1: for ever) for a key, when the program has the
    // keyboard, or a watched socket, and reads the keys.
    void waitForInput(const std::vector<WatchedDescriptor>& sockets, int timeoutMs) {
        std::vector<pollfd> inputs;
        inputs.reserve(sockets.size() + 1);
        inputs.push_back(pollfd{keyboardTaken ? STDIN_FILENO : -1, POLLIN, 0});
        for (const WatchedDescriptor& socket : sockets) {
            inputs.push_back(pollfd{socket.fd, socket.events, 0});
        }
        if (poll(inputs.data(), inputs.size(), timeoutMs) > 0 && keyboardTaken &&
            inputs[0].revents != 0) {
            readKeys();
        }
    }

    // The closing signals close the window; Ctrl-Z and SIGCONT are followed; a read of
    // the keyboard from the background fails rather than stop the program. A signal
    // that was ignored when the program started (SIGHUP under nohup) stays ignored.
    void watchSignals() {
        for (size_t i = 0; i < std::size(closingSignals); ++i) {
            takeSignal(closingSignals[i], onInterrupt, 0, savedClosingActions_[i]);
        }
        // A write or a read that a stop and a continue come between goes on, as it
        // would without the handlers; the wait's poll returns early all the same.
        takeSignal(SIGTSTP, onSuspend, SA_RESTART, savedSuspendAction_);
        takeSignal(SIGCONT, onContinue, SA_RESTART, savedContinueAction_);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGTTIN, &ignore, &savedTtinAction_);
        watchingSignals_ = true;
    }

    static void takeSignal(int signalNumber, void (*handler)(int), int flags,
                           struct sigaction& saved) {
        sigaction(signalNumber, nullptr, &saved);
        if (saved.sa_handler == SIG_IGN) {
            return;
        }
        struct sigaction action = {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigaction(signalNumber, &action, nullptr);
    }

    void releaseSignals() {
        if (!watchingSignals_) {
            return;
        }
        watchingSignals_ = false;
        for (size_t i = 0; i < std::size(closingSignals); ++i) {
            sigaction(closingSignals[i], &savedClosingActions_[i], nullptr);
        }
        sigaction(SIGTSTP, &savedSuspendAction_, nullptr);
        sigaction(SIGCONT, &savedContinueAction_, nullptr);
        sigaction(SIGTTIN, &savedTtinAction_, nullptr);
    }

    // Takes the keyboard when the program is in the foreground and does not have it,
    // and after a continue draws the whole readout anew below what the shell wrote.
    void followTerminal() {
        bool reapply = false;
        if (continued) {
            continued = 0;
            shown_.clear();
            redrawAll_ = true;
            // Stopped by SIGSTOP, which no handler sees, the keyboard is still counted
            // as taken, but the shell may have set its own settings meanwhile.
            reapply = keyboardTaken != 0;
        }
        if (!wantKeyboard_ || windows_.empty()) {
            return;
        }
        SuspendHeld held;
        if (!inForeground(STDIN_FILENO)) {
            // Moved to the background without a Ctrl-Z: the settings are the shell's now.
            keyboardTaken = 0;
            return;
        }
        if (keyboardTaken && !reapply) {
            return;
        }
        if (!keyboardTaken && tcgetattr(STDIN_FILENO, &keyboardBefore) != 0) {
            return;
        }
        termios keys = keyboardBefore;
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        keys.c_cc[VMIN] = 0;
        keys.c_cc[VTIME] = 0;
        keyboardTaken = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
    }

    void restoreTerminal() {
        SuspendHeld held;
        if (!keyboardTaken) {
            return;
        }
        keyboardTaken = 0;
        // In the background the terminal's settings are the shell's, not ours to set.
        if (inForeground(STDIN_FILENO)) {
            tcsetattr(STDIN_FILENO, TCSANOW, &keyboardBefore);
        }
    }

    // Printable characters go to the window as WM_CHAR, Escape closes it as a window's
    // close button does (the program ends on it as on its menu's exit item); the escape
    // sequences of other keys are ignored whole.
    void readKeys() {
        char bytes[64];
        ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0 || windows_.empty()) {
            return;
        }
        if (bytes[0] == '\x1b') {
            if (got == 1) {
                postInput(windows_.front(), WM_CLOSE, 0, 0);
            }
            return;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
                postInput(windows_.front(), WM_CHAR, static_cast<unsigned char>(bytes[i]), 0);
            }
        }
    }

    // The readout's lines are rewritten in place, each only when its text changed: the
    // program draws several times a second, mostly the same texts with a digit or two
    // new. The cursor rests at the start of the line below the readout between refreshes.
    void refreshTerminal() {
        if (resized) {
            resized = 0;
            redrawAll_ = true;
        }
        if (terminal_ == nullptr || !(dirty_ || redrawAll_)) {
            return;
        }
        if (!mayDraw(fileno(terminal_))) {
            // Drawn again whole, from where the cursor is, back in the foreground.
            shown_.clear();
            pending_.clear();
            redrawAll_ = true;
            return;
        }
        // A refresh the terminal has not taken whole goes first; until it has, the lines
        // on the terminal are not yet those of shown_.
        if (!pending_.empty() && !writeToTerminal()) {
            return;
        }
        dirty_ = false;
        std::vector<std::string> lines;
        appendLines(lines, screenTexts(), pixelsPerColumn);
        // Below the main window's readout, each other top-level window shown: its title,
        // then the texts drawn in it (not in its children, which hold its chart).
        for (const OpenWindow& open : topLevelWindows()) {
            if (open.visible && !windows_.empty() && open.window != mainWindow()) {
                lines.push_back("[" + open.titleUtf8 + "]");
                // Its texts are smaller than the readout's: a column is its own
                // characters' width, so that a value drawn after a label stays after it.
                appendLines(lines, screenTextsOf(open.window), 0);
            }
        }
        std::string out;
        const int shownCount = static_cast<int>(shown_.size());
        if (redrawAll_ || lines.size() != shown_.size()) {
            // From the readout's first line down, everything below it cleared.
            if (shownCount > 0) {
                out += "\x1b[" + std::to_string(shownCount) + "A";
            }
            for (const std::string& line : lines) {
                out += "\r\x1b[2K" + line + "\n";
            }
            out += "\x1b[J";
        } else {
            int cursor = shownCount;
            for (int i = 0; i < shownCount; ++i) {
                if (lines[i] == shown_[i]) {
                    continue;
                }
                moveCursor(out, i - cursor);
                out += "\r\x1b[2K" + lines[i] + "\n";
                cursor = i + 1;
            }
            moveCursor(out, shownCount - cursor);
        }
        redrawAll_ = false;
        shown_ = std::move(lines);
        if (out.empty()) {
            return;
        }
        if (!isatty(fileno(terminal_))) {
            std::fputs(out.c_str(), terminal_);
            std::fflush(terminal_);
            return;
        }
        pending_ = std::move(out);
        writeToTerminal();
    }

    // Writes what a terminal takes now of the pending refresh, never waiting: a terminal
    // whose output is stopped (Ctrl-S) takes nothing, and a signal ends the write, so
    // that Ctrl-C, a kill or Esc is seen at once. The rest is written at a later refresh.
    // True once all of it is written. A write that fails goes through the stream, so that
    // its error is the stream's, seen as output that failed.
    bool writeToTerminal() {
        // Sent to the background between the check and the write, the program writes
        // these lines rather than be stopped by them under `stty tostop`.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction before = {};
        sigaction(SIGTTOU, &ignore, &before);
        const bool whole = writePending();
        sigaction(SIGTTOU, &before, nullptr);
        return whole;
    }

    bool writePending() {
        std::fflush(terminal_);
        const int fd = fileno(terminal_);
        size_t done = 0;
        while (done < pending_.size()) {
            pollfd ready{fd, POLLOUT, 0};
            if (poll(&ready, 1, 0) <= 0) {
                break;
            }
            const ssize_t n = write(fd, pending_.data() + done, pending_.size() - done);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                break;
            }
            if (n <= 0) {
                std::fputs(pending_.c_str() + done, terminal_);
                std::fflush(terminal_);
                done = pending_.size();
                break;
            }
            done += static_cast<size_t>(n);
        }
        pending_.erase(0, done);
        if (!pending_.empty()) {
            dirty_ = true;
        }
        return pending_.empty();
    }

    // One terminal line per text row, texts at the column nearest their x, a column being
    // `columnPixels` wide, or (0) the width of the text's own half-width characters:
    // another window's texts are smaller than the readout's, and a value drawn after its
    // label stays after it. There each text of a row also starts a blank beyond the one
    // to its left at the least, whatever its font.
    static void appendLines(std::vector<std::string>& lines, const std::vector<ScreenText>& texts,
                            int columnPixels) {
        std::map<int, CellLine> rows;
        std::map<int, std::vector<const ScreenText*>> byRow;
        for (const ScreenText& text : texts) {
            byRow[text.y].push_back(&text);
        }
        const bool keepApart = columnPixels <= 0;
        for (auto& [y, row] : byRow) {
            if (keepApart) {
                std::stable_sort(
                    row.begin(), row.end(),
                    [](const ScreenText* a, const ScreenText* b) { return a->x < b->x; });
            }
            int free = 0;  // the first column after the texts written so far, and a blank
            for (const ScreenText* text : row) {
                int pixels = columnPixels > 0 ? columnPixels : text->height / 2;
                pixels = pixels > 0 ? pixels : pixelsPerColumn;
                int column = std::max(0, (text->x + pixels / 2) / pixels);
                if (keepApart) {
                    column = std::max(column, free);
                }
                free = column + rows[y].write(column, text->utf8) + 1;
            }
        }
        for (const auto& [y, row] : rows) {
            lines.push_back(row.text());
        }
    }

    HWND mainWindow() const { return reinterpret_cast<HWND>(windows_.front()); }

    // Moves the cursor `lines` lines down (up when negative), in its column.
    static void moveCursor(std::string& out, int lines) {
        if (lines != 0) {
            out += "\x1b[" + std::to_string(lines < 0 ? -lines : lines) + (lines < 0 ? "A" : "B");
        }
    }

    FILE* terminal_;
    // The terminal is the keyboard whenever the program is in its foreground.
    bool wantKeyboard_ = false;
    bool watchingSignals_ = false;
    struct sigaction savedClosingActions_[std::size(closingSignals)] = {};
    struct sigaction savedSuspendAction_ = {};
    struct sigaction savedContinueAction_ = {};
    struct sigaction savedTtinAction_ = {};
    struct sigaction savedPipeAction_ = {};
    std::vector<uintptr_t> windows_;
    bool dirty_ = false;
    // The first refresh writes every line.
    bool redrawAll_ = true;
    // The lines on the terminal, top to bottom, once pending_ is written.
    std::vector<std::string> shown_;
    // What the terminal has not taken yet of the last refresh.
    std::string pending_;
    bool watchingResize_ = false;
    struct sigaction savedResizeAction_ = {};
};

}  // namespace

std::unique_ptr<Front> makeHeadlessFront(const FrontConfig& config) {
    return std::make_unique<HeadlessFront>(config);
}

}  // namespace platform::detail
