// The module's few lines on standard error: a failed pipe open and failures that nothing
// else would report.
#pragma once

#include <string_view>

namespace tavrix::util {

// Writes `line` and a line feed to standard error, the whole line in one write(2) where
// the descriptor takes it, so lines of several threads do not mix; needs no lock and no
// stdio. A failure of the write is ignored.
void write_standard_error_line(std::string_view line) noexcept;

}  // namespace tavrix::util
