// The link units that only Linux's stand-in for the pipes has: names to socket paths,
// the socket's own failures to open, and a terminal of another user (served from a
// forked child that changes its user); and what only Linux counts, a thread's own
// context switches.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link/pipes.h"
#include "link/pipes_posix.h"
#include "test_link_support.h"

namespace tavrix::link::test {
namespace {

std::string os_error_text(int error) { return std::system_category().message(error); }

Echo echo(std::string text, std::uint64_t number) { return Echo{std::move(text), number}; }

template <class Reply>
void expect_failure(const ServiceCallResult<Reply>& result, std::string_view text) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().err_code, 1);
    EXPECT_EQ(result.status().err_msg, text);
}

TEST(PipeNames, StandForSocketsInThePipeDirectory) {
    struct Case {
        const char* dir;  // nullptr: not set
        const char* reading;
        const char* writing;
    } cases[] = {
        {nullptr, "/tmp/tavrix_write", "/tmp/tavrix_read"},
        {"", "/tmp/tavrix_write", "/tmp/tavrix_read"},
        {"/srv/pipes", "/srv/pipes/tavrix_write", "/srv/pipes/tavrix_read"},
        {"/srv/pipes/", "/srv/pipes/tavrix_write", "/srv/pipes/tavrix_read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir ? c.dir : "(unset)");
        if (c.dir) {
            ::setenv("TAVRIX_PIPE_DIR", c.dir, 1);
        } else {
            ::unsetenv("TAVRIX_PIPE_DIR");
        }
        EXPECT_EQ(pipe_socket_path(kReadingPipeName), c.reading);
        EXPECT_EQ(pipe_socket_path(kWritingPipeName), c.writing);
    }
    ::unsetenv("TAVRIX_PIPE_DIR");
}

TEST(PipeOpen, FailsAtOnceWithTheSystemsReason) {
    PipeDir dir;
    const std::string path = dir.socket("tavrix_write");
    struct Case {
        const char* name;
        std::function<int()> serve;  // returns a descriptor to close afterwards, or -1
        int error;                   // 0: the open succeeds
    } cases[] = {
        {"no socket at all", [] { return -1; }, ENOENT},
        {"a socket nobody listens on",
         [&] {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
             EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             return fd;
         },
         ECONNREFUSED},
        {"a listener of our own user", [&] { return static_cast<int>(listen_at(std::string(kReadingPipeName))); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int served = c.serve();
        const PipeOpenResult opened = open_pipe(kReadingPipeName);
        if (c.error == 0) {
            EXPECT_TRUE(opened.ok()) << opened.error;
            EXPECT_EQ(opened.error, "");
        } else {
            EXPECT_FALSE(opened.ok());
            EXPECT_EQ(opened.error, os_error_text(c.error));
        }
        if (opened.ok()) close_native_handle(opened.handle);
        if (served >= 0) ::close(served);
        ::unlink(path.c_str());
    }
}

TEST(PipeLink, RefusesATerminalOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve the pipes as another user";
    LinkHarness h;
    ASSERT_EQ(::chmod(h.dir().path().c_str(), 0777), 0);
    const std::string reading_path = h.dir().socket("tavrix_write");
    const std::string writing_path = h.dir().socket("tavrix_read");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on: the parent has threads.
        if (::setuid(65534) != 0) ::_exit(2);
        for (const char* path : {reading_path.c_str(), writing_path.c_str()}) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::size_t n = 0;
            while (path[n] != '\0' && n + 1 < sizeof address.sun_path) {
                address.sun_path[n] = path[n];
                ++n;
            }
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
            if (::listen(fd, 8) != 0) ::_exit(4);
        }
        const char ok = 'k';
        if (::write(ready[1], &ok, 1) != 1) ::_exit(5);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char got = 0;
    const bool served = read_exactly(End{ready[0]}, reinterpret_cast<std::uint8_t*>(&got), 1);
    ::close(ready[0]);
    if (!served) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        GTEST_SKIP() << "cannot serve the pipes as uid 65534 here";
    }

    const PipeOpenResult opened = open_pipe(kReadingPipeName);
    EXPECT_FALSE(opened.ok());
    EXPECT_NE(opened.error.find("uid 65534"), std::string::npos) << opened.error;

    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.start());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("连接 TVX 失败！", 0), 0u) << err;
    EXPECT_NE(err.find("uid 65534"), std::string::npos) << err;
    auto call = h.start_call(echo("x", 1));
    expect_failure(get_within(call), kNotConnectedText);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Callers waiting behind the holder of the read turn while the terminal takes its time
// sleep: their answers' routing wakes them, and the bound on each sleep, insurance against
// a wake-up missed, costs each a few wake-ups a second. Eight callers behind a terminal
// silent for 2 s, each counting its own voluntary context switches over its call (at the
// default quiet time, a sleep bounded by it woke each follower about 97 times a second).
TEST(ReadTurn, CallersBehindASilentTerminalSleep) {
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();
    constexpr int kCallers = 8;
    constexpr auto kSilence = 2s;
    std::vector<std::future<long>> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.push_back(std::async(std::launch::async, [&h, i] {
            rusage before{}, after{};
            ::getrusage(RUSAGE_THREAD, &before);
            const auto result = calls::call_blocking(h.link(), kEcho, echo("c", static_cast<std::uint64_t>(i)));
            ::getrusage(RUSAGE_THREAD, &after);
            EXPECT_TRUE(result.ok()) << result.status().err_msg;
            return after.ru_nvcsw - before.ru_nvcsw;
        }));
    }
    std::vector<SentFrame> sent;
    for (int i = 0; i < kCallers; ++i) sent.push_back(parse_sent(t.read_frame()));
    std::this_thread::sleep_for(kSilence);
    for (const SentFrame& frame : sent) t.send(answer_frame(frame.id, reply_body(wire::Status{0, ""}, echo("a", 0))));
    long switches = 0;
    for (auto& caller : callers) switches += get_within(caller);
    const double per_second = static_cast<double>(switches) / std::chrono::duration<double>(kSilence).count();
    std::cout << "[   INFO   ] " << kCallers << " callers behind a terminal silent for 2 s: " << per_second
              << " voluntary context switches a second\n";
    EXPECT_LT(per_second, kCallers * 20.0);
}

}  // namespace
}  // namespace tavrix::link::test
