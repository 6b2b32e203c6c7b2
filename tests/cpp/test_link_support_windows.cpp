// Test support for the link units on Windows: the terminal's ends are the server ends of
// named pipes, made with CreateNamedPipeW under names of this test process alone.
#include "test_link_support_windows.h"

#include <windows.h>

#include <sddl.h>
#include <winternl.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "util/standard_error.h"

namespace tavrix::link::test {

namespace {

HANDLE as_handle(End end) { return reinterpret_cast<HANDLE>(end); }

// Each byte becomes the code unit of the same value, so ASCII names pass through unchanged.
std::wstring wide(const std::string& text) {
    std::wstring out;
    for (const char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

// What the terminal buffers of each direction: small, so that a terminal that stops
// reading stalls the module's writes soon.
constexpr DWORD kPipeBuffer = 64 * 1024;

// One overlapped operation on `end`, waited for at most `wait`; false on a failure or the
// time-out (the operation is then cancelled and waited for). `start` issues it.
template <class Start>
bool overlapped_within(End end, std::chrono::milliseconds wait, DWORD& transferred, DWORD& error, Start start) {
    OVERLAPPED overlapped{};
    // A manual-reset event starts unsignalled, and the pending operation signals it.
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) {
        error = ::GetLastError();
        return false;
    }
    bool done = start(&overlapped) != 0;
    error = done ? ERROR_SUCCESS : ::GetLastError();
    if (!done && error == ERROR_IO_PENDING) {
        const DWORD waited = ::WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(wait.count()));
        // On a time-out the operation is cancelled and then waited for with bWait TRUE, because
        // the OVERLAPPED lives on this stack frame and must not be left in use. A cancelled
        // operation fails with ERROR_OPERATION_ABORTED, so `done` becomes false.
        if (waited != WAIT_OBJECT_0) ::CancelIoEx(as_handle(end), &overlapped);
        done = ::GetOverlappedResult(as_handle(end), &overlapped, &transferred, TRUE) != 0;
        error = done ? ERROR_SUCCESS : ::GetLastError();
    } else if (done) {
        ::GetOverlappedResult(as_handle(end), &overlapped, &transferred, FALSE);
    }
    ::CloseHandle(overlapped.hEvent);
    return done;
}

// These errors all mean the client end is closed or gone, not that the call itself was wrong.
bool is_pipe_end(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

}  // namespace

PipeDir::PipeDir() {
    static std::atomic<unsigned> made{0};
    // The process id and a per-process counter keep names apart across processes and across
    // PipeDirs. For example, process 4242's second PipeDir gets "_4242_2"; the counter is atomic
    // so PipeDirs made on several threads still differ.
    const std::string tail = "_" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++made);
    reading_name_ = R"(\\.\pipe\\tavrix_write)" + tail;
    writing_name_ = R"(\\.\pipe\\tavrix_read)" + tail;
}

// There is no directory to remove here: each pipe name lasts only as long as a handle to it is
// open.
PipeDir::~PipeDir() = default;

End listen_at(const std::string& pipe_name) { return listen_owned_by(pipe_name, ""); }

End listen_owned_by(const std::string& pipe_name, const std::string& owner) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    // "O:" followed by the owner is an SDDL string that sets only the owner. With an empty owner,
    // lpSecurityDescriptor stays null and the pipe gets the default security.
    if (!owner.empty() &&
        !::ConvertStringSecurityDescriptorToSecurityDescriptorW(wide("O:" + owner).c_str(), SDDL_REVISION_1,
                                                                &attributes.lpSecurityDescriptor, nullptr)) {
        ADD_FAILURE() << "no security descriptor owned by " << owner << ": "
                      << util::system_error_text(static_cast<int>(::GetLastError()));
        return kNoHandle;
    }
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes the call fail if the name already exists. Allowing a
    // single instance means a second client gets ERROR_PIPE_BUSY.
    const HANDLE pipe = ::CreateNamedPipeW(
        wide(pipe_name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBuffer, kPipeBuffer, 0,
        &attributes);
    // The descriptor is only read while the pipe is created, so it can be freed right after,
    // whether or not creation succeeded.
    if (attributes.lpSecurityDescriptor != nullptr) ::LocalFree(attributes.lpSecurityDescriptor);
    if (pipe == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot serve " << pipe_name << ": "
                      << util::system_error_text(static_cast<int>(::GetLastError()));
        return kNoHandle;
    }
    return reinterpret_cast<End>(pipe);
}

// A named pipe's server handle is itself the connected end, so on success the listener's handle is
// handed back and `listener` is set to kNoHandle. The caller then closes the returned end, and
// closing `listener` does nothing.
End accept_within(End& listener, std::chrono::milliseconds wait) {
    if (listener == kNoHandle) return kNoHandle;
    DWORD ignored = 0;
    DWORD error = 0;
    const bool connected = overlapped_within(listener, wait, ignored, error, [&](OVERLAPPED* overlapped) {
        return ::ConnectNamedPipe(as_handle(listener), overlapped);
    });
    // Connected before the call, or connected and closed again already: a connection
    // either way, whose reads tell which.
    if (!connected && error != ERROR_PIPE_CONNECTED && error != ERROR_NO_DATA) return kNoHandle;
    return std::exchange(listener, kNoHandle);
}

bool read_exactly(End end, std::uint8_t* out, std::size_t n, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (n > 0) {
        const auto left = left_until(deadline);
        if (left.count() <= 0) return false;
        DWORD got = 0;
        DWORD error = 0;
        // Each ReadFile asks for at most 1 MiB so the DWORD count cannot overflow: n = 3 MiB takes
        // at least three reads, more if the pipe returns less.
        const DWORD asked = n > 0x100000 ? DWORD{0x100000} : static_cast<DWORD>(n);
        if (!overlapped_within(end, left, got, error, [&](OVERLAPPED* overlapped) {
                return ::ReadFile(as_handle(end), out, asked, nullptr, overlapped);
            })) {
            return false;
        }
        out += got;
        n -= got;
    }
    return true;
}

bool sees_end_of_stream(End end, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::uint8_t sink[4096];
    for (;;) {
        const auto left = left_until(deadline);
        if (left.count() <= 0) return false;
        DWORD got = 0;
        DWORD error = 0;
        if (!overlapped_within(end, left, got, error, [&](OVERLAPPED* overlapped) {
                return ::ReadFile(as_handle(end), sink, sizeof sink, nullptr, overlapped);
            })) {
            // Only a pipe-end error is an end of stream. A time-out fails with
            // ERROR_OPERATION_ABORTED, which gives false.
            return is_pipe_end(error);
        }
    }
}

void write_all(End end, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t rest = bytes.size() - done;
        const DWORD asked = rest > 0x100000 ? DWORD{0x100000} : static_cast<DWORD>(rest);
        DWORD put = 0;
        DWORD error = 0;
        // Each chunk gets its own kTimeout rather than one deadline for the whole write. With the
        // 64 KiB pipe buffer, a chunk waits until the module reads.
        if (!overlapped_within(end, kTimeout, put, error, [&](OVERLAPPED* overlapped) {
                return ::WriteFile(as_handle(end), bytes.data() + done, asked, nullptr, overlapped);
            })) {
            ADD_FAILURE() << "terminal write failed: " << util::system_error_text(static_cast<int>(error));
            return;
        }
        done += put;
    }
}

// Pipes cannot be polled, so the available count is peeked every millisecond. Unlike the sockets,
// a closed pipe makes the peek fail and gives false.
bool readable_within(End end, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(as_handle(end), nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available > 0) return true;
        if (left_until(deadline).count() <= 0) return false;
        ::Sleep(1);
    }
}

bool closed_by_module_now(End end) {
    DWORD available = 0;
    // A failed peek counts as a close only when the error is a pipe-end one; any other failure
    // gives false.
    return !::PeekNamedPipe(as_handle(end), nullptr, 0, nullptr, &available, nullptr) && is_pipe_end(::GetLastError());
}

void close_end(End end) {
    if (end != kNoHandle) ::CloseHandle(as_handle(end));
}

// Named pipes have no half-close, so this always reports that it could not shut the writing side.
bool shut_writing(End) { return false; }

std::string missing_pipe_text() { return util::system_error_text(ERROR_FILE_NOT_FOUND); }

std::size_t committed_memory() {
    std::size_t committed = 0;
    MEMORY_BASIC_INFORMATION region{};
    // Walks the address space from null, region by region, until VirtualQuery fails past the top,
    // summing only committed private regions.
    for (const char* at = nullptr; ::VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) committed += region.RegionSize;
    }
    return committed;
}

std::map<std::wstring, int> handles_by_type() {
    using Query = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    static const auto query =
        reinterpret_cast<Query>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    std::map<std::wstring, int> counts;
    if (query == nullptr) {
        ADD_FAILURE() << "no NtQueryObject";
        return counts;
    }
    alignas(8) unsigned char info[4096];
    // Handle values are multiples of 4. Every value below 0x10000 is probed, and a negative
    // NTSTATUS (no such handle) skips it.
    for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
        ULONG length = 0;
        if (query(reinterpret_cast<HANDLE>(value), ObjectTypeInformation, info, sizeof info, &length) < 0) continue;
        const auto* type = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(info);
        // TypeName.Length counts bytes, not characters, and the name is not null-terminated, so it
        // is cut to Length/2 wide characters.
        ++counts[std::wstring(type->TypeName.Buffer, type->TypeName.Length / sizeof(wchar_t))];
    }
    return counts;
}

int handle_count(const std::map<std::wstring, int>& counts, const wchar_t* type) {
    const auto found = counts.find(type);
    // A type with no handles is absent from the map and counts 0.
    return found == counts.end() ? 0 : found->second;
}

}  // namespace tavrix::link::test
