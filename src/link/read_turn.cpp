// The turn to read the reading pipe.
#include "link/read_turn.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

namespace tavrix::link {

bool ReadTurn::open(NativeHandle pipe, Route route, std::string& error) {
    pipe_ = pipe;
    if (!open_watch(error)) return false;
    route_ = std::move(route);
    reader_.emplace(pipe);
    std::lock_guard lock(mutex_);
    open_ = true;
    return true;
}

void ReadTurn::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (over_) return;
        const std::optional<int> timeout = watch_timeout();
        if (!timeout) return;
        pipe_task_looks_ = *timeout >= 0;
        const PipeWait woke = wait_for_pipe(lock, *timeout);
        pipe_task_looks_ = true;
        // Woken only to look at the watching again, or by the end of the quiet time.
        if (!woke.pipe_event) continue;
        wait_as_pipe_task(lock, [this] { return holder_ == Holder::nobody || over_; });
        if (over_) return;
        holder_ = Holder::pipe_task;
        lock.unlock();
        // The wake-up may be stale: a caller may have read what woke the thread before it
        // got the turn. Only bytes that are there now are read, so the thread never
        // blocks on an empty pipe while it holds the turn.
        bool going = !woke.failed;
        if (going && (reader_->has_whole_frame() || pipe_readable_now())) {
            going = read_while_held([] { return true; }, false) != Outcome::over;
        }
        give_up(!going);
        if (!going) return;
        lock.lock();
    }
}

std::optional<int> ReadTurn::watch_timeout() {
    // A caller's turn always came before an unwatched pipe.
    if (watching_data_ || !last_turn_end_) return -1;
    // A caller that holds the turn sets the quiet time going again as it gives the turn up.
    // Looking again within it, rather than waiting to be woken, costs a call in quick
    // succession nothing; it wakes this thread once a quiet time while the call lasts.
    if (holder_ != Holder::nobody) return static_cast<int>(quiet_time_.count());
    const auto left = *last_turn_end_ + quiet_time_ - std::chrono::steady_clock::now();
    if (!pushes_expected_.load(std::memory_order_relaxed) && left > std::chrono::steady_clock::duration::zero()) {
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    // Quiet for the whole time, or pushed data expected: the set watches the pipe's data
    // again. Nobody can take the turn while the lock is held. Should that fail, the
    // reading ends rather than leave pushed data and the link's end unwatched.
    if (watch_data(false)) {
        watching_data_ = true;
        return -1;
    }
    over_ = true;
    turn_changed_.notify_all();
    return std::nullopt;
}

bool ReadTurn::claim() {
    bool watching = false;
    {
        std::lock_guard lock(mutex_);
        if (!open_ || over_ || holder_ != Holder::nobody) return false;
        holder_ = Holder::caller;
        watching = std::exchange(watching_data_, false);
    }
    if (watching || kEndSeenOnlyByARead) stop_watching_data();
    return true;
}

// The pipe task reads the answer of a send that waits: the set watches the pipe again.
void ReadTurn::release() { give_up(false, true); }

void ReadTurn::keep_watching() noexcept { pushes_expected_.store(true, std::memory_order_relaxed); }

void ReadTurn::set_quiet_time(std::chrono::milliseconds quiet) {
    std::lock_guard lock(mutex_);
    quiet_time_ = std::max(quiet, std::chrono::milliseconds{1});
}

void ReadTurn::wait_for(const ReplySlotBase& slot, bool claimed) {
    if (!claimed) {
        bool watching = false;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                // Checked under the lock: whatever an earlier holder routed is visible here.
                if (slot.answered()) return;
                if (!open_ || over_) break;
                if (holder_ == Holder::nobody) {
                    holder_ = Holder::caller;
                    watching = std::exchange(watching_data_, false);
                    claimed = true;
                    break;
                }
                // Counted before the answer is looked at again: a holder that routes it
                // either sees the count and wakes this caller, or routed it before the
                // count and the look sees it (wake_followers). The sleep is bounded all
                // the same, and the loop looks again: a wake-up that never comes costs
                // this caller one sleep, never its call.
                followers_.fetch_add(1);
                if (!slot.answered()) turn_changed_.wait_for(lock, std::max(quiet_time_, kFollowerSleep));
                followers_.fetch_sub(1);
            }
        }
        if (!claimed) {
            slot.wait_blocking();
            return;
        }
        if (watching || kEndSeenOnlyByARead) stop_watching_data();
    }
    // Answered already, as a frame that was not written is: nothing is read.
    const Outcome outcome =
        slot.answered() ? Outcome::going : read_while_held([&slot] { return slot.answered(); }, true);
    // A large frame next is the pipe task's to read, at once.
    give_up(outcome == Outcome::over, outcome == Outcome::large_frame_next);
    // A large frame is the pipe task's to read; when the reading is over without this
    // call's answer, the pipe task fails every waiting call as it ends the link.
    if (outcome != Outcome::going) slot.wait_blocking();
}

void ReadTurn::shut() {
    std::unique_lock lock(mutex_);
    wait_as_pipe_task(lock, [this] { return holder_ != Holder::caller; });
    over_ = true;
    holder_ = Holder::nobody;
    turn_changed_.notify_all();
}

template <class Done>
ReadTurn::Outcome ReadTurn::read_while_held(Done done, bool leave_large) {
    do {
        if (leave_large) {
            const std::optional<std::uint32_t> length = reader_->next_length();
            if (!length) return Outcome::over;
            // Its bytes stay in the socket and the buffer: the pipe task, watching again
            // once the turn is given up, wakes on the rest of it.
            if (*length > FrameReader::kStagingSize && *length <= kMaxFrameLength) return Outcome::large_frame_next;
        }
        if (!reader_->route_next(route_)) return Outcome::over;
        wake_followers();
    } while (!done());
    // Frames already in the buffer would be seen by nobody once the turn is given up.
    while (reader_->has_whole_frame()) {
        if (!reader_->route_next(route_)) return Outcome::over;
        wake_followers();
    }
    return Outcome::going;
}

void ReadTurn::give_up(bool over, bool watch_now) {
    std::lock_guard lock(mutex_);
    if (holder_ == Holder::caller && !over && !watching_data_) {
        const auto now = std::chrono::steady_clock::now();
        const bool in_quick_succession = last_turn_end_ && now - *last_turn_end_ < quiet_time_;
        last_turn_end_ = now;
        // Left unwatched, the pipe waits for the next caller or the end of the quiet time:
        // when nothing is expected before then (no topic subscribed, no large frame next,
        // no answer to a send that waits) and the pipe task looks again in time, as it does
        // once woken. Woken only for calls in quick succession, which then change nothing
        // in the set; else the set watches the pipe's data again before the turn is free,
        // and data that came in while this caller held the turn wakes the pipe task at once.
        const bool leave_unwatched = !watch_now && !pushes_expected_.load(std::memory_order_relaxed) &&
                                     (pipe_task_looks_ || (in_quick_succession && wake_pipe_task()));
        if (!leave_unwatched) {
            // Should that fail, the reading ends rather than leave pushed data and the
            // link's end unwatched.
            watching_data_ = watch_data(true);
            over = !watching_data_;
        } else if (kEndSeenOnlyByARead) {
            wake_pipe_task();
        }
    }
    holder_ = Holder::nobody;
    if (over) {
        over_ = true;
        wake_pipe_task();
    }
    // One look at the count covers the waiting callers and the pipe task.
    const int waiting = followers_.load();
    if (waiting != 0 || over) {
        if ((waiting & kPipeTaskWaits) != 0) pipe_task_turn_.notify_one();
        if ((waiting & kCallersWaiting) != 0 || over) turn_changed_.notify_all();
    }
}

template <class Ready>
void ReadTurn::wait_as_pipe_task(std::unique_lock<std::mutex>& lock, Ready ready) {
    // Not among the followers: the frames a caller routes are never the pipe task's, and
    // only the turn given up (give_up, under the lock) wakes it. Bounded all the same: a
    // wake-up that never comes costs the link a quiet time, never its reading or its end.
    followers_.fetch_add(kPipeTaskWaits);
    while (!pipe_task_turn_.wait_for(lock, quiet_time_, ready)) {
    }
    followers_.fetch_sub(kPipeTaskWaits);
}

ReadTurn::Waiting ReadTurn::waiting() const noexcept {
    const int waiting = followers_.load();
    return {waiting & kCallersWaiting, (waiting & kPipeTaskWaits) != 0};
}

void ReadTurn::wake_followers() {
    // The answer just routed was marked before the count is read, and a follower counts
    // itself before it looks at its slot, both in one order for every thread: either it
    // sees the answer or this sees it. The notification is under the lock, which a
    // follower holds from its look until it sleeps.
    if ((followers_.load() & kCallersWaiting) == 0) return;
    std::lock_guard lock(mutex_);
    turn_changed_.notify_all();
}

}  // namespace tavrix::link
