#include "util/standard_error.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace tavrix::util {

void write_standard_error_line(std::string_view line) noexcept {
    try {
        std::string text(line);
        text += '\n';
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(STDERR_FILENO, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    } catch (...) {
        // No memory for the line: nothing else could report it either.
    }
}

}  // namespace tavrix::util
