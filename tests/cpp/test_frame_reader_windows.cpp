// The frame reader's unit that Windows cannot run as Linux does.
#include <gtest/gtest.h>

TEST(FrameReader, AFrameTooLargeToAllocateGoesOutAsItsHeadAndTheStreamStaysAligned) {
    GTEST_SKIP() << "the test lowers the process's address-space limit (RLIMIT_AS) around the reads; Windows has "
                    "no such limit a process sets on itself and lifts again";
}
