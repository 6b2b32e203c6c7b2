// Quarter texts of the financial-statement requests: "2023q1" (either case of q) as the
// number year * 100 + quarter.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrix::util {

// The empty text gives 0 (no quarter). Otherwise the text, with A to Z taken as lower case,
// must split at its "q"s into exactly two signed decimal 32-bit integers (an optional sign,
// then at least one digit); neither is range-checked, and year * 100 + quarter is worked
// out in 64 bits and wrapped to 32 ("-1q1" is -99). Anything else throws value_error
// "<name> 格式出错！"; the text itself is not shown.
std::int32_t parse_quarter(std::string_view text, std::string_view name);

}  // namespace tavrix::util
