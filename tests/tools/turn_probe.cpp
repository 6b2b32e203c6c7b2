// Callers on one link outside any interpreter, for the Python suite: the module's own
// callers hold the interpreter lock while they wait, so no more than one of them ever
// waits on the read turn. Here several do, on threads of their own, against the suite's
// test terminal. The link is the module's (its pipes by the terminal's own names under
// $TAVRIX_PIPE_DIR, its pipe task on a run time of its own, the same blocking calls), but
// with a quiet time longer than any test: each waiting caller must be released by the
// wake-up its answer brings, never by the bound on its sleep.
//
// Standard input, one command a line:
//   call N    starts a call on a thread of its own, its request's err_msg N;
//             "returned N ok" or "returned N failed TEXT" once it has returned
//   pushes    "pushes K": how many pushed frames were routed so far
// "linked" once the link is up ("no link" and exit status 1 when it could not be made);
// at the end of the input the probe leaves at once, calls still waiting or not.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "calls/blocking_call.h"
#include "link/pipe_link.h"
#include "link/runtime.h"
#include "wire/envelope.h"

namespace {

using namespace tavrix;

constexpr calls::ServiceMethod<wire::Status, void> kProbe{"ProbeService", "Probe"};

std::mutex output_mutex;

void say(const std::string& line) {
    const std::lock_guard guard(output_mutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main() {
    link::Runtime calls_runtime(2);
    link::ModuleRuntime module_runtime;
    std::atomic<long> pushes{0};
    link::Link link(calls_runtime, [&pushes](link::TopicPush&) { pushes.fetch_add(1); });
    link.read_turn().set_quiet_time(std::chrono::hours(24));
    std::promise<void> report;
    std::future<void> reported = report.get_future();
    asio::co_spawn(module_runtime.context(), link::run_pipe_link(link, std::move(report)), asio::use_future);
    bool linked = reported.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    try {
        if (linked) reported.get();
    } catch (const std::future_error&) {
        linked = false;
    }
    if (!linked) {
        say("no link");
        std::fflush(stdout);
        ::_exit(1);
    }
    say("linked");
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("call ", 0) == 0) {
            std::thread([&link, name = line.substr(5)] {
                const auto result = calls::call_blocking(link, kProbe, wire::Status{0, name});
                say("returned " + name + (result.ok() ? " ok" : " failed " + result.status().err_msg));
            }).detach();
        } else if (line == "pushes") {
            say("pushes " + std::to_string(pushes.load()));
        }
    }
    // The link, its run times and any call still waiting are left to the process's end.
    std::fflush(stdout);
    ::_exit(0);
}
