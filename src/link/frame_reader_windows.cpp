// The frame reader's read on Windows: an overlapped ReadFile on the reading pipe, waited
// for on the calling thread.
#include "link/frame_reader.h"

#include <windows.h>

#include "link/io_event_windows.h"

namespace tavrix::link {

namespace {

// The most one ReadFile asks for. A frame longer than that is read in a loop (next()), so
// a pending read never spans more than this of the frame's buffer: Windows and wine lock
// or touch the whole buffer of a pending read, and a declared length far beyond what
// comes would otherwise cost that memory, and the time to touch it, before the link ends.
constexpr DWORD kMostReadAtOnce = 1024 * 1024;

}  // namespace

// One blocking read of up to `size` bytes (at most kMostReadAtOnce); 0 on the end of the
// pipe (ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED) or any other failure,
// as on the end of a stream. ERROR_MORE_DATA (a pipe in message read mode whose message is
// longer than the read) is data: the read filled its buffer, and the rest of the message
// is the next read's.
std::size_t FrameReader::read_some(std::uint8_t* data, std::size_t size) {
    // Each reading thread's own event. The read turn's zero-byte read has an event of its
    // own, so a wait here never takes that read's completion for this one's.
    const HANDLE event = thread_io_event<FrameReader>();
    if (event == nullptr) return 0;
    const HANDLE pipe = reinterpret_cast<HANDLE>(pipe_);
    const DWORD asked = size > kMostReadAtOnce ? kMostReadAtOnce : static_cast<DWORD>(size);
    if (asked == 0) return 0;
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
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
