// The link units that only the named pipes have: the system's own failures to open (a
// pipe nobody serves, a busy one), what is not a pipe, and who may own the pipes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/pending_table.h"
#include "link/pipe_owner_windows.h"
#include "link/pipes.h"
#include "test_link_support_windows.h"
#include "util/standard_error.h"

#include <windows.h>

#include <sddl.h>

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

// A SID made from its text, freed with the object.
class Sid {
public:
    explicit Sid(const std::string& text) {
        if (!::ConvertStringSidToSidA(text.c_str(), &sid_)) ADD_FAILURE() << "no SID " << text;
    }
    ~Sid() {
        if (sid_ != nullptr) ::LocalFree(sid_);
    }
    Sid(const Sid&) = delete;
    Sid& operator=(const Sid&) = delete;
    PSID get() const { return sid_; }

private:
    PSID sid_ = nullptr;
};

// The text of this process's user SID.
std::string own_user_sid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<unsigned char> user(256);
    DWORD size = 0;
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
    ::CloseHandle(token);
    char* text = nullptr;
    EXPECT_TRUE(::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text));
    std::string out = text != nullptr ? text : "";
    ::LocalFree(text);
    return out;
}

constexpr const char* kLocalSystem = "S-1-5-18";
constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kSomeoneElse = "S-1-5-21-1-2-3-1001";

std::string owner_refused(const std::string& owner, const std::string& own) {
    return "the pipe is owned by " + owner + ", neither this user (" + own + "), LocalSystem nor the Administrators";
}

std::string server_refused(const std::string& server, const std::string& own) {
    return "the pipe is served by " + server + ", neither this user (" + own + ") nor LocalSystem";
}

// The decision from the SIDs: a pipe's owner, when it has one, decides alone (the server's
// user is neither needed nor looked at); a pipe without an owner is judged by the user its
// server runs as, which must be ours or LocalSystem, and refused when that is not known.
TEST(PipeOwner, AnOwnerDecidesAloneAndWithoutOneTheServersUserDecides) {
    const std::string own = own_user_sid();
    ASSERT_FALSE(own.empty());
    const Sid own_sid(own);
    struct Case {
        std::string sid;
        bool as_owner;        // accepted as the pipe's owner
        bool as_server_user;  // accepted as the server's token user, for a pipe with no owner
    } cases[] = {
        {own, true, true},
        {kLocalSystem, true, true},
        {kAdministrators, true, false},
        {kSomeoneElse, false, false},
        {"S-1-5-32-545", false, false},  // BUILTIN\Users
        {"S-1-1-0", false, false},       // Everyone
        {"S-1-5-19", false, false},      // LocalService
        {own + "-1", false, false},      // our SID with one more part is another SID
    };
    const Sid someone_else(kSomeoneElse);
    const ServerUser unread{};
    const ServerUser unreadable{nullptr, "Access is denied."};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sid);
        const Sid sid(c.sid);
        const std::string as_owner = c.as_owner ? "" : owner_refused(c.sid, own);
        // Whatever the server's user, or none read at all.
        EXPECT_EQ(pipe_owner_refusal(sid.get(), unread, own_sid.get()), as_owner);
        EXPECT_EQ(pipe_owner_refusal(sid.get(), unreadable, own_sid.get()), as_owner);
        EXPECT_EQ(pipe_owner_refusal(sid.get(), ServerUser{someone_else.get(), ""}, own_sid.get()), as_owner);
        EXPECT_EQ(pipe_owner_refusal(sid.get(), ServerUser{own_sid.get(), ""}, own_sid.get()), as_owner);
        EXPECT_EQ(pipe_owner_refusal(nullptr, ServerUser{sid.get(), ""}, own_sid.get()),
                  c.as_server_user ? "" : server_refused(c.sid, own));
    }
    // No owner, and no server's user to judge by: refused, with the reason it was not read.
    EXPECT_EQ(pipe_owner_refusal(nullptr, unreadable, own_sid.get()), "Access is denied.");
    EXPECT_EQ(pipe_owner_refusal(nullptr, unread, own_sid.get()),
              "the pipe has no owner, and the user of its server is not known");
}

TEST(PipeOpen, ChecksThePipesOwnerOrWithoutOneItsServersUser) {
    const std::string own = own_user_sid();
    struct Case {
        std::string owner;  // empty: no security descriptor of the pipe's own
        bool opens;
    } cases[] = {
        // Windows gives the pipe our default owner; wine gives it none, and the server's
        // user (this process's, ours) is checked instead.
        {"", true},
        {own, true},
        {"SY", true},
        {"BA", true},
        {kSomeoneElse, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        PipeDir dir;
        const End listener = listen_owned_by(dir.reading_name(), c.owner);
        ASSERT_NE(listener, kNoHandle);
        const PipeOpenResult opened = open_pipe(dir.reading_name());
        EXPECT_EQ(opened.ok(), c.opens);
        EXPECT_EQ(opened.error, c.opens ? "" : owner_refused(c.owner, own));
        close_native_handle(opened.handle);
        close_end(listener);
    }
}

// Only a pipe is opened: a file of our own, or a device, that the name opens is refused
// for what it is, before its owner (ours) could pass it.
TEST(PipeOpen, RefusesWhatIsNotAPipe) {
    char folder[MAX_PATH + 1] = {};
    char file[MAX_PATH + 1] = {};
    ASSERT_NE(::GetTempPathA(sizeof folder, folder), 0u);
    ASSERT_NE(::GetTempFileNameA(folder, "tvx", 0, file), 0u);  // made, empty, by this user
    struct Case {
        std::string name;
        std::string error;
    } cases[] = {
        {file, "the object opened is a disk file, not a pipe"},
        {R"(\\.\NUL)", "the object opened is a character device, not a pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PipeOpenResult opened = open_pipe(c.name);
        EXPECT_FALSE(opened.ok());
        EXPECT_EQ(opened.error, c.error);
        close_native_handle(opened.handle);
    }
    EXPECT_TRUE(::DeleteFileA(file));
}

TEST(PipeLink, RefusesATerminalWhosePipesSomeoneElseOwns) {
    LinkHarness h;
    End reading = listen_owned_by(h.dir().reading_name(), kSomeoneElse);
    End writing = listen_owned_by(h.dir().writing_name(), kSomeoneElse);
    ASSERT_NE(reading, kNoHandle);
    ASSERT_NE(writing, kNoHandle);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.start());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "连接 TVX 失败！" + owner_refused(kSomeoneElse, own_user_sid()) + "\n");
    EXPECT_TRUE(h.ended_within(kTimeout));
    // The refused pipe was opened and closed again; the writing pipe was never opened.
    const End refused = accept_within(reading, kTimeout);
    ASSERT_NE(refused, kNoHandle);
    EXPECT_TRUE(sees_end_of_stream(refused));
    close_end(refused);
    auto call = h.start_call(Echo{"x", 1});
    const auto result = get_within(call);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().err_msg, kNotConnectedText);
    close_end(writing);
}

}  // namespace
}  // namespace tavrix::link::test
