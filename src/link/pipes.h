// The terminal's two pipes: their names, the one open of each with the check of the
// process that serves it, and the line a failed open leaves. What a name stands for and
// how a pipe is opened and checked is the platform's: pipes_posix.cpp (a Unix-domain
// socket standing in for the pipe) and pipes_windows.cpp (the named pipe itself).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "link/native_handle.h"

namespace tavrix::link {

// Closes `handle`; kNoHandle is ignored.
void close_native_handle(NativeHandle handle) noexcept;

// Owns one pipe's handle (or none) and closes it.
class UniquePipe {
public:
    UniquePipe() = default;
    explicit UniquePipe(NativeHandle handle) noexcept : handle_(handle) {}
    ~UniquePipe() { reset(); }
    UniquePipe(const UniquePipe&) = delete;
    UniquePipe& operator=(const UniquePipe&) = delete;

    NativeHandle get() const noexcept { return handle_; }
    bool is_open() const noexcept { return handle_ != kNoHandle; }
    // Gives the handle up without closing it.
    NativeHandle release() noexcept { return std::exchange(handle_, kNoHandle); }
    // Closes the handle held and takes `handle` in its place.
    void reset(NativeHandle handle = kNoHandle) noexcept {
        close_native_handle(handle_);
        handle_ = handle;
    }

private:
    NativeHandle handle_ = kNoHandle;
};

// The terminal writes frames into this one; the module reads them. Opened first.
inline constexpr std::string_view kReadingPipeName = R"(\\.\pipe\\tavrix_write)";
// The module writes frames into this one (the shared writer). Opened second.
inline constexpr std::string_view kWritingPipeName = R"(\\.\pipe\\tavrix_read)";

// An opened pipe (a handle the caller owns), or the operating system's reason why it
// could not be opened.
struct PipeOpenResult {
    NativeHandle handle = kNoHandle;
    std::string error;

    bool ok() const { return handle != kNoHandle; }
};

// One open, no retry and no wait: a missing, refused or busy pipe is a failed open, and
// so is whatever the name opens that is not a pipe (on Windows a file, a device). The
// pipe must be served by this process's user or by the system's own (root; on Windows the
// pipe's owner, which may be LocalSystem or the Administrators); a pipe served by anyone
// else is a failed open too. Writes on the pipe never raise a signal.
PipeOpenResult open_pipe(std::string_view pipe_name);

// Readies an opened pipe for the frame reader's blocking reads on the calling thread;
// false with the system's reason in `error` when it cannot be.
bool prepare_for_blocking_reads(NativeHandle pipe, std::string& error);

// Writes "连接 TVX 失败！", the reason and a line feed to standard error, in one write.
void report_open_failure(std::string_view reason);

}  // namespace tavrix::link
