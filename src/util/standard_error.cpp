// The line on standard error: built whole, then written.
#include "util/standard_error.h"

#include <string>

namespace tavrix::util {

void write_standard_error_line(std::string_view line) noexcept {
    try {
        std::string text(line);
        text += '\n';
        detail::write_standard_error(text);
    } catch (...) {
        // No memory for the line: nothing else could report it either.
    }
}

}  // namespace tavrix::util
