// The file calls of the Linux Win32 subset as the program uses them for its log: a handle
// that is not an open one fails and does nothing else; append access never truncates nor
// overwrites; the standard handles are there only while their descriptors are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Files : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/win32_files_test_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
    }
    void TearDown() override { unlink(path.c_str()); }

    // Sharing writing by default, so that a test may hold several handles on the file.
    HANDLE openForAppend(DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) const {
        return CreateFileA(path.c_str(), FILE_APPEND_DATA, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    bool write(HANDLE file, const std::string& bytes) const {
        DWORD written = 0;
        return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }

    std::string path;
};

TEST_F(Files, HandlesThatAreNotOpenFailWithoutEffect) {
    HANDLE open = openForAppend();
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(write(open, "kept"));
    HANDLE closed = openForAppend();
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(closed));
    int local = 0;
    struct Case {
        const char* name;
        HANDLE handle;
    };
    const Case cases[] = {
        {"null", nullptr},
        {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE},
        {"a pointer to something else", static_cast<HANDLE>(&local)},
        {"inside a handle", static_cast<HANDLE>(static_cast<char*>(open) + 1)},
        {"a small number", reinterpret_cast<HANDLE>(static_cast<intptr_t>(1))},
        {"closed", closed},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        DWORD written = 99;
        EXPECT_FALSE(WriteFile(c.handle, "lost", 4, &written, nullptr)) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.name;
        EXPECT_EQ(written, 0u) << c.name;
        SetLastError(0);
        EXPECT_FALSE(FlushFileBuffers(c.handle)) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.name;
        SetLastError(0);
        DWORD high = 77;
        EXPECT_EQ(GetFileSize(c.handle, &high), INVALID_FILE_SIZE) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.name;
        EXPECT_EQ(high, 77u) << c.name;
        SetLastError(0);
        EXPECT_EQ(GetFileType(c.handle), FILE_TYPE_UNKNOWN) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.name;
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(c.handle)) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.name;
        // The open handle is untouched by all of it.
        EXPECT_EQ(GetFileSize(open, nullptr), 4u) << c.name;
    }
    EXPECT_EQ(local, 0);
    EXPECT_TRUE(write(open, "+"));
    EXPECT_TRUE(CloseHandle(open));
    EXPECT_EQ(readFile(path), "kept+");
}

TEST_F(Files, AppendAccessNeverTruncatesNorOverwrites) {
    {
        std::ofstream out(path, std::ios::binary);
        out << "first\r\n";
    }
    HANDLE one = openForAppend();
    HANDLE two = openForAppend();
    ASSERT_NE(one, INVALID_HANDLE_VALUE);
    ASSERT_NE(two, INVALID_HANDLE_VALUE);
    DWORD high = 1;
    EXPECT_EQ(GetFileSize(one, &high), 7u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(GetFileType(one), static_cast<DWORD>(FILE_TYPE_DISK));
    EXPECT_TRUE(write(one, "one\r\n"));
    EXPECT_TRUE(write(two, "two\r\n"));
    EXPECT_TRUE(FlushFileBuffers(one));
    // Someone else appends too: rows go after theirs, never over them.
    {
        std::ofstream other(path, std::ios::binary | std::ios::app);
        other << "other\r\n";
    }
    EXPECT_TRUE(write(one, "one again\r\n"));
    EXPECT_TRUE(CloseHandle(one));
    EXPECT_TRUE(CloseHandle(two));
    HANDLE reopened = openForAppend();
    ASSERT_NE(reopened, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(reopened, nullptr), 35u);
    EXPECT_TRUE(CloseHandle(reopened));
    EXPECT_EQ(readFile(path), "first\r\none\r\ntwo\r\nother\r\none again\r\n");
}

// As on Windows: the log's writer shares reading only, so a second program given the
// same file is refused and the file is left as it was; writers that share writing
// may append side by side, but not beside one that does not share.
TEST_F(Files, AWriterThatDoesNotShareWritingKeepsOtherWritersOut) {
    HANDLE owner = openForAppend(FILE_SHARE_READ);
    ASSERT_NE(owner, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(write(owner, "row\r\n"));
    for (const DWORD share : {FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE}) {
        SetLastError(0);
        EXPECT_EQ(openForAppend(share), INVALID_HANDLE_VALUE) << share;
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << share;
        EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE)
            << share;
    }
    EXPECT_EQ(readFile(path), "row\r\n");
    ASSERT_TRUE(CloseHandle(owner));

    HANDLE one = openForAppend();
    HANDLE two = openForAppend();
    ASSERT_NE(one, INVALID_HANDLE_VALUE);
    ASSERT_NE(two, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openForAppend(FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(CloseHandle(one));
    EXPECT_TRUE(CloseHandle(two));
    HANDLE again = openForAppend(FILE_SHARE_READ);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(again));
}

TEST_F(Files, OpeningFailsWithTheCause) {
    struct Case {
        const char* path;
        DWORD error;
    };
    const Case cases[] = {
        {"", ERROR_PATH_NOT_FOUND},
        {"/nonexistent-win32-files-folder/x.csv", ERROR_PATH_NOT_FOUND},
        {"/tmp", ERROR_ACCESS_DENIED},
        {"/dev/null/x", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(CreateFileA(c.path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE)
            << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    const std::string tooLong(5000, 'n');
    EXPECT_EQ(CreateFileA(tooLong.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(Files, AFullDiskIsTold) {
    HANDLE full = CreateFileA("/dev/full", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(full), static_cast<DWORD>(FILE_TYPE_CHAR));
    DWORD written = 5;
    EXPECT_FALSE(WriteFile(full, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(CloseHandle(full));
}

// Standard output closed: there is no standard handle, and a file opened meanwhile does not
// become one (it would get the descriptor standard output had).
TEST_F(Files, WithStandardOutputClosedThereIsNoStandardHandle) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    close(STDOUT_FILENO);
    const HANDLE before = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE file = openForAppend();
    const bool wrote = file != INVALID_HANDLE_VALUE && write(file, "row\r\n");
    const HANDLE after = GetStdHandle(STD_OUTPUT_HANDLE);
    const bool fileTookStandardOutput = fcntl(STDOUT_FILENO, F_GETFD) >= 0;
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(before, nullptr);
    EXPECT_TRUE(wrote);
    EXPECT_EQ(after, nullptr);
    EXPECT_FALSE(fileTookStandardOutput);
    if (file != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(CloseHandle(file));
    }
    EXPECT_EQ(readFile(path), "row\r\n");

    // Open again, the standard handle is there, one for all asks, never closed by its
    // CloseHandle.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), out);
    EXPECT_NE(GetStdHandle(STD_ERROR_HANDLE), out);
    EXPECT_TRUE(CloseHandle(out));
    EXPECT_GE(fcntl(STDOUT_FILENO, F_GETFD), 0);
    SetLastError(0);
    EXPECT_EQ(GetStdHandle(12345), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A pipe whose reader has gone: the write fails, as on Windows, and raises no signal that
// would end the program (the window front leaves SIGPIPE as it is).
TEST_F(Files, APipeWhoseReaderHasGoneFailsTheWriteWithoutASignal) {
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    HANDLE pipe = openForAppend();
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(pipe), static_cast<DWORD>(FILE_TYPE_PIPE));
    EXPECT_EQ(GetFileSize(pipe, nullptr), 0u);
    EXPECT_TRUE(write(pipe, "header\r\n"));
    EXPECT_TRUE(FlushFileBuffers(pipe));
    close(reader);
    struct sigaction saved {};
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &byDefault, &saved);
    DWORD written = 9;
    const BOOL wrote = WriteFile(pipe, "row\r\n", 5, &written, nullptr);
    const DWORD error = GetLastError();
    sigset_t pending;
    sigpending(&pending);
    sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(error, ERROR_NO_DATA);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    EXPECT_TRUE(CloseHandle(pipe));
}

}  // namespace
