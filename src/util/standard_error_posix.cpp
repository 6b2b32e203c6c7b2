// Standard error and error texts on Linux.
#include "util/standard_error.h"

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace tavrix::util {

// The standard library's text for the errno value `code`.
std::string system_error_text(int code) { return std::system_category().message(code); }

namespace detail {

void write_standard_error(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        // A write cut short by a signal is retried; any other error, or a write of zero bytes,
        // stops the loop. A partial write moves on past the bytes written.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace detail

}  // namespace tavrix::util
