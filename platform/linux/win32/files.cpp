// The file calls of the Win32 subset over POSIX descriptors. A file of its own, without
// the window machinery, so that the tests' recording stand-ins serve the same calls.
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/win32.h"

namespace {

thread_local DWORD lastError = 0;

// The handles handed out: the descriptor, or -1 for a free slot. Standard output and
// error have slots of their own, never closed by CloseHandle's descriptor close (the
// process keeps them), but forgotten like any other handle.
struct FileSlot {
    int fd = -1;
    bool standard = false;
};
constexpr int slotCount = 16;
FileSlot slots[slotCount];

FileSlot* slotOf(HANDLE handle) {
    for (FileSlot& slot : slots) {
        if (handle == static_cast<HANDLE>(&slot) && slot.fd >= 0) {
            return &slot;
        }
    }
    return nullptr;
}

HANDLE takeSlot(int fd, bool standard) {
    for (FileSlot& slot : slots) {
        if (slot.fd < 0) {
            slot = FileSlot{fd, standard};
            return static_cast<HANDLE>(&slot);
        }
    }
    return nullptr;
}

DWORD windowsError(int error) {
    switch (error) {
        case ENOENT:
            // With OPEN_ALWAYS only a missing folder makes a file not found.
            return ERROR_PATH_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EFBIG:
            return ERROR_HANDLE_DISK_FULL;
        case EIO:
            // A disk's medium error, a USB disk pulled out, a terminal that hung up.
            return ERROR_IO_DEVICE;
        case ENODEV:
            return ERROR_DEV_NOT_EXIST;
        case EPIPE:
            return ERROR_NO_DATA;
        case ENXIO:
            // A named pipe without a reader.
            return ERROR_PIPE_NOT_CONNECTED;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ETXTBSY:
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// A pipe whose reader has gone fails the write on Windows; here it would also raise
// SIGPIPE, which ends a program that has not set it aside (the window front does not).
// While held, the signal is blocked, and one the write raised is taken back.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeOnly_, &saved_);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~PipeSignalHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

    // After a write failed with EPIPE: the signal it raised is not delivered.
    void takeRaised() const {
        const int error = errno;
        if (!wasPending_) {
            const timespec none{};
            while (sigtimedwait(&pipeOnly_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        errno = error;
    }

private:
    sigset_t pipeOnly_;
    sigset_t saved_;
    bool wasPending_ = false;
};

// The descriptor of `fileName` opened with `flags` and without waiting (for a named
// pipe's reader); -1, with the last error set, when it cannot be.
int openWithoutWaiting(const char* fileName, int flags) {
    int fd;
    do {
        fd = open(fileName, flags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        lastError = windowsError(errno);
    }
    return fd;
}

// The open handle's slot for a read or write of `count` bytes at `buffer`, with the count
// done set to 0; null, with the last error set, when the call cannot be made.
FileSlot* slotForTransfer(HANDLE file, const void* buffer, DWORD count, LPDWORD done) {
    if (done != nullptr) {
        *done = 0;
    }
    FileSlot* slot = slotOf(file);
    if (slot == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (buffer == nullptr && count > 0) {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    return slot;
}

}  // namespace

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD error) {
    lastError = error;
}

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD, HANDLE) {
    if (fileName == nullptr || fileName[0] == '\0') {
        lastError = ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    if ((access & (GENERIC_WRITE | FILE_APPEND_DATA)) == 0 ||
        (creationDisposition != OPEN_ALWAYS && creationDisposition != CREATE_ALWAYS)) {
        // Only files to write (and read back) are served: the program opens nothing else.
        lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    int flags = ((access & GENERIC_READ) != 0 ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | O_NOCTTY;
    // Append access alone writes at the end whatever else writes to the file.
    if ((access & GENERIC_WRITE) == 0) {
        flags |= O_APPEND;
    }
    // Without a wait: a named pipe nobody reads would block the open for ever, before
    // the program has shown anything. Windows fails such an open too.
    int fd = openWithoutWaiting(fileName, flags);
    if (fd < 0) {
        return INVALID_HANDLE_VALUE;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        lastError = windowsError(errno);
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // Read access to a named pipe would open both its ends: the rows would wait in it
    // for a reader that is the program itself, and fill it. It is opened to write only,
    // which fails when no other program reads it.
    if ((flags & O_RDWR) != 0 && S_ISFIFO(info.st_mode)) {
        close(fd);
        flags = (flags & ~O_RDWR) | O_WRONLY;
        fd = openWithoutWaiting(fileName, flags);
        if (fd < 0) {
            return INVALID_HANDLE_VALUE;
        }
    }
    const int statusFlags = fcntl(fd, F_GETFL);
    if (statusFlags >= 0) {
        fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
    }
    // Started without standard output (or input, or error), the file would take its
    // descriptor: what the program writes there would land in the file, and the file
    // would pass for standard output. A Windows file handle is never a standard one.
    if (fd <= STDERR_FILENO) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        close(fd);
        if (moved < 0) {
            lastError = windowsError(error);
            return INVALID_HANDLE_VALUE;
        }
        fd = moved;
    }
    if (S_ISDIR(info.st_mode)) {
        close(fd);
        lastError = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    // Sharing, as Windows has it for files: a writer that does not share writing keeps
    // every other writer out, and one that does cannot open a file such a writer holds.
    // Between the programs that open files through these calls, a lock stands for it.
    if (S_ISREG(info.st_mode) &&
        flock(fd, ((shareMode & FILE_SHARE_WRITE) != 0 ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        close(fd);
        lastError = ERROR_SHARING_VIOLATION;
        return INVALID_HANDLE_VALUE;
    }
    // Emptied only once it is ours: a refused open leaves the file as it was.
    if (creationDisposition == CREATE_ALWAYS && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
        lastError = windowsError(errno);
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle = takeSlot(fd, false);
    if (handle == nullptr) {
        close(fd);
        lastError = ERROR_TOO_MANY_OPEN_FILES;
        return INVALID_HANDLE_VALUE;
    }
    lastError = 0;
    return handle;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED) {
    FileSlot* slot = slotForTransfer(file, buffer, bytesToWrite, bytesWritten);
    if (slot == nullptr) {
        return FALSE;
    }
    // A synchronous write on Windows returns once everything is written or it failed.
    const char* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    DWORD error = 0;
    {
        const PipeSignalHeld held;
        while (done < bytesToWrite) {
            const ssize_t n = write(slot->fd, bytes + done, bytesToWrite - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                if (n < 0 && errno == EPIPE) {
                    held.takeRaised();
                }
                error = n < 0 ? windowsError(errno) : ERROR_DISK_FULL;
                break;
            }
            done += static_cast<DWORD>(n);
        }
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = done;
    }
    lastError = error;
    return error == 0 ? TRUE : FALSE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
    FileSlot* slot = slotForTransfer(file, buffer, bytesToRead, bytesRead);
    if (slot == nullptr) {
        return FALSE;
    }
    ssize_t n;
    do {
        n = read(slot->fd, buffer, bytesToRead);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // A handle opened without read access.
        lastError = errno == EBADF ? ERROR_ACCESS_DENIED : windowsError(errno);
        return FALSE;
    }
    if (bytesRead != nullptr) {
        *bytesRead = static_cast<DWORD>(n);
    }
    lastError = 0;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    FileSlot* slot = slotOf(file);
    if (slot == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return INVALID_SET_FILE_POINTER;
    }
    const int whence =
        moveMethod == FILE_BEGIN ? SEEK_SET : (moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END);
    if (moveMethod > FILE_END) {
        lastError = ERROR_INVALID_PARAMETER;
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the distance is a signed 32-bit value, as on Windows.
    int64_t offset = distance;
    if (distanceHigh != nullptr) {
        offset = static_cast<int64_t>(
            (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
            static_cast<uint32_t>(distance));
    }
    const off_t position = lseek(slot->fd, static_cast<off_t>(offset), whence);
    if (position < 0) {
        lastError = errno == EINVAL ? ERROR_NEGATIVE_SEEK : windowsError(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr) {
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    }
    lastError = 0;
    return static_cast<DWORD>(static_cast<uint64_t>(position));
}

BOOL FlushFileBuffers(HANDLE file) {
    FileSlot* slot = slotOf(file);
    if (slot == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    struct stat info {};
    if (fstat(slot->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return TRUE;
    }
    if (fdatasync(slot->fd) != 0 && errno != EINVAL && errno != EROFS) {
        lastError = windowsError(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    FileSlot* slot = slotOf(file);
    struct stat info {};
    if (slot == nullptr || fstat(slot->fd, &info) != 0) {
        lastError = slot == nullptr ? ERROR_INVALID_HANDLE : windowsError(errno);
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
    if (sizeHigh != nullptr) {
        *sizeHigh = static_cast<DWORD>(size >> 32);
    }
    lastError = 0;
    return static_cast<DWORD>(size);
}

DWORD GetFileType(HANDLE file) {
    FileSlot* slot = slotOf(file);
    struct stat info {};
    if (slot == nullptr || fstat(slot->fd, &info) != 0) {
        lastError = ERROR_INVALID_HANDLE;
        return FILE_TYPE_UNKNOWN;
    }
    if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
        return FILE_TYPE_DISK;
    }
    if (S_ISCHR(info.st_mode)) {
        return FILE_TYPE_CHAR;
    }
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        return FILE_TYPE_PIPE;
    }
    return FILE_TYPE_UNKNOWN;
}

HANDLE GetStdHandle(DWORD which) {
    int fd;
    if (which == STD_OUTPUT_HANDLE) {
        fd = STDOUT_FILENO;
    } else if (which == STD_ERROR_HANDLE) {
        fd = STDERR_FILENO;
    } else {
        lastError = ERROR_INVALID_HANDLE;
        return INVALID_HANDLE_VALUE;
    }
    if (fcntl(fd, F_GETFD) < 0) {
        return nullptr;
    }
    for (FileSlot& slot : slots) {
        if (slot.fd == fd && slot.standard) {
            return static_cast<HANDLE>(&slot);
        }
    }
    const HANDLE handle = takeSlot(fd, true);
    if (handle == nullptr) {
        lastError = ERROR_TOO_MANY_OPEN_FILES;
    }
    return handle;
}

BOOL CloseHandle(HANDLE object) {
    FileSlot* slot = slotOf(object);
    if (slot == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    const int fd = slot->fd;
    const bool standard = slot->standard;
    slot->fd = -1;
    if (!standard && close(fd) != 0 && errno != EINTR) {
        lastError = windowsError(errno);
        return FALSE;
    }
    return TRUE;
}
