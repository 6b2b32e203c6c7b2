// The link units that only the named pipes have: the system's own failures to open (a
// pipe nobody serves, a busy one), and the terminal of another user, which needs a second
// account.
#include <gtest/gtest.h>

#include <string>

#include "link/pipes.h"
#include "test_link_support.h"
#include "util/standard_error.h"

#include <windows.h>

namespace tavrix::link::test {
namespace {

// The client end of `name`, opened as another program would (the test's second client).
End open_as_another_client(const std::string& name) {
    std::wstring wide_name(name.begin(), name.end());
    const HANDLE pipe = ::CreateFileW(wide_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
    return pipe == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<End>(pipe);
}

TEST(PipeOpen, FailsAtOnceWithTheSystemsReason) {
    struct Case {
        const char* name;
        bool served;
        bool busy;  // the one instance is taken by another client
        DWORD error;  // ERROR_SUCCESS: the open succeeds
    } cases[] = {
        {"no pipe at all", false, false, ERROR_FILE_NOT_FOUND},
        {"a pipe busy with another client", true, true, ERROR_PIPE_BUSY},
        {"a pipe of our own user", true, false, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipeDir dir;
        End listener = c.served ? listen_at(dir.reading_name()) : kNoHandle;
        const End other = c.busy ? open_as_another_client(dir.reading_name()) : kNoHandle;
        if (c.busy) {
            ASSERT_NE(other, kNoHandle);
        }
        const auto began = std::chrono::steady_clock::now();
        const PipeOpenResult opened = open_pipe(dir.reading_name());
        EXPECT_LT(std::chrono::steady_clock::now() - began, 2s) << "the open waited";
        if (c.error == ERROR_SUCCESS) {
            EXPECT_TRUE(opened.ok()) << opened.error;
            EXPECT_EQ(opened.error, "");
        } else {
            EXPECT_FALSE(opened.ok());
            EXPECT_EQ(opened.error, util::system_error_text(static_cast<int>(c.error)));
        }
        close_native_handle(opened.handle);
        close_end(other);
        close_end(listener);
    }
}

TEST(PipeLink, RefusesATerminalOfAnotherUser) {
    GTEST_SKIP() << "serving the pipe as another user needs a second account, and wine runs every process as one "
                    "user; the check is the server's token user against ours and LocalSystem's";
}

}  // namespace
}  // namespace tavrix::link::test
