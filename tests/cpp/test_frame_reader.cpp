// The frame reader: whole frames, whatever pieces the stream delivers them in.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/frame_reader.h"

using namespace tavrix::link;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kStaging = FrameReader::kStagingSize;

// A frame of `total` bytes: the length, then bytes that tell their position and frame.
Bytes frame_of(std::uint32_t total, std::uint8_t tag) {
    Bytes frame(total);
    for (std::size_t i = 0; i < total; ++i) frame[i] = static_cast<std::uint8_t>(tag * 31 + i);
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(total >> (8 * i));
    return frame;
}

// Both ends of a connected stream; the writing end is closed by close_writer().
class Stream {
public:
    Stream() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
        read_fd_ = fds[0];
        write_fd_ = fds[1];
    }
    ~Stream() {
        if (writer_.joinable()) writer_.join();
        ::close(read_fd_);
        close_writer();
    }
    int read_fd() const { return read_fd_; }

    // Writes `bytes` from a thread of its own, in pieces of the given sizes, taken in
    // turn; the stream ends after the last byte.
    void write_in_pieces(Bytes bytes, std::vector<std::size_t> pieces) {
        writer_ = std::thread([this, bytes = std::move(bytes), pieces = std::move(pieces)] {
            std::size_t at = 0;
            for (std::size_t i = 0; at < bytes.size(); ++i) {
                const std::size_t n = std::min(pieces[i % pieces.size()], bytes.size() - at);
                std::size_t done = 0;
                while (done < n) {
                    const ssize_t w = ::send(write_fd_, bytes.data() + at + done, n - done, MSG_NOSIGNAL);
                    if (w <= 0) return;
                    done += static_cast<std::size_t>(w);
                }
                at += n;
            }
            close_writer();
        });
    }

private:
    void close_writer() {
        if (write_fd_ >= 0) ::close(std::exchange(write_fd_, -1));
    }

    int read_fd_ = -1;
    int write_fd_ = -1;
    std::thread writer_;
};

// Every frame `reader` gives until the end of the link.
std::vector<Bytes> read_all(FrameReader& reader) {
    std::vector<Bytes> frames;
    while (auto frame = reader.next()) {
        EXPECT_TRUE(frame->whole);
        frames.emplace_back(frame->bytes.begin(), frame->bytes.end());
    }
    return frames;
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
        FrameReader reader(s.read_fd());
        EXPECT_EQ(read_all(reader), expected);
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
        FrameReader reader(s.read_fd());
        EXPECT_EQ(read_all(reader), std::vector<Bytes>{good});
    }
}

namespace {

// Lowers the address-space limit, for the object's life, to what the process maps now
// plus `headroom`: an allocation larger than that fails with std::bad_alloc.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::size_t headroom) {
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        if (pages == 0 || ::getrlimit(RLIMIT_AS, &saved_) != 0) throw std::runtime_error("address space");
        rlimit lowered = saved_;
        lowered.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        if (::setrlimit(RLIMIT_AS, &lowered) != 0) throw std::runtime_error("setrlimit");
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit saved_{};
};

}  // namespace

TEST(FrameReader, AFrameTooLargeToAllocateGoesOutAsItsHeadAndTheStreamStaysAligned) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation instead of throwing";
#endif
    constexpr std::uint32_t kLarge = 64u << 20;
    constexpr std::size_t kHeadroom = 16u << 20;
    const std::vector<Bytes> frames = {frame_of(40, 1), frame_of(kLarge, 2), frame_of(kStaging + 5, 3),
                                       frame_of(30, 4)};
    Bytes stream;
    for (const Bytes& frame : frames) stream.insert(stream.end(), frame.begin(), frame.end());
    // Pieces that end inside the head, across the end of the large frame, and one larger
    // than the staging buffer.
    for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{4093}, {kStaging + 13}}) {
        SCOPED_TRACE("first piece " + std::to_string(pieces.front()));
        Stream s;
        s.write_in_pieces(stream, pieces);
        FrameReader reader(s.read_fd());
        std::vector<std::pair<Bytes, bool>> got;
        {
            const AddressSpaceLimit limit(kHeadroom);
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
