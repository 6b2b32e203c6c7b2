// The turn to read the reading pipe, handed between the pipe task's thread and a caller
// blocked on its answer (leader and followers).
//
// A caller that waits holds the interpreter lock, so at most one module call waits at any
// time; that caller reads the pipe itself while it waits, and its answer then costs one
// wake-up, its own, as a raw ping-pong does. The pipe task's thread reads whenever no
// caller does: pushed data, answers to nobody, the end of the link. Whoever holds the turn
// reads whole frames and routes them by the same rules (answers to their slots, pushed
// data to the topic dispatch, neither of which touches Python); nobody else touches the
// pipe or the frame reader meanwhile.
//
// The pipe task's thread watches the pipe through an epoll set while nobody holds the
// turn. A caller that takes the turn first stops the set from watching the pipe's data,
// so data it reads wakes nobody else, and has it watched again when it gives the turn
// up; data that came in the meantime then wakes the thread at once. A call takes the
// turn before it sends its frame, since an answer quicker than the caller's next step
// would otherwise wake the pipe task for nothing; should the send have to wait, the
// caller gives the turn up first, so that a terminal that writes before it reads is
// always read. A holder never gives the turn up while a whole frame waits in the reader's
// buffer (where the set cannot see it): it routes such frames first. Other callers that
// wait for the turn (threads outside the interpreter lock) are woken after each frame the
// holder routes, so one whose answer was routed returns. The pipe task waits for the turn
// only to read: it is woken when the turn is given up, never by the frames a caller
// routes. Every such sleep is bounded all the same, so a wake-up missed never leaves a
// thread asleep: a caller looks again after kFollowerSleep (or a quiet time, where that
// is longer), a cost of a few wake-ups a second behind a terminal that takes its time,
// and the pipe task after a quiet time, so that a wake-up it missed delays pushed data
// and the link's end no longer than the pipe left unwatched does.
//
// Calls in quick succession leave the pipe unwatched between them: changing the set costs
// a system call at each end of every call, and the next caller reads whatever came
// meanwhile. The pipe task then looks again by the end of a quiet time (kQuietTime) after
// the last turn and, if no caller came, has the set watch the pipe's data again, so
// nothing waits longer than that. The link's end wakes it at once all the same: a hang-up
// or an error, which the set always reports, or the terminal's end of writing, which the
// set watches for whenever it does not watch the data. Once a topic is subscribed
// (keep_watching()), pushed data may come at any time, and every caller has the pipe
// watched again as before.
//
// A frame longer than the reader's staging buffer is left to the pipe task: a caller that
// meets one gives the turn up before reading it and sleeps on its slot. Reading and
// decoding such a frame takes far longer than the one wake-up this costs, and on the
// pipe task's thread it reuses the memory of the large replies before it (that thread's
// own allocation arena keeps it), where the calling thread's heap hands it back to the
// system after each reply and faults it in again for the next.
//
// The end of the stream, a read failure or a frame that ends the link, met by whoever
// reads, closes the turn for good: from then on callers wait on their slots alone, and
// the pipe task ends the link (writer emptied, every waiting call failed).
//
// The watching is the platform's (read_turn_posix.cpp, read_turn_windows.cpp); the rules
// above are the same on both. On Linux the set is an epoll set, and the wake-up an eventfd
// in it. On Windows the pipe task watches the pipe's data through a zero-byte overlapped
// read, which completes once data is there or the pipe has ended, and waits for it and
// for an event, the wake-up, with WaitForMultipleObjects; a caller that takes the turn
// takes that read back (CancelIoEx). A pipe shows its end only to a read, so the pipe
// task keeps that read out whenever nobody holds the turn, watched data or not; a caller
// that leaves the pipe unwatched wakes the pipe task to put it out again (one wake-up of
// that thread per call in quick succession, after the call's answer). Data that completes
// the read while it is not watched stays for the next caller, as on Linux; the end of a
// pipe that still holds such data is seen by the next caller or by the end of the quiet
// time.
//
// Lock order: the turn's lock is taken with no other lock held but the writer's (a caller
// gives the turn up from inside its send, before the send waits), and while it is held
// only the watch and the wake-up are touched; frames are routed outside it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "link/frame_reader.h"
#include "link/native_handle.h"
#include "link/reply.h"

namespace tavrix::link {

class ReadTurn {
public:
    // How long after the last turn the pipe stays unwatched when no caller comes.
    static constexpr std::chrono::milliseconds kQuietTime{10};
    // The longest a caller waiting for the turn sleeps at once before it looks again, when
    // the quiet time is shorter: insurance against a wake-up missed, not its road.
    static constexpr std::chrono::milliseconds kFollowerSleep{250};

    // Hands on one frame; false when the frame ends the link. Never throws.
    using Route = std::function<bool(const ReceivedFrame&)>;

    ReadTurn();
    ~ReadTurn();
    ReadTurn(const ReadTurn&) = delete;
    ReadTurn& operator=(const ReadTurn&) = delete;

    // Opens the turn on the reading pipe, readied for blocking reads (it stays the
    // caller's until serve() has returned). False, with the system's reason in `error`,
    // when the watch cannot be made; the turn then stays shut and callers wait on their
    // slots.
    bool open(NativeHandle pipe, Route route, std::string& error);

    // The pipe task's side: reads whenever no caller does, until the link's reading is
    // over. When it returns nobody reads the pipe any more, and it may be closed.
    void serve();

    // The pipe task's last step before it closes the pipe: waits for a caller that holds
    // the turn to give it up, and closes the turn for good. Also for a turn never served.
    void shut();

    // A caller's side, around its send. claim() takes the turn when nobody holds it and
    // stops the epoll set from watching the pipe's data, so the answer to the frame about
    // to be sent wakes this caller alone; true when it did. A caller that claimed the
    // turn must not wait for anything but its read while it holds it: release() gives it
    // up before a send that would wait (the pipe task reads meanwhile), else wait_for()
    // does.
    bool claim();
    void release();
    // From now on pushed data may come at any time: the set watches the pipe's data
    // whenever no caller reads.
    void keep_watching() noexcept;
    // The quiet time, kQuietTime unless changed (by tests) before the turn is served.
    void set_quiet_time(std::chrono::milliseconds quiet);
    // Returns once `slot` is complete. Reads the pipe itself while it holds the turn
    // (`claimed`: claim() took it and it was not released), else takes it when it can;
    // without the turn, or once the reading is over, it sleeps.
    void wait_for(const ReplySlotBase& slot, bool claimed);

    // Who waits for the turn at this moment, for tests that must catch a wait in a given
    // state: the callers asleep behind its holder, and whether the pipe task waits.
    struct Waiting {
        int callers = 0;
        bool pipe_task = false;
    };
    Waiting waiting() const noexcept;

private:
    enum class Holder { nobody, pipe_task, caller };

    enum class Outcome { going, large_frame_next, over };

    // Reads and routes frames until `done` says so, a frame ends the link or, when
    // `leave_large` is set, a frame longer than the staging buffer comes next; then routes
    // the whole frames left in the buffer.
    template <class Done>
    Outcome read_while_held(Done done, bool leave_large);
    // The pipe task's wait, in milliseconds (-1: none) or nothing when the reading is
    // over; with the pipe unwatched for a whole quiet time, has it watched first. Under
    // the lock.
    std::optional<int> watch_timeout();
    // Gives the turn up; `over` closes it for good, `watch_now` has the set watch the
    // pipe's data again in any case.
    void give_up(bool over, bool watch_now = false);
    // Wakes the callers waiting for the turn, after a frame was routed.
    void wake_followers();
    // The pipe task's wait for the turn, until `ready`; under the lock. Each sleep lasts a
    // quiet time at most.
    template <class Ready>
    void wait_as_pipe_task(std::unique_lock<std::mutex>& lock, Ready ready);

    // The platform's part: the watch, the wake-up and whether data is there.
    struct PipeWait {
        bool pipe_event = false;  // the pipe has data, has ended, or the wait failed
        bool failed = false;      // the wait itself failed: the reading is over
    };
    struct WatchState;  // what the platform's watch keeps beside its handles
    // Makes the watch and the wake-up, watching the pipe's data; false with the reason.
    bool open_watch(std::string& error);
    // Has the set watch the pipe's data again; false when it cannot. Under the lock.
    // `by_caller`: a caller gives the turn up. Otherwise the pipe task asks, before its next
    // wait, and where only that thread can watch (Windows) it needs no wake-up to do so.
    bool watch_data(bool by_caller);
    // A caller that took the turn stops the set from watching the pipe's data. Outside
    // the lock.
    void stop_watching_data();
    // The pipe task's wait for the pipe or the wake-up, at most `timeout_ms` (-1: no
    // limit). Called and returning with `lock` held; it is let go for the wait.
    PipeWait wait_for_pipe(std::unique_lock<std::mutex>& lock, int timeout_ms);
    // Wakes the pipe task out of its wait; under the lock.
    bool wake_pipe_task();
    // True where only a read the pipe task puts out sees the pipe's end (Windows): a
    // caller that takes the turn takes that read back whether the data was watched or
    // not, and one that leaves the pipe unwatched wakes the pipe task to put it out.
    static const bool kEndSeenOnlyByARead;
    bool pipe_readable_now() const;

    std::mutex mutex_;
    // The callers waiting for the turn (or for their answer, routed by its holder) sleep
    // on turn_changed_, the pipe task on a condition of its own.
    std::condition_variable turn_changed_;
    std::condition_variable pipe_task_turn_;
    Holder holder_ = Holder::nobody;  // guarded by mutex_
    bool open_ = false;               // guarded by mutex_
    bool over_ = false;               // guarded by mutex_
    // Who waits for the turn: the callers, one each, and the pipe task, kPipeTaskWaits.
    // Changed under mutex_, read by wake_followers without it.
    static constexpr int kPipeTaskWaits = 1 << 24;
    static constexpr int kCallersWaiting = kPipeTaskWaits - 1;
    std::atomic<int> followers_{0};
    // Guarded by mutex_: whether the set watches the pipe's data; whether the pipe task is
    // awake or waits no longer than the quiet time; when a caller last gave the turn up.
    bool watching_data_ = true;
    bool pipe_task_looks_ = false;
    std::optional<std::chrono::steady_clock::time_point> last_turn_end_;
    std::chrono::milliseconds quiet_time_ = kQuietTime;
    std::atomic<bool> pushes_expected_{false};

    NativeHandle pipe_ = kNoHandle;
    // Linux: the epoll set. Windows: the event of the zero-byte read.
    NativeHandle watch_ = kNoHandle;
    // The wake-up (Linux: an eventfd in the set; Windows: an event): the turn was closed,
    // or the watching changed.
    NativeHandle wake_ = kNoHandle;
    std::unique_ptr<WatchState> watch_state_;  // Windows only; guarded by mutex_
    std::optional<FrameReader> reader_;  // used by the holder alone
    Route route_;
};

}  // namespace tavrix::link
