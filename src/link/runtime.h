// The module's two run times: Asio contexts, each served by a fixed set of threads.
//
// ModuleRuntime carries the link's own work (the pipe task, which keeps one of its threads
// for the life of the link);
// SharedRuntime carries the calls that module functions block on and the log consumer.
// Neither ever touches a Python object, so their threads never need the interpreter lock.
//
// Process exit: the process-wide run times are never destroyed. Their threads sleep in
// the reactor, hold nothing of the interpreter's and end with the process; joining them
// from a static destructor or an exit hook could hang on a task that waits on the peer,
// and destroying the contexts while a task still runs would free objects in use.
#pragma once

#include <functional>
#include <memory>

namespace asio {
class io_context;
}

namespace tavrix::link {

// An Asio context run by `thread_count` threads until the object is destroyed. A work
// guard keeps the threads serving while no task is queued. Destroying one stops the
// context and joins its threads; it must not happen on one of them.
class Runtime {
public:
    explicit Runtime(unsigned thread_count);
    virtual ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Stops serving: the context stops and the threads are joined; the context, and what
    // was made on it, stays until the object is destroyed. Runs of itself on destruction.
    // Never on one of its own threads. Lets an owner of two run times that post to each
    // other join both before it destroys either.
    void stop() noexcept;

    asio::io_context& context() noexcept;
    unsigned thread_count() const noexcept;
    // True on one of this run time's own threads.
    bool running_in_this_thread() const noexcept;
    // Queues `task` to run on one of the threads; never runs it inline.
    void post(std::function<void()> task);

private:
    struct State;
    std::unique_ptr<State> state_;
};

inline constexpr unsigned kModuleRuntimeThreads = 4;

// The module's own run time: exactly four threads.
class ModuleRuntime final : public Runtime {
public:
    ModuleRuntime() : Runtime(kModuleRuntimeThreads) {}
};

// The run time that module functions block on: one thread per hardware thread, at least two.
class SharedRuntime final : public Runtime {
public:
    SharedRuntime();
};

// Builds the process-wide ModuleRuntime, shutting down and releasing any earlier one.
// Runs at import, before the link starts and before any module function can run.
void build_runtime();

// The process-wide ModuleRuntime; build_runtime must have run.
ModuleRuntime& module_runtime();

// The process-wide SharedRuntime, built on first use (concurrent first uses build one).
SharedRuntime& shared_runtime();

}  // namespace tavrix::link
