// Test support for the link units: a pipe directory, a terminal's end of both pipes,
// frames built and taken apart by hand, and a link of its own per test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "calls/blocking_call.h"
#include "link/native_handle.h"
#include "link/pipe_link.h"
#include "link/runtime.h"
#include "wire/envelope.h"
#include "wire/message.h"

namespace tavrix::link::test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

inline constexpr auto kTimeout = 10s;

// A message for requests and replies alike.
struct Echo {
    std::string text;
    std::uint64_t number = 0;
    static constexpr auto fields() { return std::tuple{wire::field<1>(&Echo::text), wire::field<2>(&Echo::number)}; }
};

inline constexpr calls::ServiceMethod<Echo, Echo> kEcho{"EchoService", "Echo"};
inline constexpr calls::ServiceMethod<Echo, void> kEchoStatusOnly{"EchoService", "EchoStatusOnly"};

Bytes cat(std::initializer_list<Bytes> parts);

template <wire::Message M>
Bytes encode(const M& m) {
    Bytes out(wire::message_size(m));
    wire::Writer w(out);
    wire::write_message(w, m);
    w.finish();
    return out;
}

template <wire::Message M>
Bytes delimited(const M& m) {
    Bytes out(wire::delimited_size(wire::message_size(m)));
    wire::Writer w(out);
    wire::write_delimited(w, m);
    w.finish();
    return out;
}

// A whole frame: the 24-byte header (total length, version 1, kind, id, zeros), then `body`.
Bytes frame_of(const Bytes& body, std::uint16_t kind = 0, std::uint64_t id = 0);
// The first four bytes of a frame: a declared total length and nothing after it.
Bytes length_only(std::uint32_t total);
// A received body: the delimited MessageHeader of `kind` naming `id` and `topic`, then `payload`.
Bytes body_of(std::int32_t kind, std::uint64_t id, std::optional<std::string> topic, const Bytes& payload);
// An answer frame (MessageHeader kind 2) for `id` with `reply_body`.
Bytes answer_frame(std::uint64_t id, const Bytes& reply_body, std::optional<std::string> topic = std::nullopt);
// A reply body: the delimited Status, then the delimited reply when there is one.
Bytes reply_body(const wire::Status& status, const std::optional<Echo>& reply = std::nullopt);
// A text of `n` bytes whose every byte tells its place, so that a piece written twice,
// dropped or out of order shows. ASCII for a `base` of 'A' to 'd'.
std::string patterned(std::size_t n, char base);

// A frame as the module wrote it.
struct SentFrame {
    std::uint32_t total = 0;
    std::uint16_t version = 0;
    std::uint16_t kind = 0;
    std::uint64_t id = 0;
    Bytes reserved;
    Bytes body;
};
SentFrame parse_sent(const Bytes& frame);
// The RequestHeader and the Echo request of a service-request body.
std::pair<wire::RequestHeader, Echo> parse_request(const Bytes& body);

// The terminal's end of one pipe, as a test plays it: a socket on Linux, a named pipe's
// server end on Windows (test_link_support_posix.cpp, test_link_support_windows.cpp).
using End = NativeHandle;

// The pipes of one test, unique to it: on Linux a fresh directory named by
// $TAVRIX_PIPE_DIR while the object lives, with the terminal's own pipe names; on Windows
// pipe names of this process and test (its id and a count), since every test process
// shares the one namespace of named pipes.
class PipeDir {
public:
    PipeDir();
    ~PipeDir();
    PipeDir(const PipeDir&) = delete;
    PipeDir& operator=(const PipeDir&) = delete;
    const std::string& reading_name() const { return reading_name_; }
    const std::string& writing_name() const { return writing_name_; }
    PipeNames names() const { return {reading_name_, writing_name_}; }
    // Linux only: the directory, and the socket path of a name in it.
    const std::string& path() const { return path_; }
    std::string socket(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
    std::string reading_name_;
    std::string writing_name_;
};

// The terminal's listening end of the pipe `pipe_name` (a Unix stream socket with a
// large backlog at the path the name stands for; the first instance of a named pipe).
End listen_at(const std::string& pipe_name);
// Accepts one connection on `listener`, waiting at most `wait`; kNoHandle when none came.
// On Windows the instance itself is the connection: `listener` is handed over and left
// empty.
End accept_within(End& listener, std::chrono::milliseconds wait);
// Reads exactly `n` bytes; false on the end of the stream, an error or the time-out.
bool read_exactly(End end, std::uint8_t* out, std::size_t n, std::chrono::milliseconds wait = kTimeout);
// True when the peer has closed (a read gives end of stream) within `wait`.
bool sees_end_of_stream(End end, std::chrono::milliseconds wait = kTimeout);
void write_all(End end, const Bytes& bytes);
// True once bytes from the module are there to read, waiting at most `wait`.
bool readable_within(End end, std::chrono::milliseconds wait = kTimeout);
// True when everything the module wrote has been read and its end is closed, now.
bool closed_by_module_now(End end);
void close_end(End end);
// Ends the terminal's writing only, the end staying open; false where a pipe cannot be
// half closed (Windows).
bool shut_writing(End end);
// The system's text for opening a pipe nobody serves.
std::string missing_pipe_text();
// The memory the process has committed, touched or not: on Linux its VmData (its private
// writable mappings), on Windows the sum of its committed private regions (VirtualQuery).
std::size_t committed_memory();

// The terminal's end of both pipes: listeners of the reading pipe (frames to the module)
// and of the writing pipe (frames from the module).
class FakeTerminal {
public:
    FakeTerminal(const PipeDir& dir, bool serve_reading_pipe, bool serve_writing_pipe);
    ~FakeTerminal();
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;

    // Accepts the module's two connections, which were made before the start-up report.
    void accept_both();
    End to_module() const { return to_module_; }
    End from_module() const { return from_module_; }
    End& reading_listener() { return reading_listener_; }
    End& writing_listener() { return writing_listener_; }

    // One whole frame the module wrote.
    Bytes read_frame();
    void send(const Bytes& bytes) { write_all(to_module_, bytes); }
    void close_to_module();
    // Ends the terminal's writing only, the pipe staying open; false where it cannot be.
    bool shut_writing_to_module() { return shut_writing(to_module_); }
    void close_from_module();

private:
    End reading_listener_ = kNoHandle;
    End writing_listener_ = kNoHandle;
    End to_module_ = kNoHandle;
    End from_module_ = kNoHandle;
};

// A link of its own, with its own run times and pipe directory; the pipe task runs on
// `module`. A FakeTerminal declared after it closes its end first, which ends the task.
class LinkHarness {
public:
    LinkHarness();
    ~LinkHarness();

    // Starts the pipe task; true when it reported the writer stored.
    bool start();
    // True once the pipe task has ended, waiting at most `wait`.
    bool ended_within(std::chrono::milliseconds wait);
    bool writer_holds_pipe();

    Link& link() { return *link_; }
    Runtime& calls() { return *calls_; }
    Runtime& module() { return *module_; }

    // Starts a call on a thread of its own, as a module function makes it; the future
    // gives its result.
    template <class Reply = Echo>
    std::future<ServiceCallResult<Reply>> start_call(Echo request, std::string_view method = "Echo") {
        return std::async(std::launch::async, [this, request = std::move(request), method] {
            const calls::ServiceMethod<Echo, Reply> row{"EchoService", method};
            return calls::call_blocking(*link_, row, request);
        });
    }

    // Pushed frames the sink received: the topic and the payload read as an Echo.
    std::vector<std::pair<std::string, Echo>> pushes();
    // The thread that routed each of them.
    std::vector<std::thread::id> push_threads();
    // True once the sink has received `count` pushes, waiting at most `wait`.
    bool pushes_reach(std::size_t count, std::chrono::milliseconds wait = kTimeout);

    const PipeDir& dir() const { return dir_; }

private:
    PipeDir dir_;
    std::unique_ptr<Runtime> calls_;
    std::unique_ptr<ModuleRuntime> module_;
    std::unique_ptr<Link> link_;
    std::mutex pushes_mutex_;
    std::vector<std::pair<std::string, Echo>> pushes_;
    std::vector<std::thread::id> push_threads_;
    std::optional<std::future<void>> ended_;
};

// Waits for a call's result, failing the test instead of hanging.
template <class T>
T get_within(std::future<T>& f, std::chrono::milliseconds wait = kTimeout) {
    if (f.wait_for(wait) != std::future_status::ready) {
        ADD_FAILURE() << "timed out waiting for a call";
        std::abort();
    }
    return f.get();
}

}  // namespace tavrix::link::test
