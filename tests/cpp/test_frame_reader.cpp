// The frame reader: whole frames, whatever pieces the stream delivers them in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "failing_allocations.h"
#include "link/frame_reader.h"
#include "test_allocation_limit.h"
#include "test_stream.h"

using namespace tavrix::link;
using namespace tavrix::link::test;

namespace {

constexpr std::size_t kStaging = FrameReader::kStagingSize;
constexpr std::size_t kWhole = FrameReader::kWholeBufferUpTo;

// Every frame `reader` gives until the end of the link.
std::vector<Bytes> read_all(FrameReader& reader) {
    std::vector<Bytes> frames;
    while (auto frame = reader.next()) {
        EXPECT_TRUE(frame->whole);
        frames.emplace_back(frame->bytes.begin(), frame->bytes.end());
    }
    return frames;
}

// Frames of many megabytes compared without printing them: their number, then each
// one's length and bytes.
void expect_same_frames(const std::vector<Bytes>& got, const std::vector<Bytes>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].size(), expected[i].size()) << "frame " << i;
        EXPECT_TRUE(got[i] == expected[i]) << "frame " << i << " differs";
    }
}

}  // namespace

TEST(FrameReader, GivesEveryFrameWholeWhateverPiecesItArrivesIn) {
    const std::vector<std::uint32_t> sizes = {
        24, 25, 300, 24, kStaging - 1, kStaging, kStaging + 1, 30, 3 * kStaging + 17, 24, kStaging / 2 + 3,
        kStaging / 2 + 5, 1000,
    };
    Bytes stream;
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        expected.push_back(frame_of(sizes[i], static_cast<std::uint8_t>(i)));
        stream.insert(stream.end(), expected.back().begin(), expected.back().end());
    }
    const std::vector<std::vector<std::size_t>> chunkings = {
        {stream.size()},      // all at once
        {1},                  // a byte at a time
        {3, 5, 7},            // across every length field
        {kStaging - 2, 9},    // across the staging buffer's end
        {kStaging + 13},      // more than the staging buffer holds
    };
    for (const auto& pieces : chunkings) {
        SCOPED_TRACE("first piece " + std::to_string(pieces.front()));
        Stream s;
        s.write_in_pieces(stream, pieces);
        FrameReader reader(s.read_end());
        EXPECT_EQ(read_all(reader), expected);
    }
}

// Frames longer than the first buffer a frame gets: read into it and, as their bytes
// come, into larger ones, across the edges of each buffer and of the pieces they come in.
TEST(FrameReader, GivesAFrameLongerThanItsFirstBufferWholeAsItsBufferGrows) {
    const std::vector<std::uint32_t> sizes = {kWhole, 40, kWhole + 1, 2 * kWhole + kStaging + 3, 30};
    Bytes stream;
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        expected.push_back(frame_of(sizes[i], static_cast<std::uint8_t>(i)));
        stream.insert(stream.end(), expected.back().begin(), expected.back().end());
    }
    for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{stream.size()}, {kStaging + 13}}) {
        SCOPED_TRACE("first piece " + std::to_string(pieces.front()));
        Stream s;
        s.write_in_pieces(stream, pieces);
        FrameReader reader(s.read_end());
        expect_same_frames(read_all(reader), expected);
    }
}

TEST(FrameReader, EndsOnABadLengthOrAStreamCutShort) {
    const Bytes good = frame_of(40, 1);
    auto with = [&](Bytes tail) {
        Bytes out = good;
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    auto cut = [](Bytes frame, std::size_t keep) {
        frame.resize(keep);
        return frame;
    };
    struct Case {
        const char* name;
        Bytes stream;
    };
    const Case cases[] = {
        {"length 0", with({0, 0, 0, 0})},
        {"length 23", with(frame_of(23, 3))},
        {"length 2^31", with({0x00, 0x00, 0x00, 0x80, 1, 2, 3})},
        {"cut inside the length", with({40, 0})},
        {"cut inside a small frame", with(cut(frame_of(60, 4), 30))},
        {"cut inside a large frame", with(cut(frame_of(kStaging + 100, 5), kStaging + 50))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        s.write_in_pieces(c.stream, {7});
        FrameReader reader(s.read_end());
        EXPECT_EQ(read_all(reader), std::vector<Bytes>{good});
    }
}

// A frame whose buffer cannot be had, at first or as it grows, goes out as its head; its
// rest is skipped by its length and the frames after it come whole.
TEST(FrameReader, AFrameTooLargeToAllocateGoesOutAsItsHeadAndTheStreamStaysAligned) {
    if (const std::string reason = tavrix::test::allocation_limit_unavailable(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    constexpr std::uint32_t kLarge = 64u << 20;
    const std::vector<Bytes> frames = {frame_of(40, 1), frame_of(kLarge, 2), frame_of(kStaging + 5, 3),
                                       frame_of(30, 4)};
    Bytes stream;
    for (const Bytes& frame : frames) stream.insert(stream.end(), frame.begin(), frame.end());
    struct Case {
        const char* name;
        std::size_t headroom;
    } cases[] = {
        // The road this row names is taken in a process of its own, as ctest runs each unit:
        // after other units the first buffer may be had anyway, and the next row's is taken.
        {"no first buffer", kWhole},
        // The first buffer is had and filled; it cannot grow to twice its size.
        {"a buffer that cannot grow", kWhole + kWhole / 2},
    };
    for (const Case& c : cases) {
        // Pieces that end inside the head, across the end of the large frame, and one
        // larger than the staging buffer.
        for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{4093}, {kStaging + 13}}) {
            SCOPED_TRACE(std::string(c.name) + ", first piece " + std::to_string(pieces.front()));
            Stream s;
            s.write_in_pieces(stream, pieces);
            FrameReader reader(s.read_end());
            std::vector<std::pair<Bytes, bool>> got;
            {
                const tavrix::test::AllocationLimit limit(c.headroom);
                while (auto frame = reader.next()) {
                    got.emplace_back(Bytes(frame->bytes.begin(), frame->bytes.end()), frame->whole);
                }
            }
            const std::vector<std::pair<Bytes, bool>> expected = {
                {frames[0], true},
                {Bytes(frames[1].begin(), frames[1].begin() + kStaging), false},
                {frames[2], true},
                {frames[3], true},
            };
            EXPECT_EQ(got, expected);
        }
    }
}

// A reader needs nothing of the thread that reads through it (the holder of the read turn
// changes from frame to frame): threads that can allocate nothing at all, one after
// another, each read their frame whole.
TEST(FrameReader, ReadsWholeFramesOnThreadsThatCanAllocateNothing) {
    const std::vector<Bytes> frames = {frame_of(24, 1), frame_of(300, 2), frame_of(kStaging, 3), frame_of(1000, 4)};
    Bytes stream;
    for (const Bytes& frame : frames) stream.insert(stream.end(), frame.begin(), frame.end());
    Stream s;
    s.write_in_pieces(stream, {7, kStaging});
    FrameReader reader(s.read_end());
    for (const Bytes& expected : frames) {
        bool whole = false;
        std::thread([&] {
            const tavrix::test::FailingAllocations failing;
            const std::optional<ReceivedFrame> frame = reader.next();
            whole = frame && frame->whole && std::equal(frame->bytes.begin(), frame->bytes.end(), expected.begin(),
                                                        expected.end());
        }).join();
        EXPECT_TRUE(whole) << "frame of " << expected.size() << " bytes";
    }
    EXPECT_FALSE(reader.next());
}
