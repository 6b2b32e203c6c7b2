// The line on standard error: built whole, then written.
#include "util/standard_error.h"

#include <algorithm>
#include <string>

namespace tavrix::util {

void write_standard_error_line(std::string_view line) noexcept {
    // A short line is built on the stack: it may tell that memory has run out.
    char stack_text[kShortLine + 1];
    if (line.size() <= kShortLine) {
        std::copy(line.begin(), line.end(), stack_text);
        stack_text[line.size()] = '\n';
        detail::write_standard_error(std::string_view(stack_text, line.size() + 1));
        return;
    }
    try {
        std::string text(line);
        text += '\n';
        detail::write_standard_error(text);
    } catch (...) {
        // No memory for the line: nothing else could report it either.
    }
}

}  // namespace tavrix::util
