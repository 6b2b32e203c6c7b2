// Numbers that change type without undefined behaviour.
#pragma once

#include <cstdint>
#include <limits>

namespace tavrix::util {

// A double cut toward zero to an int64: NaN gives 0, a value beyond the range the nearest
// limit. (A plain cast of a value out of range is undefined.)
constexpr std::int64_t saturating_int64(double value) noexcept {
    if (value != value) return 0;
    // 2^63 is a double exactly; every double below it and at or above -2^63 fits.
    constexpr double two_63 = 9223372036854775808.0;
    if (value >= two_63) return std::numeric_limits<std::int64_t>::max();
    if (value < -two_63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace tavrix::util
