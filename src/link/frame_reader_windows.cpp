// The frame reader's read on Windows: an overlapped ReadFile on the reading pipe, waited
// for on the calling thread.
#include "link/frame_reader.h"

#include <windows.h>

#include "link/io_event_windows.h"

namespace tavrix::link {

// One blocking read of up to `size` bytes; 0 on the end of the pipe (ERROR_BROKEN_PIPE,
// ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED) or any other failure, as on the end of a
// stream.
std::size_t FrameReader::read_some(std::uint8_t* data, std::size_t size) {
    // Each reading thread's own event. The read turn's zero-byte read has an event of its
    // own, so a wait here never takes that read's completion for this one's.
    thread_local const IoEvent event;
    if (event.get() == nullptr) return 0;
    const HANDLE pipe = reinterpret_cast<HANDLE>(pipe_);
    const DWORD asked = size > 0x4000'0000 ? DWORD{0x4000'0000} : static_cast<DWORD>(size);
    if (asked == 0) return 0;
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.get();
        if (!::ReadFile(pipe, data, asked, nullptr, &overlapped) && ::GetLastError() != ERROR_IO_PENDING) return 0;
        DWORD got = 0;
        if (!::GetOverlappedResult(pipe, &overlapped, &got, TRUE)) return 0;
        if (got > 0) return got;
        // A zero-byte write of the terminal's completes a read with nothing: not the end.
    }
}

}  // namespace tavrix::link
