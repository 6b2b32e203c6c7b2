// The frame reader's read on Windows: an overlapped ReadFile on the reading pipe, waited
// for on the calling thread.
#include "link/frame_reader.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "util/standard_error.h"

namespace tavrix::link {

namespace {

// The most one ReadFile asks for. A frame longer than that is read in a loop (next()), so
// a pending read never spans more than this of the frame's buffer: Windows and wine lock
// or touch the whole buffer of a pending read, and a declared length far beyond what
// comes would otherwise cost that memory, and the time to touch it, before the link ends.
constexpr DWORD kMostReadAtOnce = 1024 * 1024;

}  // namespace

// The reader's own manual-reset event, made with it, so that no read can fail for want of
// one: each read resets it as it starts and has come back before read_some returns, and
// the holder of the read turn alone reads, so one event serves every thread that holds
// the turn in its time. The read turn's zero-byte read has an event of its own, so a wait
// here never takes that read's completion for this one's.
NativeHandle FrameReader::make_read_event() {
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        const auto error = static_cast<int>(::GetLastError());
        throw std::runtime_error("no event for the reading pipe's reads: " + util::system_error_text(error));
    }
    return reinterpret_cast<NativeHandle>(event);
}

void FrameReader::close_read_event(NativeHandle event) noexcept { ::CloseHandle(reinterpret_cast<HANDLE>(event)); }

// One blocking read of up to `size` bytes (at most kMostReadAtOnce); 0 on the end of the
// pipe (ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED) or any other failure,
// as on the end of a stream. ERROR_MORE_DATA (a pipe in message read mode whose message is
// longer than the read) is data: the read filled its buffer, and the rest of the message
// is the next read's.
std::size_t FrameReader::read_some(std::uint8_t* data, std::size_t size) {
    const HANDLE pipe = reinterpret_cast<HANDLE>(pipe_);
    const DWORD asked = size > kMostReadAtOnce ? kMostReadAtOnce : static_cast<DWORD>(size);
    if (asked == 0) return 0;
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = reinterpret_cast<HANDLE>(read_event_);
        if (!::ReadFile(pipe, data, asked, nullptr, &overlapped)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return 0;
        }
        DWORD got = 0;
        if (!::GetOverlappedResult(pipe, &overlapped, &got, TRUE) && ::GetLastError() != ERROR_MORE_DATA) return 0;
        if (got > 0) return got;
        // A zero-byte write of the terminal's completes a read with nothing: not the end.
    }
}

}  // namespace tavrix::link
