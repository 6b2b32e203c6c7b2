// The frame reader's stream on Windows: a named pipe of this process alone, its server
// end written, its client end opened as the module opens the reading pipe.
#include "test_stream.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

namespace tavrix::link::test {

Stream::Stream() {
    static std::atomic<unsigned> made{0};
    const std::wstring name = L"\\\\.\\pipe\\tavrix_stream_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                              std::to_wstring(++made);
    const HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                             PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64 * 1024, 64 * 1024, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipeW");
    const HANDLE client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (client == INVALID_HANDLE_VALUE) {
        ::CloseHandle(server);
        throw std::runtime_error("CreateFileW");
    }
    write_ = reinterpret_cast<NativeHandle>(server);
    read_ = reinterpret_cast<NativeHandle>(client);
}

Stream::~Stream() {
    // The read end first: a writer still blocked because the reader stopped early fails
    // then, and the join cannot wait for ever.
    ::CloseHandle(reinterpret_cast<HANDLE>(read_));
    if (writer_.joinable()) writer_.join();
    close_writer();
}

bool Stream::write(const std::uint8_t* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const std::size_t rest = n - done;
        DWORD put = 0;
        if (!::WriteFile(reinterpret_cast<HANDLE>(write_), data + done,
                         rest > 0x100000 ? DWORD{0x100000} : static_cast<DWORD>(rest), &put, nullptr) ||
            put == 0) {
            return false;
        }
        done += put;
    }
    return true;
}

void Stream::close_writer() {
    if (write_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(write_, kNoHandle)));
}

}  // namespace tavrix::link::test
