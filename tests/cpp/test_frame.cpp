// Frame headers, frame bodies and message ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "calls/request_frame.h"
#include "link/frame.h"
#include "wire/market_messages.h"

using namespace tavrix::link;

namespace {

// Copies a span into a vector so that gtest compares and prints the bytes themselves rather than
// two spans.
std::vector<uint8_t> to_vector(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

constexpr int64_t epoch = message_id_epoch_ms;
// Node 1 already shifted into its field at bit 12, as the ids below are built: (ms << 22) | (node
// << 12) | low 12 sequence bits.
constexpr uint64_t node1 = 0x1000;

}  // namespace

TEST(Frame, HeaderBytes) {
    struct Case {
        uint32_t body_len;
        FrameKind kind;
        uint64_t id;
        std::vector<uint8_t> header;
    };
    // The shorter rows give only the header's first eight bytes, so for them only that prefix is
    // compared.
    const Case cases[] = {
        {0, FrameKind::task_mark, 0x1122334455667788,
         {0x18, 0, 0, 0, 1, 0, 0x0F, 0x27, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
          0, 0, 0, 0, 0, 0, 0, 0}},
        {300, FrameKind::service_request, 0x01D5EC4B00001005,
         {0x44, 0x01, 0, 0, 1, 0, 0xE9, 0x03, 0x05, 0x10, 0, 0, 0x4B, 0xEC, 0xD5, 0x01,
          0, 0, 0, 0, 0, 0, 0, 0}},
        {65536, FrameKind::log_line, 1,
         {0x18, 0, 0x01, 0, 1, 0, 0x89, 0x13, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, FrameKind::subscribe_first, 0, {0x19, 0, 0, 0, 1, 0, 0x72, 0x17}},
        {1, FrameKind::subscribe_second, 0, {0x19, 0, 0, 0, 1, 0, 0x74, 0x17}},
        {1, FrameKind::unsubscribe, 0, {0x19, 0, 0, 0, 1, 0, 0x75, 0x17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        std::optional<IpcFrame> frame = new_ipc_frame(c.body_len, c.kind, c.id);
        ASSERT_TRUE(frame.has_value());
        // Every frame is its body plus a fixed 24-byte header, so a body of 300 gives a frame of
        // 324 bytes.
        ASSERT_EQ(frame->size(), c.body_len + 24u);
        EXPECT_EQ(frame->body_len(), c.body_len);
        const std::vector<uint8_t> got = to_vector(frame->bytes().first(c.header.size()));
        EXPECT_EQ(got, c.header);
        // The total length must be readable from the 24 header bytes alone, before any body is at
        // hand.
        EXPECT_EQ(frame_total_len(frame->bytes().first<24>()), c.body_len + 24u);
    }
}

TEST(Frame, BodyIsTheBytesAfterTheHeader) {
    std::optional<IpcFrame> frame = new_ipc_frame(5, FrameKind::service_request, 7);
    ASSERT_TRUE(frame.has_value());
    std::span<uint8_t> body = ipc_frame_body_mut(*frame);
    ASSERT_EQ(body.size(), 5u);
    // The writable body is a view into the frame's own buffer at offset 24, not a copy.
    EXPECT_EQ(body.data(), frame->bytes().data() + 24);
    for (uint8_t i = 0; i < 5; ++i) body[i] = static_cast<uint8_t>(0xA0 + i);

    // Taken through a const frame so the body is read back as a receiver would read it, from plain
    // bytes.
    const std::span<const uint8_t> received = std::as_const(*frame).bytes();
    EXPECT_EQ(to_vector(ipc_frame_body(received)),
              (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));
    // A buffer holding only a header, or less than one, yields an empty body instead of a view
    // past its end.
    EXPECT_TRUE(ipc_frame_body(received.first(24)).empty());
    EXPECT_TRUE(ipc_frame_body(received.first(23)).empty());

    std::optional<IpcFrame> empty = new_ipc_frame(0, FrameKind::task_mark, 7);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(ipc_frame_body_mut(*empty).empty());
}

TEST(Frame, TotalLengthMustFitItsField) {
    // Each length is one the 32-bit length field cannot hold once the header is added, so
    // construction must refuse it rather than wrap.
    for (uint64_t body_len : {FrameHeader::max_body_len + 1, uint64_t{UINT32_MAX}, UINT64_MAX}) {
        EXPECT_FALSE(new_ipc_frame(body_len, FrameKind::service_request, 1).has_value())
            << body_len;
    }
}

TEST(Frame, PatchedIdChangesOnlyTheIdField) {
    std::optional<IpcFrame> frame = new_ipc_frame(3, FrameKind::service_request, 0x1000);
    ASSERT_TRUE(frame.has_value());
    ipc_frame_body_mut(*frame)[0] = 0x5A;
    // The snapshot is taken after the body byte is written, so the comparison also proves the body
    // survives the patch.
    std::vector<uint8_t> expected = to_vector(frame->bytes());
    set_frame_message_id(*frame, 0x0102030405060708);
    // The id field is header bytes 8 to 15, least significant byte first: 0x0102030405060708 is
    // written as 08 07 ... 01.
    for (int i = 0; i < 8; ++i) expected[8 + i] = static_cast<uint8_t>(8 - i);
    EXPECT_EQ(to_vector(frame->bytes()), expected);
}

TEST(Frame, MovedFromFrameIsEmpty) {
    std::optional<IpcFrame> frame = new_ipc_frame(10, FrameKind::log_line, 1);
    ASSERT_TRUE(frame.has_value());
    // Only the IpcFrame inside is moved from; the optional stays engaged, which is why frame-> is
    // still valid below.
    IpcFrame taken = std::move(*frame);
    // 10 body bytes plus the 24-byte header.
    EXPECT_EQ(taken.size(), 34u);
    EXPECT_EQ(frame->size(), 0u);
    EXPECT_TRUE(frame->bytes().empty());
    EXPECT_TRUE(ipc_frame_body_mut(*frame).empty());
}

// A thread's small frames take turns with one buffer: one given back is taken up by the
// next, never while a frame still holds it, and a frame may end on another thread.
TEST(Frame, SmallFramesReuseTheirThreadsBufferOnlyOnceItIsGivenBack) {
    const auto filled = [](uint64_t body_len, uint8_t value) {
        std::optional<IpcFrame> frame = new_ipc_frame(body_len, FrameKind::service_request, value);
        EXPECT_TRUE(frame.has_value());
        for (uint8_t& byte : ipc_frame_body_mut(*frame)) byte = value;
        return std::move(*frame);
    };
    const auto holds_only = [](const IpcFrame& frame, uint8_t value) {
        const std::span<const uint8_t> body = ipc_frame_body(frame.bytes());
        return std::all_of(body.begin(), body.end(), [value](uint8_t b) { return b == value; });
    };
    // The largest body whose frame still fits the per-thread small buffer together with its
    // header.
    constexpr uint64_t kLargestSmallBody = IpcFrame::kSmallFrameCapacity - FrameHeader::size;
    std::optional<IpcFrame> first(filled(kLargestSmallBody, 0xAA));
    IpcFrame second = filled(100, 0xBB);
    // The first frame still holds the buffer, so the second must be given other storage.
    EXPECT_NE(first->bytes().data(), second.bytes().data());
    EXPECT_TRUE(holds_only(*first, 0xAA));
    const uint8_t* given_back = first->bytes().data();
    // Destroying the first frame is what gives its buffer back for the next small frame to take.
    first.reset();
    IpcFrame third = filled(5, 0xCC);
    EXPECT_EQ(third.bytes().data(), given_back);
    // 5 body bytes plus 24 header bytes; the reused buffer does not make the frame report its
    // capacity.
    EXPECT_EQ(third.size(), 29u);
    // One byte more than the buffer holds gets a buffer of its own, of its size.
    IpcFrame large = filled(kLargestSmallBody + 1, 0xDD);
    EXPECT_EQ(large.size(), IpcFrame::kSmallFrameCapacity + 1);
    // The later frames must not have written into the bytes the second and third frames still
    // hold.
    EXPECT_TRUE(holds_only(second, 0xBB));
    EXPECT_TRUE(holds_only(third, 0xCC));
    // Ended on another thread, and replaced by a move: nothing lost (the sanitizer's leak
    // check), nothing freed twice.
    std::thread([frame = std::move(third)]() mutable { frame = IpcFrame(std::move(frame)); }).join();
    // Move-assigning over the second frame must release its old buffer exactly once.
    second = std::move(large);
    EXPECT_TRUE(holds_only(second, 0xDD));
}

TEST(MessageId, DrawFromState) {
    struct Case {
        const char* what;
        uint16_t sequence;  // the counter before the draw
        int64_t last_ms;    // the last millisecond before the draw
        int64_t now_ms;
        uint16_t node;
        uint64_t id;
        int64_t last_after;
    };
    // When the clock is behind last_ms, a nonzero low sequence keeps the clock's millisecond (1000
    // with sequence 3), while low bits of 0 (sequence 0 or 4096) move to last_ms + 1, giving 2001,
    // and store that. Before the epoch the difference -1 is shifted left by 22 and fills the top
    // bits.
    const Case cases[] = {
        {"at the epoch", 0, 0, epoch, 1, 0x1000, epoch},
        {"a year later", 5, 0, epoch + 31536000000, 1, 0x01D5EC4B00001005, epoch + 31536000000},
        {"same millisecond", 0, epoch + 1000, epoch + 1000, 1, (1000ull << 22) | node1,
         epoch + 1000},
        {"sequence uses its low 12 bits", 0x1234, epoch, epoch, 1, node1 | 0x234, epoch},
        {"clock set back", 3, epoch + 2000, epoch + 1000, 1, (1000ull << 22) | node1 | 3,
         epoch + 2000},
        {"clock set back, sequence 0", 0, epoch + 2000, epoch + 1000, 1,
         (2001ull << 22) | node1, epoch + 2001},
        {"clock set back, sequence 4096", 4096, epoch + 2000, epoch + 1000, 1,
         (2001ull << 22) | node1, epoch + 2001},
        {"clock before the epoch", 0, 0, epoch - 1, 1, 0xFFFF'FFFF'FFC0'1000, epoch - 1},
        {"clock keeps 47 bits", 0, 0, (int64_t{1} << 47) + epoch, 1, 0x1000, epoch},
        {"node 0", 7, 0, epoch + 1, 0, (1ull << 22) | 7, epoch + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageIdState state;
        state.sequence = c.sequence;
        state.last_ms = c.last_ms;
        EXPECT_EQ(next_message_id(state, c.now_ms, c.node), c.id);
        EXPECT_EQ(state.last_ms.load(), c.last_after);
        // The counter always advances by one, even past its low 12 bits: 4096 becomes 4097 though
        // its id showed 0.
        EXPECT_EQ(state.sequence.load(), static_cast<uint16_t>(c.sequence + 1));
    }
}

TEST(MessageId, ConsecutiveDrawsInOneMillisecond) {
    // {counter before the first draw, expected low 12 bits of both}
    const std::pair<uint16_t, std::pair<uint64_t, uint64_t>> cases[] = {
        {0, {0, 1}}, {41, {41, 42}}, {4095, {0xFFF, 0}}, {65535, {0xFFF, 0}}};
    for (const auto& [start, low] : cases) {
        SCOPED_TRACE(start);
        MessageIdState state;
        state.sequence = start;
        const uint64_t a = next_message_id(state, epoch + 77, 1);
        const uint64_t b = next_message_id(state, epoch + 77, 1);
        // Both draws keep millisecond 77 even when the sequence wraps to 0; only a clock that is
        // behind moves the id forward.
        EXPECT_EQ(a & ~0xFFFull, (77ull << 22) | node1);
        EXPECT_EQ(b & ~0xFFFull, (77ull << 22) | node1);
        EXPECT_EQ(a & 0xFFF, low.first);
        EXPECT_EQ(b & 0xFFF, low.second);
    }
}

TEST(MessageId, ConcurrentDrawsAreDistinct) {
    MessageIdState state;
    constexpr int threads = 4;
    constexpr int per_thread = 1000;  // fewer than 4096 in one millisecond
    std::vector<std::vector<uint64_t>> drawn(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Each thread appends only to its own vector, so the vectors need no lock; only the
            // shared state is contended.
            for (int i = 0; i < per_thread; ++i) drawn[t].push_back(next_message_id(state, epoch + 5, 1));
        });
    }
    for (std::thread& w : workers) w.join();
    std::set<uint64_t> all;
    for (const auto& ids : drawn) all.insert(ids.begin(), ids.end());
    EXPECT_EQ(all.size(), std::size_t{threads * per_thread});
    // All 4000 draws fall in one millisecond, so both distinctness and the final counter depend on
    // each draw taking its own sequence value.
    EXPECT_EQ(state.sequence.load(), threads * per_thread);
}

TEST(MessageId, ProcessWideIdsFollowTheClock) {
    using namespace std::chrono;
    const auto now = [] {
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
    const int64_t before = now();
    // This overload takes the time from the system clock and shares one process-wide state, unlike
    // the explicit-state draws above.
    const uint64_t a = next_message_id(1);
    const uint64_t b = next_message_id(1);
    const int64_t after = now();
    for (uint64_t id : {a, b}) {
        // Bits 12 to 21 hold the node; bits 22 and up hold milliseconds since the epoch, recovered
        // on the next line.
        EXPECT_EQ((id >> 12) & 0x3FF, 1u);
        const auto ms = static_cast<int64_t>(id >> 22) + epoch;
        EXPECT_GE(ms, before);
        EXPECT_LE(ms, after);
    }
    // The two draws should take consecutive sequence values, compared modulo 4096 so that a wrap
    // from 0xFFF to 0 still passes.
    EXPECT_EQ(((a & 0xFFF) + 1) & 0xFFF, b & 0xFFF);
}

// A method's row keeps its RequestHeader's bytes; the frame built from the row is byte for
// byte the one built from the texts, at the edge of what is kept too (a header of exactly
// the capacity and one byte more, a text whose length takes two bytes, empty texts).
TEST(RequestFrame, FromAMethodRowAsFromItsTexts) {
    using tavrix::calls::RequestHeaderBytes;
    using tavrix::calls::ServiceMethod;
    using tavrix::wire::GetTradingDaysRequest;
    using Row = ServiceMethod<GetTradingDaysRequest, void>;
    // Building the row in a constant expression shows that the header bytes can be computed at
    // compile time.
    static constexpr Row kept_at_compile_time{"DataFetcher", "GetTradingDays"};
    static_assert(!kept_at_compile_time.header.empty());
    static_assert(kept_at_compile_time.header.view().substr(0, 4) == "\x08\x24\x12\x0B");

    const std::string m117(117, 'm'), m118(118, 'm'), m128(128, 'm');
    struct Case {
        std::string_view service, method;
        bool kept;
    };
    const Case cases[] = {
        {"DataFetcher", "GetTradingDays", true},
        {"", "M", true},
        {"S", "", true},
        {"", "", true},
        {"", m117, true},  // 1 + 1 + (7 + 119): exactly the capacity
        {"", m118, false},
        {"S", m117, false},
        {"", m128, false},  // a text whose length takes two bytes
    };
    GetTradingDaysRequest request;
    request.market = 2;
    request.begin_date = 20240101;
    request.end_date = 20240102;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + "/" + std::string(c.method));
        const Row row{c.service, c.method};
        // An empty header marks a row whose texts did not fit the capacity; the row must still
        // build the same frame.
        EXPECT_EQ(!row.header.empty(), c.kept);
        const uint64_t len = tavrix::calls::request_body_len(row, request);
        // Both overloads must size the body alike, so the precomputed length passed on the next
        // line matches what the texts produce.
        ASSERT_EQ(len, tavrix::calls::request_body_len(c.service, c.method, request));
        const auto from_row = tavrix::calls::build_request_frame(7, row, request, len);
        const auto from_texts = tavrix::calls::build_request_frame(7, c.service, c.method, request);
        ASSERT_TRUE(from_row && from_texts);
        EXPECT_EQ(to_vector(from_row->bytes()), to_vector(from_texts->bytes()));
        // Whether kept or not, the stored header never grows past its fixed capacity.
        EXPECT_LE(row.header.size(), RequestHeaderBytes::capacity);
    }
}
