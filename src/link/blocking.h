// Running an asynchronous operation to its end from a plain thread.
//
// A module function holds the interpreter lock while it waits here, by design: nothing on
// the run time's threads ever needs that lock, so the operation completes all the same.
// A call never waits for ever: it ends with its answer, with the not-connected answer,
// or with the failure that the end of the link gives every waiting call.
#pragma once

#include <exception>
#include <future>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "link/runtime.h"

namespace tavrix::link {

// Spawns `operation` on `runtime` and blocks the calling thread until it has finished;
// returns its value or rethrows its exception. Called from a thread of `runtime` itself
// it would starve the run time, so that is refused.
template <class T>
T run_blocking(Runtime& runtime, asio::awaitable<T> operation) {
    if (runtime.running_in_this_thread()) throw std::logic_error("a run time thread cannot block on its own run time");
    std::promise<T> outcome;
    std::future<T> result = outcome.get_future();
    asio::co_spawn(runtime.context(), std::move(operation),
                   [outcome = std::move(outcome)](std::exception_ptr failure, auto&&... value) mutable {
                       if (failure) {
                           outcome.set_exception(failure);
                       } else if constexpr (std::is_void_v<T>) {
                           outcome.set_value();
                       } else {
                           outcome.set_value(std::move(value)...);
                       }
                   });
    return result.get();
}

// The same on the SharedRuntime, where module functions run their calls.
template <class T>
T run_blocking(asio::awaitable<T> operation) {
    return run_blocking(shared_runtime(), std::move(operation));
}

}  // namespace tavrix::link
