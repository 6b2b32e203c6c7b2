// Dates and time patterns: the host's time-zone offset, the pattern parser and
// formatter for date and time texts, and yyyymmdd conversions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

namespace detail {

// The first sizeof(U) bytes of `p` as a number whose lowest byte is p[0]: one load on
// the module's platforms, which are all little-endian.
template <class U>
inline U load_le(const char* p) noexcept {
    static_assert(std::endian::native == std::endian::little, "the date reader assumes little-endian loads");
    U value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The date of a text that starts with a whole "yyyy-MM-dd" of ASCII digits naming a valid
// date (years 1 to 9999), as every module function's date argument does: the fields the
// pattern's matcher reads from it, checked ten bytes at once. 0 for any other text, which
// the matcher then reads as it stands (and refuses or reads otherwise).
inline int32_t plain_iso_date(std::string_view text) noexcept {
    if (text.size() < 10) return 0;
    // Bytes 0..7 are "yyyy-MM-", bytes 8..9 "dd". XOR with '0' takes a digit to 0..9 and
    // every other byte above 9; XOR with '-' takes a dash to 0 and nothing else.
    const uint64_t head = load_le<uint64_t>(text.data()) ^ 0x2D30302D30303030u;
    const uint32_t tail = load_le<uint16_t>(text.data() + 8) ^ 0x3030u;
    // Adding 0x76 to a digit's byte (0x7F to a dash's) sets its top bit exactly when it is
    // above 9 (above 0); a byte whose top bit is already set fails by the OR. A carry out of
    // a byte happens only from one that fails anyway.
    constexpr uint64_t high = 0x8080808080808080u;
    if ((((head + 0x7F76767F76767676u) | head) & high) != 0 || (((tail + 0x7676u) | tail) & 0x8080u) != 0) {
        return 0;
    }
    // Each byte now holds its digit's value (the dashes 0), so byte i of `pairs` is the
    // number that digits i and i + 1 write (at most 99: no byte carries into the next).
    const uint64_t pairs = head * 10 + (head >> 8);
    const auto year = static_cast<int32_t>((pairs & 0xFF) * 100 + (pairs >> 16 & 0xFF));
    const auto month = static_cast<int32_t>(pairs >> 40 & 0xFF);
    const auto day = static_cast<int32_t>((tail & 0xFF) * 10 + (tail >> 8));
    if (year < 1 || month < 1 || month > 12 || day < 1) return 0;
    if (day > 28) {
        static constexpr int8_t lengths[12] = {31, 0, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (month != 2) {
            if (day > lengths[month - 1]) return 0;
        } else if (day > 29 || !((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) {
            return 0;
        }
    }
    return year * 10000 + month * 100 + day;
}

}  // namespace detail

// date_text_to_yyyymmdd(text, "yyyy-MM-dd"), the plain form read in place without a call.
inline int32_t iso_date_text_to_yyyymmdd(std::string_view text) {
    if (const int32_t date = detail::plain_iso_date(text)) return date;
    return date_text_to_yyyymmdd(text, "yyyy-MM-dd");
}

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
