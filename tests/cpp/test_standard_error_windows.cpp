// Standard error on Windows: a pipe or a file gets the line's UTF-8 bytes, a console gets
// UTF-16 and shows it whatever its code page. A console can only be had under wine when
// the process starts on a terminal: the console run starts this unit so (see
// cmake/windows.cmake); elsewhere its console half is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "util/standard_error.h"
#include "util/utf16.h"

#include <windows.h>

using namespace std::string_literals;

namespace {

// The module's line with CJK text, a character outside the basic plane, a byte that is
// not UTF-8 and a NUL.
const std::string kLine = "连接 TVX 失败！\xF0\x9F\x98\x80 \xFF\0."s;

// Makes `handle` standard error while the object lives.
class StandardErrorAs {
public:
    explicit StandardErrorAs(HANDLE handle) : saved_(::GetStdHandle(STD_ERROR_HANDLE)) {
        ::SetStdHandle(STD_ERROR_HANDLE, handle);
    }
    ~StandardErrorAs() { ::SetStdHandle(STD_ERROR_HANDLE, saved_); }
    StandardErrorAs(const StandardErrorAs&) = delete;
    StandardErrorAs& operator=(const StandardErrorAs&) = delete;

private:
    HANDLE saved_;
};

std::string read_all(HANDLE handle) {
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    return out;
}

TEST(StandardError, APipeOrAFileGetsTheBytesAsTheyAre) {
    {
        SCOPED_TRACE("a pipe");
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
        {
            const StandardErrorAs redirected(write_end);
            tavrix::util::write_standard_error_line(kLine);
        }
        ::CloseHandle(write_end);
        EXPECT_EQ(read_all(read_end), kLine + "\n");
        ::CloseHandle(read_end);
    }
    {
        SCOPED_TRACE("a file");
        wchar_t folder[MAX_PATH];
        wchar_t path[MAX_PATH];
        ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0u);
        ASSERT_NE(::GetTempFileNameW(folder, L"tvx", 0, path), 0u);
        const HANDLE file = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        {
            const StandardErrorAs redirected(file);
            tavrix::util::write_standard_error_line(kLine);
        }
        ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        EXPECT_EQ(read_all(file), kLine + "\n");
        ::CloseHandle(file);
    }
}

// The characters of `length` cells from the start of `console`'s buffer.
std::u16string cells(HANDLE console, DWORD length) {
    std::u16string out(length, u'\0');
    DWORD got = 0;
    EXPECT_TRUE(::ReadConsoleOutputCharacterW(console, reinterpret_cast<wchar_t*>(out.data()), length, COORD{0, 0},
                                              &got));
    out.resize(got);
    return out;
}

TEST(StandardErrorOnAConsole, ShowsTheLineWhateverTheCodePage) {
    DWORD mode = 0;
    if (!::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode)) {
        if (std::getenv("TAVRIX_EXPECT_CONSOLE") != nullptr) FAIL() << "standard error is not a console";
        GTEST_SKIP() << "standard error is no console here: wine gives one only to a process started on a "
                        "terminal, as the console run (windows.standard_error_console) starts this unit";
    }
    // A screen buffer of the test's own, wide enough that the long line wraps at known
    // places, and a code page that cannot show the line's bytes.
    const HANDLE console = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                       nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE) << ::GetLastError();
    constexpr SHORT kWidth = 100;
    ASSERT_TRUE(::SetConsoleScreenBufferSize(console, COORD{kWidth, 400})) << ::GetLastError();
    const UINT code_page = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(437);
    struct Case {
        const char* name;
        std::string line;
        std::u16string shown;  // the line as the console's cells hold it
    } cases[] = {
        {"the module's line", kLine, u"连接 TVX 失败！\xD83D\xDE00 \uFFFD\0."s},
        // Longer than one console write, with a pair across the first write's end.
        {"a line of several writes", std::string(8191, 'a') + "\xF0\x9F\x98\x80" + std::string(300, 'b'),
         std::u16string(8191, u'a') + u"\xD83D\xDE00" + std::u16string(300, u'b')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(::SetConsoleCursorPosition(console, COORD{0, 0}));
        DWORD filled = 0;
        ASSERT_TRUE(::FillConsoleOutputCharacterW(console, L' ', kWidth * 400, COORD{0, 0}, &filled));
        {
            const StandardErrorAs redirected(console);
            tavrix::util::write_standard_error_line(c.line);
        }
        EXPECT_EQ(cells(console, static_cast<DWORD>(c.shown.size())), c.shown);
        EXPECT_EQ(tavrix::utf16::from_utf8(c.line), c.shown);
        // The line feed went out too: the cursor is at the start of the next row.
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ASSERT_TRUE(::GetConsoleScreenBufferInfo(console, &info));
        EXPECT_EQ(info.dwCursorPosition.X, 0);
        EXPECT_EQ(info.dwCursorPosition.Y, static_cast<SHORT>((c.shown.size() + kWidth - 1) / kWidth));
    }
    ::SetConsoleOutputCP(code_page);
    ::CloseHandle(console);
}

}  // namespace
