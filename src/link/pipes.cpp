// The shared end of the pipes: the line a failed open leaves.
#include "link/pipes.h"

#include <string>

#include "util/standard_error.h"

namespace tavrix::link {

namespace {

constexpr std::string_view kOpenFailedText = "连接 TVX 失败！";

}  // namespace

void report_open_failure(std::string_view reason) {
    std::string line(kOpenFailedText);
    line += reason;
    util::write_standard_error_line(line);
}

}  // namespace tavrix::link
