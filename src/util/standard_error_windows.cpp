// Standard error and error texts on Windows.
#include "util/standard_error.h"

#include <windows.h>

#include <string>

#include "util/utf16.h"

namespace tavrix::util {

std::string system_error_text(int code) {
    // The system's own text, as UTF-8, followed by the code, which is what a reader can
    // look up when the system has no text for it.
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (length > 0 && text != nullptr) {
        DWORD kept = length;
        while (kept > 0 && (text[kept - 1] == L'\r' || text[kept - 1] == L'\n' || text[kept - 1] == L' ')) --kept;
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(kept), nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            out.resize(static_cast<std::size_t>(bytes));
            ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(kept), out.data(), bytes, nullptr, nullptr);
        }
    }
    if (text != nullptr) ::LocalFree(text);
    if (!out.empty()) out += ' ';
    out += "(error " + std::to_string(code) + ")";
    return out;
}

namespace {

// UTF-16 units per WriteConsoleW: consoles of older Windows refuse writes much larger.
constexpr std::size_t kConsoleChunk = 8192;

// Writes `text` to the console `console` as UTF-16, so that it shows whatever the
// console's code page; false when nothing was written because the text could not be
// converted (no memory). A failure of the write itself is ignored, as for a file.
bool write_console(HANDLE console, std::string_view text) noexcept {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    std::u16string wide;
    try {
        wide = utf16::from_utf8(text);
    } catch (...) {
        return false;
    }
    const char16_t* p = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
        std::size_t chunk = left > kConsoleChunk ? kConsoleChunk : left;
        // A surrogate pair is never split between two writes.
        if (chunk < left && p[chunk - 1] >= 0xD800 && p[chunk - 1] <= 0xDBFF) --chunk;
        DWORD written = 0;
        if (!::WriteConsoleW(console, reinterpret_cast<const wchar_t*>(p), static_cast<DWORD>(chunk), &written,
                             nullptr) ||
            written == 0) {
            return true;
        }
        const std::size_t done = written < chunk ? written : chunk;
        p += done;
        left -= done;
    }
    return true;
}

}  // namespace

namespace detail {

void write_standard_error(std::string_view text) noexcept {
    const HANDLE standard_error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (standard_error == nullptr || standard_error == INVALID_HANDLE_VALUE) return;
    // A console shows bytes by its code page (rarely UTF-8): it gets UTF-16. A pipe or a
    // file gets the UTF-8 bytes as they are.
    DWORD mode = 0;
    if (::GetConsoleMode(standard_error, &mode) && write_console(standard_error, text)) return;
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
        if (!::WriteFile(standard_error, p, chunk, &written, nullptr) || written == 0) return;
        p += written;
        left -= written;
    }
}

}  // namespace detail

}  // namespace tavrix::util
