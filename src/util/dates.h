// Dates and time patterns: the host's time-zone offset, the pattern parser and
// formatter for date and time texts, and yyyymmdd conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrix::util {

// The host's time-zone offset in whole seconds (local time minus UTC), 0 until a
// mesh host sets it. One word read and written from any thread without a lock.
int32_t host_utc_offset() noexcept;
void set_host_utc_offset(int32_t seconds) noexcept;

// Offsets a fixed UTC offset can take: +-25:59:59.
inline constexpr int32_t max_utc_offset = 93599;

// A proleptic Gregorian calendar date; month 1..12, day 1..month length.
struct CalendarDate {
    int32_t year;
    uint8_t month;
    uint8_t day;
    bool operator==(const CalendarDate&) const = default;
};

// The seven pattern fields. Letters: y year, M month, d day, h hour (24-hour),
// m minute, s second, S millisecond; a letter the pattern lacks reads 0.
struct TimeFields {
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
    int64_t hour = 0;
    int64_t minute = 0;
    int64_t second = 0;
    int64_t millisecond = 0;
    bool operator==(const TimeFields&) const = default;
};

// The date a text names, as yyyymmdd. Throws value_error "{text} 格式错误!" when
// the text does not fit the pattern or its fields are no valid date and time.
int32_t date_text_to_yyyymmdd(std::string_view text, std::string_view pattern);

// The Unix milliseconds at which the host's local clock showed `text`; nothing
// when the text does not match or names no valid date and time.
std::optional<int64_t> parse_time_by_pattern(std::string_view pattern, std::string_view text);

// Reads the fields by position: the text's n-th character answers the pattern's
// n-th byte. Nothing when a literal differs or the text runs out.
std::optional<TimeFields> match_pattern_fields(std::string_view pattern, std::string_view text);

// Reads the digits of the run of `letter` that starts at `pos` (code points of the
// text). Leaves `pos` at the last position read; a non-digit ends the read.
int64_t read_pattern_digits(std::string_view pattern, std::u32string_view text, char letter,
                            std::size_t& pos);

// `millis` at the host offset by `pattern`; "--" outside the years -9999..9999.
std::string format_millis_by_pattern(std::string_view pattern, int64_t millis);

// One output byte per pattern byte: field runs get the field's lowest digits.
std::string format_fields_by_pattern(std::string_view pattern, const TimeFields& fields);

// Writes the lowest digits of `value` (its magnitude), zero-padded, over the run of
// `letter` starting at `pos`; leaves `pos` at the run's last position.
void write_pattern_digits(std::string_view pattern, char letter, int64_t value, std::string& out,
                          std::size_t& pos);

// `millis` by "yyyy-MM-dd hh:mm:ss", floored to its second (before 1970 too: -1 ms at
// offset 0 is "1969-12-31 23:59:59").
std::string format_millis_seconds(int64_t millis);

// Now by "yyyy-MM-dd hh:mm:ss.SSS".
std::string format_now_millis();

// Today's date at the host offset; value_error when the offset is out of range.
CalendarDate today_date();
// The same for a given instant and offset (today_date reads the clock and the host offset).
CalendarDate date_at_offset(int64_t unix_millis, int32_t offset_seconds);

int32_t date_to_yyyymmdd(CalendarDate date);

// `months` later (earlier when negative); the day is clamped to the new month's length.
CalendarDate add_months(CalendarDate date, int32_t months);

// "YYYY-MM-DD", each part zero-padded (0 gives "0000-00-00").
std::string yyyymmdd_to_date_text(int32_t value);

}  // namespace tavrix::util
