// The frame reader on Linux: a frame too large to allocate, with the address space
// lowered by RLIMIT_AS around the reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "link/frame_reader.h"
#include "test_stream.h"

using namespace tavrix::link;
using namespace tavrix::link::test;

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
    const std::vector<Bytes> frames = {frame_of(40, 1), frame_of(kLarge, 2), frame_of(FrameReader::kStagingSize + 5, 3),
                                       frame_of(30, 4)};
    Bytes stream;
    for (const Bytes& frame : frames) stream.insert(stream.end(), frame.begin(), frame.end());
    // Pieces that end inside the head, across the end of the large frame, and one larger
    // than the staging buffer.
    for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{4093}, {FrameReader::kStagingSize + 13}}) {
        SCOPED_TRACE("first piece " + std::to_string(pieces.front()));
        Stream s;
        s.write_in_pieces(stream, pieces);
        FrameReader reader(s.read_end());
        std::vector<std::pair<Bytes, bool>> got;
        {
            const AddressSpaceLimit limit(kHeadroom);
            while (auto frame = reader.next()) {
                got.emplace_back(Bytes(frame->bytes.begin(), frame->bytes.end()), frame->whole);
            }
        }
        const std::vector<std::pair<Bytes, bool>> expected = {
            {frames[0], true},
            {Bytes(frames[1].begin(), frames[1].begin() + FrameReader::kStagingSize), false},
            {frames[2], true},
            {frames[3], true},
        };
        EXPECT_EQ(got, expected);
    }
}
