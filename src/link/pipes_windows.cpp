// The pipes on Windows: the named pipes themselves, opened as a client once each, and the
// check of the process that serves them.
#include "link/pipes.h"

#include <windows.h>

#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "util/standard_error.h"

namespace tavrix::link {

namespace {

HANDLE as_handle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

std::string last_error_text() { return util::system_error_text(static_cast<int>(::GetLastError())); }

// Closes a handle of the peer check on every road out.
struct ScopedHandle {
    HANDLE handle = nullptr;
    ~ScopedHandle() {
        if (handle != nullptr) ::CloseHandle(handle);
    }
};

// The user of a process's token: its SID in `sid`, or false with the reason.
bool token_user(HANDLE process, std::vector<unsigned char>& user, std::string& error) {
    ScopedHandle token;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token.handle)) {
        error = last_error_text();
        return false;
    }
    DWORD size = 0;
    ::GetTokenInformation(token.handle, TokenUser, nullptr, 0, &size);
    if (size == 0) {
        error = last_error_text();
        return false;
    }
    user.resize(size);
    if (!::GetTokenInformation(token.handle, TokenUser, user.data(), size, &size)) {
        error = last_error_text();
        return false;
    }
    return true;
}

PSID sid_of(std::vector<unsigned char>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

std::string sid_text(PSID sid) {
    char* text = nullptr;
    if (!::ConvertSidToStringSidA(sid, &text)) return "an unreadable SID";
    std::string out(text);
    ::LocalFree(text);
    return out;
}

// The standard safe form of the identification-level open: the process that serves the
// pipe runs as this process's user or as LocalSystem (S-1-5-18). An empty text when it
// does, else the reason it is refused.
std::string check_server(HANDLE pipe) {
    ULONG server_id = 0;
    if (!::GetNamedPipeServerProcessId(pipe, &server_id)) return last_error_text();
    ScopedHandle server;
    server.handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server_id);
    if (server.handle == nullptr) return last_error_text();
    std::vector<unsigned char> served_by;
    std::vector<unsigned char> own;
    std::string error;
    if (!token_user(server.handle, served_by, error) || !token_user(::GetCurrentProcess(), own, error)) return error;
    if (::EqualSid(sid_of(served_by), sid_of(own)) || ::IsWellKnownSid(sid_of(served_by), WinLocalSystemSid)) {
        return {};
    }
    return "the pipe is served by " + sid_text(sid_of(served_by)) + ", neither this user (" + sid_text(sid_of(own)) +
           ") nor LocalSystem";
}

}  // namespace

void close_native_handle(NativeHandle handle) noexcept {
    if (handle != kNoHandle && handle != 0) ::CloseHandle(as_handle(handle));
}

PipeOpenResult open_pipe(std::string_view pipe_name) {
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pipe_name.data(),
                                             static_cast<int>(pipe_name.size()), nullptr, 0);
    if (length <= 0) return {kNoHandle, last_error_text()};
    std::wstring name(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pipe_name.data(), static_cast<int>(pipe_name.size()),
                          name.data(), length);
    // Read and write, no sharing, an existing pipe only, overlapped, and the server may
    // only identify us; the byte read mode the pipe opens in is left as it is. Tried once:
    // a busy pipe (ERROR_PIPE_BUSY) is a failed open like a missing one, with no
    // WaitNamedPipe.
    const HANDLE pipe =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return {kNoHandle, last_error_text()};
    UniquePipe opened(reinterpret_cast<NativeHandle>(pipe));
    if (std::string refused = check_server(pipe); !refused.empty()) return {kNoHandle, std::move(refused)};
    return {opened.release(), {}};
}

bool prepare_for_blocking_reads(NativeHandle, std::string&) {
    // Nothing to change: the frame reader waits for each of its overlapped reads itself.
    return true;
}

}  // namespace tavrix::link
