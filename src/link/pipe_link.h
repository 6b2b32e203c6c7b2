// The terminal link: the shared writer every sender writes whole frames through, and the
// pipe task that connects both pipes and, for the life of the process, reads frames
// whenever no blocked caller reads them itself (link/read_turn.h), routing answers to the
// pending-reply table and pushed data to the topic dispatcher.
//
// The link ends, for good, on the end of the reading pipe, a read failure, a declared
// frame length below 24 or above 2^31-1, an unreadable MessageHeader, a kind outside 0
// to 5, or pushed data without a topic. At its end the writer is emptied first and then
// every waiting call is failed, so no call made before or after can wait for ever. A
// frame whose buffer cannot be allocated does not end it: the frame is skipped by its
// length, and the call it answers fails with kReplyTooLargeText.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <asio/awaitable.hpp>

#include "link/frame.h"
#include "link/frame_reader.h"
#include "link/native_handle.h"
#include "link/pending_table.h"
#include "link/pipes.h"
#include "link/read_turn.h"
#include "link/topic_dispatch.h"
#include "process/process_state.h"

namespace tavrix::link {

class Runtime;

// The optional writing pipe behind an asynchronous lock. Every sender holds the lock for
// one whole frame, from its first byte to its last or to the failure, so frames of
// concurrent senders never interleave; a sender waiting for the lock is suspended, not
// blocking a thread. A plain thread may take the lock only when it is free at once
// (try_send_now) and then writes on its own; it never waits for the lock.
//
// Lock order: the write lock, then the handle's mutex. Neither is taken while the
// pending-reply table's lock or a reply slot's lock is held, and neither of those is
// taken while either is held. The read turn's lock may be taken under the write lock
// (try_send_now's `before_waiting`), never the other way round.
class PipeWriter {
public:
    // The lock and the pipe's I/O are served on `lock_runtime`'s context.
    explicit PipeWriter(Runtime& lock_runtime);
    ~PipeWriter();
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    // Writes all of `frame`; true when every byte was written. False when no pipe is held
    // or a write failed; a failure after part of the frame was written closes and empties
    // the writer, since the terminal's stream would be misaligned from there on (on
    // Windows any failed write does, since a pipe does not tell how much it took).
    asio::awaitable<bool> send(std::span<const std::uint8_t> frame);

    // The same from a plain thread that must not wait for the lock: when the lock is free
    // at once, writes all of `frame` on the calling thread (blocking until it is written,
    // fails, or empty() cuts it short) and gives send()'s answer; when another sender
    // holds the lock or waits for it, writes nothing and gives nullopt. Never from a
    // thread of a run time: the write blocks. `before_waiting`, when given, runs once
    // before the write would wait for room (and before nullopt is given), while the frame
    // has not been written whole.
    std::optional<bool> try_send_now(std::span<const std::uint8_t> frame,
                                     const std::function<void()>& before_waiting = {});

    // Takes an opened pipe (its handle is the writer's from now on), closing the one held
    // before. Its I/O runs on the lock run time's context, whoever stores or sends.
    asio::awaitable<void> store(NativeHandle pipe);

    // Closes and empties the writer. A write in progress is cut short first, so a sender
    // stalled on a terminal that stopped reading cannot keep the link's end waiting.
    asio::awaitable<void> empty();

    asio::awaitable<bool> holds_pipe();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Where pushed frames go; the module's link uses dispatch_topic_push.
using TopicSink = std::function<void(TopicPush&)>;

// The names a link opens its pipes by: the terminal's own, unless a test's terminal
// serves pipes of other names.
struct PipeNames {
    std::string reading{kReadingPipeName};
    std::string writing{kWritingPipeName};
};

// What one link shares between its pipe task and its senders. The module has one for the
// process (process_link), never destroyed; tests build their own. A link is destroyed only
// after its pipe task has ended and with no call in flight, and before its call run time.
class Link {
public:
    // `call_runtime` runs the calls that threads block on and serves the writer's lock
    // and its I/O. Makes the kept Status its calls fail with when a reply finds no memory
    // (reply_not_stored_status), before any call can need it.
    explicit Link(Runtime& call_runtime, TopicSink topics = dispatch_topic_push, PipeNames names = {});

    PipeWriter& writer() noexcept { return writer_; }
    PendingReplyTable& pending() noexcept { return pending_; }
    Runtime& call_runtime() noexcept { return call_runtime_; }
    // The turn to read the reading pipe; a blocked caller waits through it.
    ReadTurn& read_turn() noexcept { return read_turn_; }
    void dispatch(TopicPush& push) { topics_(push); }
    const PipeNames& pipe_names() const noexcept { return names_; }

    // Set by the pipe task at its very end, after the writer was emptied and every waiting
    // call failed. A link never comes back, so from then on every call's answer is the
    // not-connected one, and a blocking caller may give it without the run times. In a
    // forked child every link counts as ended from the start: its pipes are the parent's,
    // and its run times have no threads (process/process_state.h).
    bool ended() const noexcept {
        return ended_.load(std::memory_order_acquire) || process::in_forked_child();
    }
    void mark_ended() noexcept { ended_.store(true, std::memory_order_release); }

private:
    std::atomic<bool> ended_{false};
    Runtime& call_runtime_;
    PipeWriter writer_;
    PendingReplyTable pending_;
    ReadTurn read_turn_;
    TopicSink topics_;
    PipeNames names_;
};

// The module's link: calls block on the SharedRuntime. Built on first use and never
// destroyed.
Link& process_link();

// Writes one whole frame under the writer's lock; true when every byte was written. The
// caller keeps the frame until the send has completed.
asio::awaitable<bool> send_ipc_frame(Link& link, const IpcFrame& frame);
asio::awaitable<bool> send_ipc_frame(const IpcFrame& frame);

// Writes one whole frame from a plain thread that blocks until it is written: on the
// calling thread when the writer's lock is free, else through send() on the link's call
// run time. True when every byte was written; false at once, touching nothing, once the
// link has ended. `before_waiting` runs once before the send would wait (for the lock or
// for room in the pipe), if it does.
bool send_ipc_frame_blocking(Link& link, const IpcFrame& frame, const std::function<void()>& before_waiting = {});

// Routes one received frame by its MessageHeader, on whichever thread holds the read turn:
// an answer to the pending-reply table (one that is not whole fails its call with
// kReplyTooLargeText), pushed data to the link's topic sink. False when the frame ends the
// link: a MessageHeader that cannot be read (in a frame that is not whole too: the call it
// answers could not be told), a kind outside 0 to 5, or pushed data without a topic.
// Nothing else a frame meets ends the link or reaches another frame: reading its header
// and completing an answer allocate nothing and cannot fail (a reply that finds no memory
// fails its own call), and pushed data whose dispatch fails is dropped with one log line.
bool route_frame(Link& link, const ReceivedFrame& frame) noexcept;

// The pipe task: opens the reading pipe and the read turn on it, then the writing pipe,
// stores the writer, sends the start-up report and serves the read turn until the link
// ends: it reads, with blocking reads on the thread it runs on, whenever no caller holds
// the turn. It keeps that thread for the life of the link, so a run time that carries the
// task needs another thread for everything else. Should the turn's epoll set not be made,
// the task reads every frame itself and callers sleep until their answer is routed.
// `report` is set once the writer is stored; a link that ends before that drops it unset,
// which also ends a wait on it. A pipe that cannot be opened is reported on standard
// error.
asio::awaitable<void> run_pipe_link(Link& link, std::promise<void> report);

// Starts the process's pipe task on the ModuleRuntime and waits for its start-up report.
// Returns promptly when the terminal is absent: each pipe is tried once, without waiting.
void start_pipe_link();

}  // namespace tavrix::link
