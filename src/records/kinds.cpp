#include "records/kinds.h"

#include <charconv>

namespace tavrix::records::kinds {

std::uint8_t market_number_of_text(std::string_view text) noexcept {
    for (std::uint8_t m = 0; m < kMarketCount; ++m) {
        if (text == market_to_text(static_cast<Market>(m))) return m;
    }
    return kMarketCount;
}

std::string unset_market_text() {
    return "reply entry without a valid market (" + std::to_string(kMarketCount) + ")";
}

namespace {

// One signed part of a date text: an optional "-", then digits.
bool take_part(std::string_view& text, std::int64_t& out) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    bool negative = false;
    if (begin != end && *begin == '-') {
        negative = true;
        ++begin;
    }
    if (begin == end || *begin < '0' || *begin > '9') return false;
    std::int64_t value = 0;
    const auto [next, error] = std::from_chars(begin, end, value);
    if (error != std::errc{}) return false;
    out = negative ? -value : value;
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
    return true;
}

bool take_dash(std::string_view& text) {
    if (text.empty() || text.front() != '-') return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

// The formatter prints year, month and day of the value, each with the value's sign
// ("%04d-%02d-%02d"), so the three parts add up to the value again.
std::int32_t date_value_of_text(std::string_view text) noexcept {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    if (!take_part(text, year) || !take_dash(text) || !take_part(text, month) || !take_dash(text) ||
        !take_part(text, day) || !text.empty()) {
        return 0;
    }
    const std::int64_t value = year * 10000 + month * 100 + day;
    if (value < INT32_MIN || value > INT32_MAX) return 0;
    return static_cast<std::int32_t>(value);
}

}  // namespace tavrix::records::kinds
