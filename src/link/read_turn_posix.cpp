// The read turn's watch on Linux: an epoll set holding the pipe and an eventfd, the
// wake-up. The set watches the pipe's data, or only the terminal's end of writing while a
// caller reads or the pipe is left unwatched; a hang-up and errors it always reports.
#include "link/read_turn.h"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "util/standard_error.h"

namespace tavrix::link {

namespace {

// Adds `fd` to the set (EPOLL_CTL_ADD) or changes what the set watches of it
// (EPOLL_CTL_MOD): its data, or only the peer's end of writing, beside the hang-up and
// errors the set always reports, so that the link's end is seen at once either way.
bool watch(int epoll, int fd, int op = EPOLL_CTL_ADD, bool data = true) {
    epoll_event event{};
    event.events = data ? std::uint32_t{EPOLLIN} : std::uint32_t{EPOLLRDHUP};
    event.data.fd = fd;
    return ::epoll_ctl(epoll, op, fd, &event) == 0;
}

}  // namespace

// Nothing beside the two descriptors.
struct ReadTurn::WatchState {};

// The set reports a hang-up, an error and the terminal's end of writing by itself.
const bool ReadTurn::kEndSeenOnlyByARead = false;

ReadTurn::ReadTurn() = default;

ReadTurn::~ReadTurn() {
    if (watch_ >= 0) ::close(static_cast<int>(watch_));
    if (wake_ >= 0) ::close(static_cast<int>(wake_));
}

bool ReadTurn::open_watch(std::string& error) {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    watch_ = epoll;
    const int wake = epoll >= 0 ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    wake_ = wake;
    if (epoll < 0 || wake < 0 || !watch(epoll, wake) || !watch(epoll, static_cast<int>(pipe_))) {
        error = util::system_error_text(errno);
        return false;
    }
    return true;
}

// The set is the kernel's: whichever thread changes it, the pipe task's wait sees it.
bool ReadTurn::watch_data(bool /*by_caller*/) {
    return watch(static_cast<int>(watch_), static_cast<int>(pipe_), EPOLL_CTL_MOD);
}

void ReadTurn::stop_watching_data() {
    // Unwatched while this caller reads, so its answer wakes no other thread; the link's
    // end still wakes the pipe task, only to wait for the turn. Changing the watched events
    // costs less than taking the pipe out of the set and putting it back in. A failure
    // only costs the pipe task a wake-up that finds the turn taken.
    watch(static_cast<int>(watch_), static_cast<int>(pipe_), EPOLL_CTL_MOD, false);
}

ReadTurn::PipeWait ReadTurn::wait_for_pipe(std::unique_lock<std::mutex>& lock, int timeout_ms) {
    lock.unlock();
    epoll_event events[2];
    const int ready = ::epoll_wait(static_cast<int>(watch_), events, 2, timeout_ms);
    PipeWait woke;
    woke.failed = ready < 0 && errno != EINTR;
    woke.pipe_event = woke.failed;
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == static_cast<int>(pipe_)) {
            woke.pipe_event = true;
        } else {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(static_cast<int>(wake_), &count, sizeof count);
        }
    }
    lock.lock();
    return woke;
}

bool ReadTurn::wake_pipe_task() {
    // Out of its epoll wait; written under the lock, so the descriptor is still open (it
    // is closed only with the turn).
    const std::uint64_t one = 1;
    return ::write(static_cast<int>(wake_), &one, sizeof one) == sizeof one;
}

bool ReadTurn::pipe_readable_now() const {
    pollfd poll_fd{static_cast<int>(pipe_), POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&poll_fd, 1, 0);
        if (ready >= 0) return ready > 0;
        // Unknown: reading blocks at worst until the next byte or the link's end.
        if (errno != EINTR) return true;
    }
}

}  // namespace tavrix::link
