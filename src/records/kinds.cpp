#include "records/kinds.h"

#include <charconv>
#include <optional>

namespace tavrix::records::kinds {

std::uint8_t market_number_of_text(std::string_view text) noexcept {
    for (std::uint8_t m = 0; m < kMarketCount; ++m) {
        if (text == market_to_text(static_cast<Market>(m))) return m;
    }
    return kMarketCount;
}

std::string unknown_enum_text(std::string_view where, unsigned count) {
    std::string text(where);
    text += " holds an unknown value (known: 0 to ";
    text += std::to_string(count == 0 ? 0 : count - 1);
    text += ')';
    return text;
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

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(2024, 1, 2) == 19724);

// About three million years: "--" at every offset.
constexpr std::int64_t kBeyondCalendar = 100'000'000'000'000'000;

}  // namespace

// The formatter writes the magnitude of the year, so a year before 0 reads back as the
// year of the same digits, which formats to the same text.
std::int64_t millis_of_text(std::string_view text) noexcept {
    constexpr std::string_view pattern = "yyyy-MM-dd hh:mm:ss";
    if (text.size() != pattern.size()) return kBeyondCalendar;
    std::optional<util::TimeFields> fields;
    try {
        fields = util::match_pattern_fields(pattern, text);
    } catch (...) {
        return kBeyondCalendar;
    }
    if (!fields || fields->month < 1 || fields->month > 12 || fields->day < 1 || fields->day > 31) {
        return kBeyondCalendar;
    }
    const std::int64_t seconds = days_from_civil(fields->year, fields->month, fields->day) * 86400 +
                                 fields->hour * 3600 + fields->minute * 60 + fields->second -
                                 std::int64_t{util::host_utc_offset()};
    return seconds * 1000;
}

}  // namespace tavrix::records::kinds
