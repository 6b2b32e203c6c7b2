// The terminal link against a terminal's end played by the test: opening, routing,
// every end of the link, the shared writer under concurrent senders, and id collisions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <system_error>
#include <thread>

#include <iostream>

#include "calls/blocking_call.h"
#include "link/frame_reader.h"
#include "link/pipes.h"
#include "test_link_support.h"

namespace tavrix::link::test {
namespace {

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

template <class Reply>
void expect_failure(const ServiceCallResult<Reply>& result, std::string_view text) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().err_code, 1);
    EXPECT_EQ(result.status().err_msg, text);
}

Echo echo(std::string text, std::uint64_t number) { return Echo{std::move(text), number}; }

const wire::Status kSuccess{0, ""};

// A call that the terminal answers at once; true when the call succeeded.
bool answered_call(LinkHarness& h, FakeTerminal& t, std::uint64_t n) {
    auto call = h.start_call(echo("q", n));
    const SentFrame sent = parse_sent(t.read_frame());
    t.send(answer_frame(sent.id, reply_body(kSuccess, echo("a", n))));
    return get_within(call).ok();
}

TEST(PipeNames, AreTheTerminalsWithTheirDoubledBackslash) {
    EXPECT_EQ(kReadingPipeName, "\\\\.\\pipe\\\\tavrix_write");
    EXPECT_EQ(kWritingPipeName, "\\\\.\\pipe\\\\tavrix_read");
}

TEST(PipeLink, OpensTheReadingPipeFirstAndEndsWhenEitherCannotBeOpened) {
    struct Case {
        const char* name;
        bool serve_reading;
        bool serve_writing;
        bool connects;
    } cases[] = {
        {"both pipes served", true, true, true},
        {"only the reading pipe served", true, false, false},
        {"only the writing pipe served", false, true, false},
        {"no terminal", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h;
        FakeTerminal t(h.dir(), c.serve_reading, c.serve_writing);
        testing::internal::CaptureStderr();
        const auto began = std::chrono::steady_clock::now();
        const bool connected = h.start();
        const auto took = std::chrono::steady_clock::now() - began;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(connected, c.connects);
        EXPECT_LT(took, 2s);
        if (c.connects) {
            EXPECT_EQ(err, "");
            t.accept_both();
            EXPECT_TRUE(h.writer_holds_pipe());
            continue;
        }
        EXPECT_EQ(err, "连接 TVX 失败！" + missing_pipe_text() + "\n");
        EXPECT_TRUE(h.ended_within(kTimeout));
        if (c.serve_reading) {
            // Opened first, then closed when the writing pipe could not be opened.
            const End reading = accept_within(t.reading_listener(), kTimeout);
            ASSERT_NE(reading, kNoHandle);
            EXPECT_TRUE(sees_end_of_stream(reading));
            close_end(reading);
        }
        if (c.serve_writing) {
            EXPECT_EQ(accept_within(t.writing_listener(), 0ms), kNoHandle) << "opened out of order";
        }
        auto call = h.start_call(echo("x", 1));
        expect_failure(get_within(call), kNotConnectedText);
    }
}

TEST(PipeLink, AnAnswerCompletesItsCall) {
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();

    auto call = h.start_call(echo("ping", 7));
    const SentFrame sent = parse_sent(t.read_frame());
    EXPECT_EQ(sent.total, sent.body.size() + 24);
    EXPECT_EQ(sent.version, 1);
    EXPECT_EQ(sent.kind, 1001);
    EXPECT_EQ(sent.reserved, Bytes(8, 0));
    // 0x08, the header's size, then service, version and method, then the request's fields.
    const Bytes head = cat({{0x08, 26, 0x12, 11}, text_bytes("EchoService"), {0x1A, 5}, text_bytes("0.0.1"),
                            {0x22, 4}, text_bytes("Echo")});
    EXPECT_EQ(sent.body, cat({head, encode(echo("ping", 7))}));
    t.send(answer_frame(sent.id, reply_body(kSuccess, echo("pong", 8))));
    auto result = get_within(call);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.reply().text, "pong");
    EXPECT_EQ(result.reply().number, 8u);

    // The blocking road, and a failure Status passed on as it came.
    auto blocking = std::async(std::launch::async, [&] { return calls::call_blocking(h.link(), kEcho, echo("b", 1)); });
    const SentFrame second = parse_sent(t.read_frame());
    EXPECT_EQ(parse_request(second.body).first.method, "Echo");
    t.send(answer_frame(second.id, reply_body(wire::Status{5, ""}, echo("ignored", 1))));
    auto failed = get_within(blocking);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.status().err_code, 5);
    EXPECT_EQ(failed.status().err_msg, "");
    EXPECT_EQ(h.link().pending().waiting_count(), 0u);
}

TEST(PipeLink, RoutesFramesByTheirMessageHeader) {
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();

    auto call = h.start_call(echo("a", 1));
    const SentFrame sent = parse_sent(t.read_frame());
    // An answer for an id nobody waits for is dropped; reading goes on.
    t.send(answer_frame(sent.id + 1, reply_body(kSuccess, echo("stray", 0))));
    // Pushed data of every kind but 2 goes to the dispatcher, by topic.
    for (std::int32_t kind : {0, 1, 3, 4, 5}) {
        t.send(frame_of(body_of(kind, 0, "Topic" + std::to_string(kind), encode(echo("push", kind)))));
    }
    // An answer that names a topic as well is an answer only.
    t.send(answer_frame(sent.id, reply_body(kSuccess, echo("b", 2)), "RtMinData"));
    auto result = get_within(call);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.reply().text, "b");

    const auto pushes = h.pushes();
    ASSERT_EQ(pushes.size(), 5u);
    std::size_t i = 0;
    for (std::int32_t kind : {0, 1, 3, 4, 5}) {
        EXPECT_EQ(pushes[i].first, "Topic" + std::to_string(kind));
        EXPECT_EQ(pushes[i].second.text, "push");
        EXPECT_EQ(pushes[i].second.number, static_cast<std::uint64_t>(kind));
        ++i;
    }
    EXPECT_FALSE(h.ended_within(0ms));
    EXPECT_TRUE(h.writer_holds_pipe());
}

// A blocked caller reads the pipe itself while it waits: its answer and whatever came with
// it are routed on its own thread, and the frames already buffered behind its answer
// before it returns. The pipe task reads whenever no caller waits, before and after a call.
TEST(PipeLink, AWaitingCallerReadsItsOwnAnswerAndThePipeTaskReadsWhenNobodyWaits) {
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();
    const auto push = [](const std::string& topic, std::uint64_t n) {
        return frame_of(body_of(0, 0, topic, encode(echo("push", n))));
    };

    t.send(push("Before", 1));
    ASSERT_TRUE(h.pushes_reach(1));
    const std::thread::id pipe_task = h.push_threads()[0];

    std::promise<std::thread::id> caller_thread;
    auto call = std::async(std::launch::async, [&] {
        caller_thread.set_value(std::this_thread::get_id());
        return calls::call_blocking(h.link(), kEcho, echo("mine", 1));
    });
    const SentFrame sent = parse_sent(t.read_frame());
    std::this_thread::sleep_for(50ms);  // the caller is reading by now
    // One write: a push, the answer, and two pushes that are buffered behind it.
    t.send(cat({push("Ahead", 2), answer_frame(sent.id, reply_body(kSuccess, echo("yours", 2))), push("Behind", 3),
                push("Behind", 4)}));
    const auto result = get_within(call);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.reply().text, "yours");
    const auto threads = h.push_threads();
    ASSERT_EQ(threads.size(), 4u) << "frames buffered behind the answer were left unread";
    const std::thread::id caller = caller_thread.get_future().get();
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(threads[i], caller) << i;

    // Nobody waits now: the pipe task reads again.
    t.send(push("After", 5));
    ASSERT_TRUE(h.pushes_reach(5));
    EXPECT_EQ(h.push_threads()[4], pipe_task);
    EXPECT_EQ(h.pushes()[4].first, "After");

    // A frame longer than the reader's buffer is left to the pipe task, whether it is
    // pushed data ahead of the answer or the answer itself; the call is answered all the
    // same.
    const std::string long_text(FrameReader::kStagingSize + 1000, 'x');
    for (const bool answer_is_long : {false, true}) {
        SCOPED_TRACE(answer_is_long ? "a long answer" : "a long push ahead of the answer");
        const std::size_t before = h.pushes().size();
        auto long_call = h.start_call(echo("long", 6));
        const SentFrame asked = parse_sent(t.read_frame());
        std::this_thread::sleep_for(50ms);
        const Echo answer = echo(answer_is_long ? long_text : "short", 7);
        if (answer_is_long) {
            t.send(answer_frame(asked.id, reply_body(kSuccess, answer)));
        } else {
            t.send(cat({frame_of(body_of(0, 0, "Long", encode(echo(long_text, 8)))),
                        answer_frame(asked.id, reply_body(kSuccess, answer))}));
        }
        const auto long_result = get_within(long_call);
        ASSERT_TRUE(long_result.ok());
        EXPECT_EQ(long_result.reply().text, answer.text);
        if (!answer_is_long) {
            ASSERT_TRUE(h.pushes_reach(before + 1));
            EXPECT_EQ(h.pushes()[before].second.text, long_text);
            EXPECT_EQ(h.push_threads()[before], pipe_task);
        }
    }
}

// A reader that stops with bytes still in the pipe (its last read filled its buffer) leaves
// them to the pipe task: more than the reader's buffer holds comes in one write and then
// nothing, on its own (the pipe task reads) and behind an answer (the caller reads), and
// every frame arrives all the same.
TEST(PipeLink, NothingIsLeftUnreadBehindAReadThatFilledTheBuffer) {
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();
    const std::string text(1000, 'p');
    constexpr std::uint64_t kPushes = 2 * FrameReader::kStagingSize / 1000;
    Bytes burst;
    for (std::uint64_t n = 0; n < kPushes; ++n) {
        burst = cat({burst, frame_of(body_of(0, 0, "Burst", encode(echo(text, n))))});
    }

    t.send(burst);
    ASSERT_TRUE(h.pushes_reach(kPushes)) << h.pushes().size() << " of " << kPushes;

    auto call = std::async(std::launch::async, [&] { return calls::call_blocking(h.link(), kEcho, echo("x", 1)); });
    const SentFrame sent = parse_sent(t.read_frame());
    std::this_thread::sleep_for(50ms);  // the caller is waiting by now
    t.send(cat({answer_frame(sent.id, reply_body(kSuccess, echo("y", 2))), burst}));
    ASSERT_TRUE(get_within(call).ok());
    ASSERT_TRUE(h.pushes_reach(2 * kPushes)) << h.pushes().size() << " of " << 2 * kPushes;
    const auto pushes = h.pushes();
    for (std::uint64_t n = 0; n < 2 * kPushes; ++n) EXPECT_EQ(pushes[n].second.number, n % kPushes) << n;
}

// An answer longer than the first buffer a long frame gets arrives whole: its buffer
// grows as its bytes come, past that first buffer and past twice it.
TEST(PipeLink, AnAnswerLongerThanTheReadersFirstBufferArrivesWhole) {
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();
    const std::string text = patterned(2 * FrameReader::kWholeBufferUpTo + 1000, 'a');

    auto call = h.start_call(echo("long", 1));
    const SentFrame sent = parse_sent(t.read_frame());
    t.send(answer_frame(sent.id, reply_body(kSuccess, echo(text, 2))));
    const auto result = get_within(call);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.reply().number, 2u);
    EXPECT_TRUE(result.reply().text == text) << "an answer of " << result.reply().text.size() << " bytes";
}

// A terminal that declares the longest frame the reader accepts, sends 100 bytes of it and
// holds the pipe open: the module commits for it no more than the first buffer a long
// frame gets, for as long as the pipe stays open. Once it closes, the link ends and the
// calls that wait meanwhile fail at once.
TEST(PipeLink, ADeclaredLengthFarBeyondWhatComesCommitsNoMoreThanTheFirstBuffer) {
    constexpr std::size_t kMiB = 1024 * 1024;
    constexpr std::size_t kFirstBuffer = FrameReader::kWholeBufferUpTo;
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();

    // Sent while nobody calls, so the pipe task reads the frame at once and waits inside
    // it. (A caller that reads the frame's start leaves the frame to the pipe task, which
    // takes it up when more of it comes.)
    const std::size_t before = committed_memory();
    const auto grown = [before] {
        const std::size_t now = committed_memory();
        return now > before ? now - before : 0;
    };
    t.send(cat({length_only(kMaxFrameLength), Bytes(96, 0x5A)}));
    // The reader has its buffer once most of it shows, and whatever more it would commit
    // for the frame follows within the pause. A buffer made of memory the process had
    // committed already (for an earlier test's frames) shows nothing: the wait then ends
    // at its bound.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (grown() < kFirstBuffer - kMiB && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(100ms);
    const std::size_t held = grown();
    // Besides the buffer, a little for whatever else the process does meanwhile.
    EXPECT_LE(held, kFirstBuffer + 4 * kMiB) << held / kMiB << " MiB committed for 100 bytes";

    std::vector<std::future<ServiceCallResult<Echo>>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(h.start_call(echo("w", i)));
    for (int i = 0; i < 3; ++i) t.read_frame();  // all three are registered and sent
    const auto began = std::chrono::steady_clock::now();
    t.close_to_module();
    for (auto& call : waiting) expect_failure(get_within(call), kDisconnectedText);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(h.ended_within(kTimeout));
    std::cout << "committed " << held / kMiB << " MiB more while the pipe was open; the calls failed "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after it closed\n";
}

// The buffer of a long frame is given back as soon as the frame is done with, whatever
// comes after it: a 200 MiB answer with no call after it, and 100 MiB of a frame declared
// the longest the reader accepts, cut off by the terminal's close. The answer's reply
// carries its bytes in a field the decoder skips, so that the call's result is small and
// what the module would hold afterwards is the frame's buffer alone.
TEST(PipeLink, ALongFramesBufferIsGivenBackOnceTheFrameIsDone) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in its quarantine";
#endif
    constexpr std::size_t kMiB = 1024 * 1024;
    const Bytes piece(kMiB, 0x5A);
    // The terminal's side of each road, sent in pieces so that the test holds no more than
    // one of them; waits until the module is done with the frame.
    struct Case {
        const char* name;
        std::function<void(LinkHarness&, FakeTerminal&)> frame_done_with;
    } cases[] = {
        {"a 200 MiB answer, and no call after it",
         [&](LinkHarness& h, FakeTerminal& t) {
             constexpr std::size_t kSkipped = 200 * kMiB;
             const auto varint = [](std::uint64_t v) {
                 Bytes out;
                 for (; v >= 0x80; v >>= 7) out.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
                 out.push_back(static_cast<std::uint8_t>(v));
                 return out;
             };
             auto call = h.start_call(echo("long", 1));
             const SentFrame sent = parse_sent(t.read_frame());
             // The reply: its own fields, then field 15 (length-delimited, unknown to it)
             // holding the skipped bytes, which follow the head.
             const Bytes fields = cat({encode(echo("short", 2)), {0x7A}, varint(kSkipped)});
             Bytes head = answer_frame(sent.id,
                                       cat({delimited(kSuccess), {0x08}, varint(fields.size() + kSkipped), fields}));
             const auto total = static_cast<std::uint32_t>(head.size() + kSkipped);
             for (int i = 0; i < 4; ++i) head[i] = static_cast<std::uint8_t>(total >> (8 * i));
             t.send(head);
             for (std::size_t sent_bytes = 0; sent_bytes < kSkipped; sent_bytes += kMiB) t.send(piece);
             const auto result = get_within(call, 120s);
             ASSERT_TRUE(result.ok());
             EXPECT_EQ(result.reply().text, "short");
             EXPECT_EQ(result.reply().number, 2u);
         }},
        {"100 MiB of a frame declared 2^31-1, then the terminal's close",
         [&](LinkHarness& h, FakeTerminal& t) {
             t.send(cat({length_only(kMaxFrameLength), Bytes(piece.begin() + 4, piece.end())}));
             for (int i = 1; i < 100; ++i) t.send(piece);
             t.close_to_module();
             EXPECT_TRUE(h.ended_within(120s));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h;
        FakeTerminal t(h.dir(), true, true);
        ASSERT_TRUE(h.start());
        t.accept_both();
        // A call first, so that what a link's first call makes once is made by then.
        ASSERT_TRUE(answered_call(h, t, 1));

        const std::size_t before = committed_memory();
        const auto grown = [before] {
            const std::size_t now = committed_memory();
            return now > before ? now - before : 0;
        };
        c.frame_done_with(h, t);
        // An answer's call may return a moment before its buffer goes (the reading thread
        // frees it once the answer is routed): the bound is waited for.
        const auto until = std::chrono::steady_clock::now() + kTimeout;
        while (grown() > 32 * kMiB && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        const std::size_t held = grown();
        EXPECT_LE(held, 32 * kMiB) << held / kMiB << " MiB still committed after the frame";
        std::cout << c.name << ": committed " << held / kMiB << " MiB more than before it\n";
    }
}

// Calls in quick succession leave the pipe unwatched between them: what comes in meanwhile
// waits for the next caller, who routes it first, or for the end of the quiet time, when
// the pipe task reads it. The link's end is seen at once all the same, and once pushed
// data is expected (a topic subscribed, or a frame pushed) the pipe task reads it at once.
TEST(PipeLink, BetweenCallsInQuickSuccessionWhatComesInWaitsNoLongerThanTheQuietTime) {
    const auto push = [](const std::string& topic, std::uint64_t n) {
        return frame_of(body_of(0, 0, topic, encode(echo("push", n))));
    };
    const auto read_after_the_calls = [&](LinkHarness& h, FakeTerminal& t) {
        t.send(push("After", 1));
        EXPECT_TRUE(h.pushes_reach(1)) << "nobody read what came after the last call";
    };
    struct Case {
        const char* name;
        bool long_quiet;  // a quiet time longer than the test
        bool subscribed;
        std::function<void(LinkHarness&, FakeTerminal&)> after_the_calls;
    } cases[] = {
        {"left to the next caller", true, false,
         [&](LinkHarness& h, FakeTerminal& t) {
             t.send(push("Meanwhile", 1));
             EXPECT_FALSE(h.pushes_reach(1, 200ms)) << "the pipe was watched between the calls";
             ASSERT_TRUE(answered_call(h, t, 4));
             ASSERT_EQ(h.pushes().size(), 1u) << "the next caller left what came meanwhile unread";
             // A terminal that pushed once pushes again.
             ASSERT_TRUE(answered_call(h, t, 5));
             t.send(push("After", 2));
             EXPECT_TRUE(h.pushes_reach(2));
         }},
        {"watched again after the quiet time", false, false, read_after_the_calls},
        {"subscribed", true, true, read_after_the_calls},
        {"an answer longer than the reader's buffer, the pipe task's at once", true, false,
         [&](LinkHarness& h, FakeTerminal& t) {
             const std::string long_text(FrameReader::kStagingSize + 1000, 'x');
             auto call = h.start_call(echo("long", 4));
             const SentFrame sent = parse_sent(t.read_frame());
             t.send(answer_frame(sent.id, reply_body(kSuccess, echo(long_text, 4))));
             const auto result = get_within(call);
             ASSERT_TRUE(result.ok());
             EXPECT_EQ(result.reply().text, long_text);
         }},
        {"a send that waits, the pipe watched meanwhile", true, false,
         [&](LinkHarness& h, FakeTerminal& t) {
             auto call = h.start_call(echo(std::string(8 << 20, 'x'), 4));
             ASSERT_TRUE(readable_within(t.from_module()));
             // Read while the module's send still waits for this terminal to read.
             t.send(push("Meanwhile", 1));
             EXPECT_TRUE(h.pushes_reach(1));
             const SentFrame sent = parse_sent(t.read_frame());
             t.send(answer_frame(sent.id, reply_body(kSuccess, echo("a", 4))));
             EXPECT_TRUE(get_within(call).ok());
         }},
        {"the link's end: the stream closed", true, false,
         [](LinkHarness& h, FakeTerminal& t) {
             t.close_to_module();
             EXPECT_TRUE(h.ended_within(kTimeout));
         }},
        {"the link's end: only the terminal's writing ended", true, false,
         [](LinkHarness& h, FakeTerminal& t) {
             if (!t.shut_writing_to_module()) {
                 // A named pipe has no half close: its end is the close of the case before.
                 std::cout << "[ SKIPPED  ] the terminal's writing ended alone: pipes here cannot be half closed\n";
                 return;
             }
             EXPECT_TRUE(h.ended_within(kTimeout));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h;
        if (c.long_quiet) h.link().read_turn().set_quiet_time(std::chrono::hours(1));
        if (c.subscribed) h.link().read_turn().keep_watching();
        FakeTerminal t(h.dir(), true, true);
        ASSERT_TRUE(h.start());
        t.accept_both();
        for (std::uint64_t n = 1; n <= 3; ++n) ASSERT_TRUE(answered_call(h, t, n));
        c.after_the_calls(h, t);
    }
}

// Callers outside the interpreter lock may wait at once: the one that holds the turn
// routes the others' answers and the pushes that come with them, and each caller is
// released by the wake-up its own answer brings while the holder reads on. The quiet
// time, which bounds each sleep of a waiting caller, is set beyond the test, so a wake-up
// missed (a follower count gone wrong) shows as a call that does not return. A caller
// waiting alone behind the holder, twice, is where a count one too low or a wake-up kept
// back from a single waiter shows; then two wait together.
TEST(PipeLink, CallersWaitingTogetherAreEachReleasedByTheirOwnAnswer) {
    LinkHarness h;
    h.link().read_turn().set_quiet_time(std::chrono::hours(1));
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();
    std::uint64_t pushed = 0;
    const auto push = [&pushed] { return frame_of(body_of(3, 0, "Between", encode(echo("push", ++pushed)))); };
    std::uint64_t next = 0;
    // Each started once the frame of the one before is out: the first takes the turn
    // before its send and holds it until its answer; those after it find it held.
    const auto start = [&] {
        const std::uint64_t n = next++;
        auto call = h.start_call(echo("c", n));
        const SentFrame sent = parse_sent(t.read_frame());
        EXPECT_EQ(parse_request(sent.body).second.number, n);
        return std::pair{std::move(call), sent.id};
    };
    const auto answer = [&](std::pair<std::future<ServiceCallResult<Echo>>, std::uint64_t>& call, std::uint64_t n) {
        t.send(cat({push(), answer_frame(call.second, reply_body(kSuccess, echo("answer", n)))}));
        // Released before any other answer comes in.
        const auto result = get_within(call.first);
        ASSERT_TRUE(result.ok()) << n;
        EXPECT_EQ(result.reply().number, n);
    };
    auto holder = start();
    for (const std::size_t together : {1, 1, 2}) {
        std::vector<std::pair<std::future<ServiceCallResult<Echo>>, std::uint64_t>> waiting;
        std::vector<std::uint64_t> numbers;
        for (std::size_t i = 0; i < together; ++i) {
            numbers.push_back(next);
            waiting.push_back(start());
        }
        std::this_thread::sleep_for(50ms);  // asleep by now
        for (std::size_t i = together; i-- > 0;) answer(waiting[i], numbers[i]);
    }
    answer(holder, 0);
    ASSERT_TRUE(h.pushes_reach(pushed));
    for (std::uint64_t n = 0; n < pushed; ++n) EXPECT_EQ(h.pushes()[n].second.number, n + 1);
    EXPECT_EQ(h.link().pending().waiting_count(), 0u);
}

// At the link's end the writer is emptied before the waiting calls are failed: a call
// that registers once the others were failed must find no pipe (and be answered as not
// connected), never a pipe nobody reads answers from any more. An entry of the test's own
// looks, when it is failed, whether the module's writing pipe is closed already.
TEST(PipeLink, EveryEndOfTheLinkEmptiesTheWriterThenFailsTheWaitingCalls) {
    struct Case {
        const char* name;
        std::function<void(FakeTerminal&)> end;
    } cases[] = {
        {"end of the stream", [](FakeTerminal& t) { t.close_to_module(); }},
        {"declared length 0", [](FakeTerminal& t) { t.send(length_only(0)); }},
        {"declared length 3", [](FakeTerminal& t) { t.send(length_only(3)); }},
        {"declared length 23", [](FakeTerminal& t) { t.send(length_only(23)); }},
        {"declared length 2^31", [](FakeTerminal& t) { t.send(length_only(0x8000'0000)); }},
        {"declared length 2^32-1", [](FakeTerminal& t) { t.send(length_only(0xFFFF'FFFF)); }},
        {"a frame of 24 bytes: no MessageHeader", [](FakeTerminal& t) { t.send(frame_of({})); }},
        {"a MessageHeader running past the body", [](FakeTerminal& t) { t.send(frame_of({0x08, 0x05, 0x01})); }},
        {"kind 6", [](FakeTerminal& t) { t.send(frame_of(body_of(6, 0, "RtMinData", {}))); }},
        {"kind -1", [](FakeTerminal& t) { t.send(frame_of(body_of(-1, 0, "RtMinData", {}))); }},
        {"pushed data without a topic", [](FakeTerminal& t) { t.send(frame_of(body_of(3, 0, std::nullopt, {}))); }},
        {"the stream closed inside a frame",
         [](FakeTerminal& t) {
             t.send(cat({length_only(100), Bytes(10, 0)}));
             t.close_to_module();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h;
        FakeTerminal t(h.dir(), true, true);
        ASSERT_TRUE(h.start());
        t.accept_both();
        std::vector<std::future<ServiceCallResult<Echo>>> waiting;
        for (int i = 0; i < 3; ++i) waiting.push_back(h.start_call(echo("w", i)));
        for (int i = 0; i < 3; ++i) t.read_frame();  // all three are registered and sent
        enum Seen { not_failed, writer_open, writer_closed };
        std::atomic<Seen> seen = not_failed;
        h.link().pending().register_pending_request(next_message_id(1), [&](std::span<const std::uint8_t>) {
            // Everything the module wrote has been read: a closed pipe reads as its end.
            seen = closed_by_module_now(t.from_module()) ? writer_closed : writer_open;
        });

        c.end(t);
        for (auto& call : waiting) expect_failure(get_within(call), kDisconnectedText);
        EXPECT_TRUE(h.ended_within(kTimeout));
        EXPECT_EQ(seen, writer_closed) << "the waiting calls were failed before the writer was emptied";
        EXPECT_EQ(h.link().pending().waiting_count(), 0u);
        EXPECT_FALSE(h.writer_holds_pipe());
        EXPECT_TRUE(sees_end_of_stream(t.from_module())) << "the writing pipe stays open";
        // A later call writes nothing and is answered at once.
        auto later = h.start_call(echo("later", 9));
        expect_failure(get_within(later), kNotConnectedText);
    }
}

TEST(PipeLink, FramesOfConcurrentSendersNeverInterleave) {
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();

    // Texts of varied lengths, most far beyond one write's worth, so that interleaved
    // writes would show as frames whose bytes do not add up.
    const auto text_for = [](std::uint64_t n) {
        return std::string(1 + (n * 7919) % 300'000, static_cast<char>('a' + n % 26));
    };
    constexpr std::uint64_t kCoroutines = 40;
    constexpr std::uint64_t kThreads = 8;
    std::vector<std::future<ServiceCallResult<Echo>>> calls;
    for (std::uint64_t n = 0; n < kCoroutines; ++n) calls.push_back(h.start_call(echo(text_for(n), n)));
    for (std::uint64_t n = kCoroutines; n < kCoroutines + kThreads; ++n) {
        calls.push_back(std::async(std::launch::async, [&h, n, text = text_for(n)] {
            return calls::call_blocking(h.link(), kEcho, echo(text, n));
        }));
    }

    std::vector<SentFrame> frames;
    for (std::uint64_t i = 0; i < kCoroutines + kThreads; ++i) {
        SentFrame sent = parse_sent(t.read_frame());
        ASSERT_EQ(sent.kind, 1001);
        const auto [header, request] = parse_request(sent.body);
        ASSERT_EQ(header.service, "EchoService");
        ASSERT_EQ(header.method, "Echo");
        ASSERT_EQ(request.text, text_for(request.number)) << "frame of call " << request.number << " is not whole";
        frames.push_back(std::move(sent));
    }
    // Answered in reverse order; each call gets the answer that names its own id.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        t.send(answer_frame(it->id, reply_body(kSuccess, echo("", parse_request(it->body).second.number))));
    }
    for (std::uint64_t n = 0; n < calls.size(); ++n) {
        auto result = get_within(calls[n]);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.reply().number, n);
    }
}

TEST(PipeLink, AFramePartlyWrittenClosesTheWriter) {
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();

    auto big = h.start_call(echo(std::string(8 << 20, 'x'), 1));
    // The terminal takes the start of the frame and then stops reading for good.
    Bytes start(4096);
    ASSERT_TRUE(read_exactly(t.from_module(), start.data(), start.size()));
    t.close_from_module();
    expect_failure(get_within(big), kNotConnectedText);
    EXPECT_FALSE(h.writer_holds_pipe());
    EXPECT_FALSE(h.ended_within(0ms)) << "a failed write does not end the reader";
    auto later = h.start_call(echo("later", 2));
    expect_failure(get_within(later), kNotConnectedText);
}

TEST(PipeLink, TheEndOfTheLinkCutsAStalledWriteShort) {
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();

    auto big = h.start_call(echo(std::string(8 << 20, 'x'), 1));
    // The frame has begun to arrive; the terminal never reads it and stops sending.
    ASSERT_TRUE(readable_within(t.from_module()));
    t.close_to_module();
    const auto result = get_within(big);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.status().err_msg == kNotConnectedText || result.status().err_msg == kDisconnectedText)
        << result.status().err_msg;
    EXPECT_TRUE(h.ended_within(kTimeout));
    EXPECT_FALSE(h.writer_holds_pipe());
}

// A blocking call writes its frame on its own thread when the writer is free, and leaves
// it to a sender on the call run time when the lock is held; either way frames stay whole
// and the link's end or a part-written frame releases the caller.
TEST(PipeLink, ABlockingCallWritesOnItsOwnThreadOnlyWhenTheWriterIsFree) {
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();

    // A stalled coroutine sender holds the lock: the thread gets nothing written.
    const std::string big_text(8 << 20, 'x');
    auto big = h.start_call(echo(big_text, 1));
    ASSERT_TRUE(readable_within(t.from_module()));
    const std::optional<IpcFrame> mark = new_ipc_frame(0, FrameKind::task_mark, 7);
    EXPECT_EQ(h.link().writer().try_send_now(mark->bytes()), std::nullopt);
    auto blocked = std::async(std::launch::async, [&h] { return calls::call_blocking(h.link(), kEcho, echo("small", 2)); });

    // Both frames arrive whole, the big one first; each call gets its own answer.
    std::vector<SentFrame> frames;
    for (int i = 0; i < 2; ++i) frames.push_back(parse_sent(t.read_frame()));
    EXPECT_EQ(parse_request(frames[0].body).second.text, big_text);
    EXPECT_EQ(parse_request(frames[1].body).second.text, "small");
    for (const SentFrame& f : frames) {
        t.send(answer_frame(f.id, reply_body(kSuccess, echo("", parse_request(f.body).second.number))));
    }
    EXPECT_EQ(get_within(big).reply().number, 1u);
    EXPECT_EQ(get_within(blocked).reply().number, 2u);

    // With the lock free, the thread writes the frame itself.
    EXPECT_EQ(h.link().writer().try_send_now(mark->bytes()), true);
    const SentFrame sent = parse_sent(t.read_frame());
    EXPECT_EQ(sent.kind, static_cast<std::uint16_t>(FrameKind::task_mark));
    EXPECT_EQ(sent.id, 7u);
}

TEST(PipeLink, ABlockingCallStalledInItsOwnWriteIsReleased) {
    enum class Terminal { stops_reading_part_way, ends_the_link };
    for (const Terminal terminal : {Terminal::stops_reading_part_way, Terminal::ends_the_link}) {
        LinkHarness h;
        FakeTerminal t(h.dir(), true, true);
        ASSERT_TRUE(h.start());
        t.accept_both();

        auto big = std::async(std::launch::async, [&h] {
            return calls::call_blocking(h.link(), kEcho, echo(std::string(8 << 20, 'x'), 1));
        });
        Bytes start(4096);
        ASSERT_TRUE(read_exactly(t.from_module(), start.data(), start.size()));
        if (terminal == Terminal::stops_reading_part_way) {
            t.close_from_module();
            const auto result = get_within(big);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.status().err_msg, kNotConnectedText);
            EXPECT_FALSE(h.writer_holds_pipe());
            EXPECT_FALSE(h.ended_within(0ms)) << "a failed write does not end the reader";
        } else {
            t.close_to_module();
            const auto result = get_within(big);
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.status().err_msg == kNotConnectedText || result.status().err_msg == kDisconnectedText)
                << result.status().err_msg;
            EXPECT_TRUE(h.ended_within(kTimeout));
            EXPECT_FALSE(h.writer_holds_pipe());
        }
        const auto later = calls::call_blocking(h.link(), kEcho, echo("later", 2));
        ASSERT_FALSE(later.ok());
        EXPECT_EQ(later.status().err_msg, kNotConnectedText);
        EXPECT_EQ(h.link().pending().waiting_count(), 0u);
    }
}

// Makes the next process-wide draw give a known id, whatever the clock reads: the last
// millisecond is set a day ahead of the clock and the sequence to 0, and a draw with
// sequence 0 behind the last millisecond takes the one after it. The draw after that
// takes sequence 1 and the clock's own millisecond. The state is put back on destruction.
class KnownNextId {
public:
    KnownNextId() : saved_ms_(ids_.last_ms.load()), saved_sequence_(ids_.sequence.load()) {
        using namespace std::chrono;
        const std::int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        ids_.last_ms = now + 24 * 3600 * 1000;
        ids_.sequence = 0;
        next_ = (static_cast<std::uint64_t>(ids_.last_ms.load() + 1 - message_id_epoch_ms) << 22) | (1u << 12);
    }
    ~KnownNextId() {
        ids_.last_ms = saved_ms_;
        ids_.sequence = saved_sequence_;
    }
    KnownNextId(const KnownNextId&) = delete;
    KnownNextId& operator=(const KnownNextId&) = delete;
    std::uint64_t next() const { return next_; }

private:
    MessageIdState& ids_ = process_message_ids();
    std::int64_t saved_ms_;
    std::uint16_t saved_sequence_;
    std::uint64_t next_ = 0;
};

// Both roads a call takes (a coroutine's, and the blocking one of the module functions)
// move a call whose id still waits for another to a fresh id, and write it into the frame
// before it is sent: the waiting entry keeps its place and the call gets its own answer.
TEST(PipeLink, AnIdStillWaitingIsNeverTakenOver) {
    struct Road {
        const char* name;
        std::function<std::future<ServiceCallResult<Echo>>(LinkHarness&)> start;
    } roads[] = {
        {"a coroutine's call", [](LinkHarness& h) { return h.start_call(echo("second", 2)); }},
        {"a module function's blocking call",
         [](LinkHarness& h) {
             return std::async(std::launch::async, [&h] { return calls::call_blocking(h.link(), kEcho, echo("second", 2)); });
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        LinkHarness h;
        // Declared before the terminal: the terminal's end is closed first, which releases
        // a call still waiting when an assertion below returns early.
        std::future<ServiceCallResult<Echo>> call;
        FakeTerminal t(h.dir(), true, true);
        ASSERT_TRUE(h.start());
        t.accept_both();

        std::atomic<int> answered = 0;
        const KnownNextId ids;
        const std::uint64_t taken = ids.next();
        ASSERT_EQ(h.link().pending().register_pending_request(taken, [&answered](auto) { ++answered; }), taken);
        call = road.start(h);
        const SentFrame sent = parse_sent(t.read_frame());
        ASSERT_NE(sent.id, taken) << "the frame keeps an id that another call waits under";
        EXPECT_EQ(sent.id & 0xFFF, 1u) << "the call did not draw again after its first id";
        t.send(answer_frame(sent.id, reply_body(kSuccess, echo("for the second", 2))));
        const auto result = get_within(call);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.reply().text, "for the second");
        EXPECT_EQ(answered, 0);
        EXPECT_EQ(h.link().pending().waiting_count(), 1u);

        // The entry kept still takes its own answer.
        t.send(answer_frame(taken, reply_body(kSuccess, echo("for the first", 1))));
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (answered == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(h.link().pending().waiting_count(), 0u);
    }
}

TEST(PipeLink, TaskMarksAndStatusOnlyFrames) {
    LinkHarness h;
    FakeTerminal t(h.dir(), true, true);
    ASSERT_TRUE(h.start());
    t.accept_both();

    // The task mark: a bare header with the task id in the id field; nothing waits for it.
    EXPECT_TRUE(calls::send_task_mark_blocking(h.link(), 0x0123'4567'89AB'CDEF));
    const SentFrame mark = parse_sent(t.read_frame());
    EXPECT_EQ(mark.total, 24u);
    EXPECT_EQ(mark.kind, 9999);
    EXPECT_EQ(mark.id, 0x0123'4567'89AB'CDEFu);
    EXPECT_EQ(h.link().pending().waiting_count(), 0u);

    // A subscription frame: the request's fields alone, answered by a Status alone.
    wire::SubscribeTopicRequest request;
    request.topic = "RtMinData";
    request.tag = {"t1", "t2"};
    struct Case {
        wire::Status answer;
        bool ok;
    } cases[] = {{kSuccess, true}, {wire::Status{5, "busy"}, false}};
    for (const Case& c : cases) {
        auto call = std::async(std::launch::async, [&] {
            return calls::call_status_frame_blocking(h.link(), FrameKind::subscribe_first, request);
        });
        const SentFrame sent = parse_sent(t.read_frame());
        EXPECT_EQ(sent.kind, 6002);
        EXPECT_EQ(sent.body, encode(request));
        // Whatever follows the Status is not read.
        t.send(answer_frame(sent.id, cat({delimited(c.answer), {0xFF, 0xFF}})));
        const auto result = get_within(call);
        EXPECT_EQ(result.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(result.status().err_msg, "busy");
        }
    }
}

}  // namespace
}  // namespace tavrix::link::test
