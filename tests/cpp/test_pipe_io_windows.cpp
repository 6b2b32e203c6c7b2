// The pipe I/O of the Windows link: reads and writes moved a piece at a time, whatever a
// frame declares; a pipe in message read mode; the handles and memory a link leaves behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "calls/blocking_call.h"
#include "link/frame_reader.h"
#include "test_link_support_windows.h"
#include "test_stream.h"

namespace tavrix::link::test {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

const wire::Status kSuccess{0, ""};

Echo echo(std::string text, std::uint64_t number) { return Echo{std::move(text), number}; }

// The memory the process has touched and holds now: its working set and its private
// bytes (wine counts both from the pages it has touched).
struct Touched {
    std::size_t working_set = 0;
    std::size_t private_bytes = 0;
};
Touched touched_memory() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                sizeof counters)) {
        ADD_FAILURE() << "GetProcessMemoryInfo failed";
    }
    return {counters.WorkingSetSize, counters.PrivateUsage};
}

// A link of its own with both pipes served and connected. The terminal goes first, which
// ends the pipe task.
struct Connected {
    LinkHarness h;
    FakeTerminal t{h.dir(), true, true};
    bool started = false;
    Connected() {
        started = h.start();
        if (started) t.accept_both();
    }
};

template <class Reply>
void expect_failure(const ServiceCallResult<Reply>& result, std::string_view text) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().err_code, 1);
    EXPECT_EQ(result.status().err_msg, text);
}

// The frame of one call, of one link; the calls in the test are made one after the other.
struct Exchange {
    LinkHarness& h;
    FakeTerminal& t;

    // Sends a request of `request_text`, checks what the terminal reads, answers with
    // `answer_text` and checks what the call gives; the request frame's total length.
    std::size_t call(const std::string& request_text, const std::string& answer_text, std::uint64_t number) {
        auto call = h.start_call(echo(request_text, number));
        const Bytes frame = t.read_frame();
        const SentFrame sent = parse_sent(frame);
        const auto [header, request] = parse_request(sent.body);
        EXPECT_EQ(request.number, number);
        EXPECT_TRUE(request.text == request_text) << "request of " << request_text.size() << " bytes not whole";
        t.send(answer_frame(sent.id, reply_body(kSuccess, echo(answer_text, number + 1))));
        const ServiceCallResult<Echo> result = get_within(call);
        EXPECT_TRUE(result.ok());
        if (result.ok()) {
            EXPECT_EQ(result.reply().number, number + 1);
            EXPECT_TRUE(result.reply().text == answer_text) << "answer of " << answer_text.size() << " bytes not whole";
        }
        return frame.size();
    }
};

// Reads and writes move at most 1 MiB at a time: frames of every length arrive whole
// across the edges of those pieces (and of the reader's staging buffer), both ways.
TEST(PipeIo, RequestsAndAnswersOfAnyLengthArriveWholeAcrossThePiecesTheyMoveIn) {
    Connected link;
    ASSERT_TRUE(link.started);
    LinkHarness& h = link.h;
    FakeTerminal& t = link.t;
    Exchange exchange{h, t};

    // What a request frame adds to its text besides the varint of the text's length,
    // measured on a call of one byte; numbers below 128 take one byte, as 1 does.
    const auto varint_size = [](std::size_t n) {
        std::size_t bytes = 1;
        for (; n >= 0x80; n >>= 7) ++bytes;
        return bytes;
    };
    const std::size_t overhead = exchange.call("q", "a", 1) - 1 - varint_size(1);
    const auto text_for = [&](std::size_t total) {
        std::size_t text = 0;
        for (std::size_t k = 1; k <= 5; ++k) {
            if (varint_size(total - overhead - k) == k) text = total - overhead - k;
        }
        return text;
    };
    constexpr std::size_t kStaging = FrameReader::kStagingSize;
    // Request frames of these total lengths; answers of the same text lengths.
    const std::size_t totals[] = {
        kStaging - 1, kStaging, kStaging + 1, kMiB - 1, kMiB, kMiB + 1, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1,
        3 * kMiB + 12345,
    };
    std::uint64_t number = 10;
    for (const std::size_t total : totals) {
        SCOPED_TRACE("request frame of " + std::to_string(total) + " bytes");
        const std::size_t text = text_for(total);
        EXPECT_EQ(exchange.call(patterned(text, 'a'), patterned(text, 'A'), number++), total);
    }
    // The longest texts the terminal sends and takes.
    exchange.call(patterned(24 * kMiB, 'c'), patterned(24 * kMiB, 'C'), 99);
}

// A frame cut off in the middle of its pieces: by the terminal closing its end (a failed
// write) or by the end of the link (the writes cut short). Either way the writer is
// closed, since the stream is misaligned from there on, and the call is released.
TEST(PipeIo, AWriteCutBetweenOrInsideItsPiecesClosesTheWriter) {
    struct Case {
        const char* name;
        std::size_t taken;  // what the terminal reads of the frame before the cut
        bool ends_link;
    } cases[] = {
        {"closed inside the second piece", kMiB + 4096, false},
        {"closed at the edge of the third piece", 2 * kMiB, false},
        {"the link ends inside the second piece", kMiB + 4096, true},
        {"the link ends at the edge of the third piece", 2 * kMiB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connected link;
        ASSERT_TRUE(link.started);
        LinkHarness& h = link.h;
        FakeTerminal& t = link.t;

        auto big = h.start_call(echo(std::string(8 * kMiB, 'x'), 1));
        Bytes start(c.taken);
        ASSERT_TRUE(read_exactly(t.from_module(), start.data(), start.size()));
        if (c.ends_link) {
            t.close_to_module();
        } else {
            t.close_from_module();
        }
        const auto result = get_within(big);
        ASSERT_FALSE(result.ok());
        if (c.ends_link) {
            EXPECT_TRUE(result.status().err_msg == kNotConnectedText || result.status().err_msg == kDisconnectedText)
                << result.status().err_msg;
            EXPECT_TRUE(h.ended_within(kTimeout));
        } else {
            EXPECT_EQ(result.status().err_msg, kNotConnectedText);
            EXPECT_FALSE(h.ended_within(0ms)) << "a failed write does not end the reader";
        }
        EXPECT_FALSE(h.writer_holds_pipe());
        auto later = h.start_call(echo("later", 2));
        EXPECT_FALSE(get_within(later).ok());
    }
}

// Senders that keep queueing for the writer's lock never put the link's end off: the end
// queues for the lock itself, and cuts the writes short until it has it. A frame the
// terminal never reads stalls the first sender; the others, and each again as soon as its
// send has failed, wait behind it.
TEST(PipeIo, SendersThatKeepQueueingNeverPutTheLinksEndOff) {
    Connected link;
    ASSERT_TRUE(link.started);
    LinkHarness& h = link.h;
    FakeTerminal& t = link.t;

    const Bytes frame = frame_of(body_of(0, 0, "T", Bytes(256 * 1024, 1)));
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    for (int i = 0; i < 16; ++i) {
        ++running;
        asio::co_spawn(
            h.calls().context(),
            [&]() -> asio::awaitable<void> {
                while (!stop.load()) (void)co_await h.link().writer().send(frame);
                --running;
            },
            asio::detached);
    }
    ASSERT_TRUE(readable_within(t.from_module()));
    t.close_to_module();
    const bool ended = h.ended_within(kTimeout);
    stop = true;
    const auto until = std::chrono::steady_clock::now() + kTimeout;
    while (running.load() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(running.load(), 0) << "the senders did not stop";
    EXPECT_TRUE(ended) << "the link's end waited for the senders";
    EXPECT_FALSE(h.writer_holds_pipe());
}

// A terminal that declares the longest frame the reader accepts, sends 100 bytes of it and
// closes: the link ends at once and releases every waiting call, and the pending read of
// the frame's rest never spans more than one piece of its buffer. A single read of the
// whole rest made wine touch it all, about a GiB and seconds of work.
TEST(PipeIo, ADeclaredLengthFarBeyondWhatComesEndsTheLinkWithMemoryBoundedByOneRead) {
    Connected link;
    ASSERT_TRUE(link.started);
    LinkHarness& h = link.h;
    FakeTerminal& t = link.t;
    std::vector<std::future<ServiceCallResult<Echo>>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(h.start_call(echo("w", i)));
    for (int i = 0; i < 3; ++i) t.read_frame();  // all three are registered and sent

    const Touched before = touched_memory();
    ASSERT_GT(before.working_set, 0u);
    const auto began = std::chrono::steady_clock::now();
    t.send(cat({length_only(kMaxFrameLength), Bytes(96, 0x5A)}));
    t.close_to_module();
    for (auto& call : waiting) expect_failure(get_within(call), kDisconnectedText);
    EXPECT_TRUE(h.ended_within(kTimeout));
    const auto took = std::chrono::steady_clock::now() - began;
    // The link's end gave the frame's buffer back: nothing of what its reads touched stays.
    const Touched after = touched_memory();
    const auto grown = [](std::size_t now, std::size_t was) { return now > was ? (now - was) / kMiB : 0; };
    EXPECT_LT(grown(after.working_set, before.working_set), 64u) << "MiB more in the working set";
    std::cout << "the link ended after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms; working set " << grown(after.working_set, before.working_set) << " MiB more, private bytes "
              << grown(after.private_bytes, before.private_bytes) << " MiB more\n";
}

// The server end of a message-type pipe, its client end opened as the module opens the
// reading pipe and then put in message read mode, where a message longer than a read
// fails that read with ERROR_MORE_DATA after filling its buffer. Messages are written
// from a thread of their own, in pieces of the given sizes; the pipe ends after the last.
class MessagePipe {
public:
    MessagePipe(Bytes bytes, std::vector<std::size_t> pieces) {
        static std::atomic<unsigned> made{0};
        const std::wstring name = L"\\\\.\\pipe\\tavrix_messages_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                  std::to_wstring(++made);
        server_ = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 64 * 1024, 64 * 1024, 0, nullptr);
        if (server_ == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipeW");
        client_ = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (client_ == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW");
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (!::SetNamedPipeHandleState(client_, &mode, nullptr, nullptr)) {
            throw std::runtime_error("SetNamedPipeHandleState");
        }
        writer_ = std::thread([this, bytes = std::move(bytes), pieces = std::move(pieces)] {
            std::size_t at = 0;
            for (std::size_t i = 0; at < bytes.size(); ++i) {
                const DWORD n = static_cast<DWORD>(std::min(pieces[i % pieces.size()], bytes.size() - at));
                DWORD put = 0;
                if (!::WriteFile(server_, bytes.data() + at, n, &put, nullptr) || put != n) break;
                at += n;
            }
            ::FlushFileBuffers(server_);
            ::CloseHandle(std::exchange(server_, INVALID_HANDLE_VALUE));
        });
    }
    // The client end first: a writer still blocked on a message nobody reads fails then.
    ~MessagePipe() {
        ::CloseHandle(client_);
        writer_.join();
    }
    MessagePipe(const MessagePipe&) = delete;
    MessagePipe& operator=(const MessagePipe&) = delete;
    NativeHandle read_end() const { return reinterpret_cast<NativeHandle>(client_); }

private:
    HANDLE server_ = INVALID_HANDLE_VALUE;
    HANDLE client_ = INVALID_HANDLE_VALUE;
    std::thread writer_;
};

TEST(PipeIo, InMessageReadModeAMessageLongerThanTheReadIsReadOnNotLost) {
    constexpr std::size_t kStaging = FrameReader::kStagingSize;
    const std::vector<std::uint32_t> sizes = {24, 100, kStaging + 1, 30, 3 * kStaging + 17, 5 * kMiB / 2, 40};
    Bytes stream;
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        expected.push_back(frame_of(sizes[i], static_cast<std::uint8_t>(i)));
        stream.insert(stream.end(), expected.back().begin(), expected.back().end());
    }
    const std::vector<std::vector<std::size_t>> messagings = {
        {sizes.begin(), sizes.end()},  // a frame a message
        {stream.size()},               // all in one message
        {kStaging - 2, 9},             // across the staging buffer's end
    };
    for (const auto& pieces : messagings) {
        SCOPED_TRACE("first message " + std::to_string(pieces.front()));
        MessagePipe pipe(stream, pieces);
        FrameReader reader(pipe.read_end());
        std::vector<Bytes> frames;
        while (auto frame = reader.next()) frames.emplace_back(frame->bytes.begin(), frame->bytes.end());
        EXPECT_EQ(frames.size(), expected.size());
        EXPECT_TRUE(frames == expected);
    }
}

// A link, made and ended, after frames longer than the reader's staging buffer, leaves no
// handle behind: none of the link's threads, reads, writes or locks keeps an Event, and
// none of the reply slots its calls' threads kept as spares (whose waits are made of
// Semaphores) outlives its thread. A lock of the threads library makes an Event of its own
// the first time it is contended and keeps it for the life of the process, and on a loaded
// machine a lock first contended during the measured cycles shows as one Event more: a
// few such are allowed, far fewer than the one or more a cycle that a leak would leave.
TEST(PipeIo, LinkCyclesAfterLargeFramesLeaveNoEventOrSemaphoreBehind) {
    const auto cycle = [](std::size_t text) {
        Connected link;
        ASSERT_TRUE(link.started);
        LinkHarness& h = link.h;
        FakeTerminal& t = link.t;
        Exchange exchange{h, t};
        exchange.call(patterned(text, 'b'), patterned(text, 'B'), 1);
        exchange.call("small", "small", 3);
    };
    // The first large frames make whatever is made once per process.
    cycle(3 * kMiB);
    cycle(3 * kMiB);
    const std::map<std::wstring, int> before = handles_by_type();
    for (int i = 0; i < 10; ++i) cycle(i % 2 == 0 ? 3 * kMiB : 100);
    const std::map<std::wstring, int> after = handles_by_type();
    for (const auto& [type, count] : after) {
        const auto was = before.find(type);
        std::cout << std::string(type.begin(), type.end()) << ": " << (was == before.end() ? 0 : was->second)
                  << " -> " << count << "\n";
    }
    EXPECT_GT(handle_count(before, L"Event"), 0) << "no Event handle seen at all";
    EXPECT_GT(handle_count(before, L"Semaphore"), 0) << "no Semaphore handle seen at all";
    constexpr int kLocksFirstContended = 2;
    EXPECT_LE(handle_count(after, L"Event"), handle_count(before, L"Event") + kLocksFirstContended);
    EXPECT_EQ(handle_count(after, L"Semaphore"), handle_count(before, L"Semaphore"));
}

}  // namespace
}  // namespace tavrix::link::test
