// The module's few lines on standard error: a failed pipe open and failures that nothing
// else would report; and the operating system's text for its error codes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrix::util {

// The longest line written without allocating.
inline constexpr std::size_t kShortLine = 255;

// Writes `line` and a line feed to standard error, the whole line in one write where the
// descriptor takes it, so lines of several threads do not mix; needs no lock and no
// stdio, and for a line of at most kShortLine bytes no memory (a longer one is lost when
// none is left). A failure of the write is ignored.
void write_standard_error_line(std::string_view line) noexcept;

// The operating system's text for one of its error codes (errno on Linux, a Win32 error
// code on Windows).
std::string system_error_text(int code);

namespace detail {
// Writes all of `text` to standard error, as few writes as the descriptor allows; stops
// at the first failure. The platform's (standard_error_posix.cpp, standard_error_windows.cpp).
void write_standard_error(std::string_view text) noexcept;
}  // namespace detail

}  // namespace tavrix::util
