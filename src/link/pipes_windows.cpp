// The pipes on Windows: the named pipes themselves, opened as a client once each, and the
// check of who serves them.
#include "link/pipes.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "link/pipe_owner_windows.h"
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

// Frees what the system allocated with LocalAlloc on every road out.
struct ScopedLocal {
    void* memory = nullptr;
    ~ScopedLocal() {
        if (memory != nullptr) ::LocalFree(memory);
    }
};

// The user of the token of the process serving `pipe`: the process is looked up by its id,
// opened and its token queried. The SID points into `user`.
ServerUser read_server_user(HANDLE pipe, std::vector<unsigned char>& user) {
    ULONG server_id = 0;
    if (!::GetNamedPipeServerProcessId(pipe, &server_id)) return {nullptr, last_error_text()};
    ScopedHandle server;
    server.handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server_id);
    if (server.handle == nullptr) return {nullptr, last_error_text()};
    std::string error;
    if (!token_user(server.handle, user, error)) return {nullptr, std::move(error)};
    return {sid_of(user), {}};
}

// Empty for a pipe; else what the name opened instead, as the reason it is refused.
std::string not_a_pipe(HANDLE handle) {
    switch (::GetFileType(handle)) {
        case FILE_TYPE_PIPE:
            return {};
        case FILE_TYPE_DISK:
            return "the object opened is a disk file, not a pipe";
        case FILE_TYPE_CHAR:
            return "the object opened is a character device, not a pipe";
        default:
            break;
    }
    // FILE_TYPE_UNKNOWN: a failure of its own, or a type of no known kind.
    if (::GetLastError() != NO_ERROR) return last_error_text();
    return "the object opened is of an unknown type, not a pipe";
}

// The standard safe form of the identification-level open: the object is a pipe, and its
// owner, read through the handle held (no process id, so nothing can take its place in
// between), is one pipe_owner_refusal accepts; a pipe with no owner at all is judged by
// its server's token user instead. An empty text when it passes, else the reason it is
// refused; any step that fails refuses.
std::string check_server(HANDLE pipe) {
    // Anything else the name may open (a file, a device) is refused before its owner is
    // looked at.
    if (std::string refused = not_a_pipe(pipe); !refused.empty()) return refused;
    std::vector<unsigned char> own;
    std::string error;
    if (!token_user(::GetCurrentProcess(), own, error)) return error;
    PSID owner = nullptr;
    ScopedLocal descriptor;
    const DWORD status = ::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                           nullptr, nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(&descriptor.memory));
    if (status != ERROR_SUCCESS) return util::system_error_text(static_cast<int>(status));
    // The server's user is read only for the pipe the decision judges by it.
    std::vector<unsigned char> served_by;
    const ServerUser server_user = owner == nullptr ? read_server_user(pipe, served_by) : ServerUser{};
    return pipe_owner_refusal(owner, server_user, sid_of(own));
}

}  // namespace

std::string pipe_owner_refusal(PSID owner, const ServerUser& server_user, PSID own_user) {
    if (owner != nullptr) {
        if (!::IsValidSid(owner)) return "the pipe's owner is not a valid SID";
        if (::EqualSid(owner, own_user) || ::IsWellKnownSid(owner, WinLocalSystemSid) ||
            ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) {
            return {};
        }
        return "the pipe is owned by " + sid_text(owner) + ", neither this user (" + sid_text(own_user) +
               "), LocalSystem nor the Administrators";
    }
    if (server_user.sid == nullptr) {
        return server_user.error.empty() ? "the pipe has no owner, and the user of its server is not known"
                                         : server_user.error;
    }
    if (!::IsValidSid(server_user.sid)) return "the pipe's server runs as no valid SID";
    if (::EqualSid(server_user.sid, own_user) || ::IsWellKnownSid(server_user.sid, WinLocalSystemSid)) return {};
    return "the pipe is served by " + sid_text(server_user.sid) + ", neither this user (" + sid_text(own_user) +
           ") nor LocalSystem";
}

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
