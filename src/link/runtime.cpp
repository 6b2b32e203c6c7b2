// The run times and the process-wide slots that hold them.
#include "link/runtime.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "util/standard_error.h"

namespace tavrix::link {

struct Runtime::State {
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
};

namespace {

constexpr std::string_view kHandlerFailedText = "tavrix_native: a task of a run time failed: ";

// A handler that throws must not end a thread of the run time: the thread goes on
// serving, and the failure leaves one line on standard error, since no caller is there
// to see it. Coroutines are spawned detached with handlers of their own, so their
// failures never get here.
void serve(asio::io_context& context) {
    for (;;) {
        try {
            context.run();
            return;
        } catch (const std::exception& error) {
            util::write_standard_error_line(std::string(kHandlerFailedText) + error.what());
        } catch (...) {
            util::write_standard_error_line(std::string(kHandlerFailedText) + "an exception of unknown type");
        }
    }
}

}  // namespace

Runtime::Runtime(unsigned thread_count) : state_(std::make_unique<State>()) {
    state_->work.emplace(state_->context.get_executor());
    state_->threads.reserve(thread_count);
    try {
        for (unsigned i = 0; i < thread_count; ++i) {
            state_->threads.emplace_back([context = &state_->context] { serve(*context); });
        }
    } catch (...) {
        // The operating system refused a thread: stop the ones already running.
        state_->work.reset();
        state_->context.stop();
        for (auto& t : state_->threads) t.join();
        throw;
    }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() noexcept {
    state_->work.reset();
    state_->context.stop();
    for (auto& t : state_->threads) {
        if (t.joinable()) t.join();
    }
}

asio::io_context& Runtime::context() noexcept { return state_->context; }

unsigned Runtime::thread_count() const noexcept { return static_cast<unsigned>(state_->threads.size()); }

bool Runtime::running_in_this_thread() const noexcept {
    return state_->context.get_executor().running_in_this_thread();
}

void Runtime::post(std::function<void()> task) { asio::post(state_->context, std::move(task)); }

SharedRuntime::SharedRuntime() : Runtime(std::max(2u, std::thread::hardware_concurrency())) {}

namespace {

// Written only during import, before any other thread asks for it.
ModuleRuntime* g_module_runtime = nullptr;

}  // namespace

void build_runtime() {
    auto* fresh = new ModuleRuntime();
    delete std::exchange(g_module_runtime, fresh);
}

ModuleRuntime& module_runtime() {
    if (g_module_runtime == nullptr) throw std::logic_error("the module's run time is used before it is built");
    return *g_module_runtime;
}

SharedRuntime& shared_runtime() {
    // Never destroyed: see the note on process exit in the header.
    static SharedRuntime* runtime = new SharedRuntime();
    return *runtime;
}

}  // namespace tavrix::link
