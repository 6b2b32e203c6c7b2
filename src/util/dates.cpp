// Dates and time patterns. Calendar arithmetic is proleptic Gregorian, done on
// 64-bit day counts so that no input, however far out, overflows.
#include "util/dates.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <type_traits>

#include "util/errors.h"

namespace tavrix::util {

namespace {

// Written by the host's thread, read by callers, the pipe task and the log:
// a single word, so relaxed ordering is enough.
std::atomic<int32_t> g_host_utc_offset{0};

constexpr int64_t ms_per_second = 1000;
constexpr int64_t seconds_per_day = 86400;
constexpr int64_t ms_per_day = seconds_per_day * ms_per_second;

constexpr int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr int64_t month_length(int64_t y, int64_t m) {
    constexpr int8_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap_year(y) ? 29 : lengths[m - 1];
}

// Days since 1970-01-01 of a valid civil date (H. Hinnant's days_from_civil).
constexpr int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year;
    int64_t month;
    int64_t day;
};

// The inverse of days_from_civil.
constexpr Civil civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {era * 400 + yoe + (m <= 2), m, d};
}

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(civil_from_days(days_from_civil(-9999, 1, 1)).year == -9999);

// The formatter's calendar covers the years -9999..9999.
constexpr int64_t first_formattable_day = days_from_civil(-9999, 1, 1);
constexpr int64_t last_formattable_day = days_from_civil(9999, 12, 31);

bool is_field_letter(char c) {
    switch (c) {
        case 'y': case 'M': case 'd': case 'h': case 'm': case 's': case 'S':
            return true;
        default:
            return false;
    }
}

// The field a letter names; const or not as `f` is.
template <class Fields>
auto* field_of(Fields& f, char letter) {
    switch (letter) {
        case 'y': return &f.year;
        case 'M': return &f.month;
        case 'd': return &f.day;
        case 'h': return &f.hour;
        case 'm': return &f.minute;
        case 's': return &f.second;
        default: return &f.millisecond;
    }
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The first `limit` code points of `text`. Positions of a pattern count characters, not
// bytes; a byte that starts no well-formed sequence counts as one character.
std::u32string code_points(std::string_view text, std::size_t limit) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < limit) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t len = lead < 0x80            ? 1
                                : (lead >> 5) == 0x06 ? 2
                                : (lead >> 4) == 0x0E ? 3
                                : (lead >> 3) == 0x1E ? 4
                                                      : 0;
        char32_t cp = len <= 1 ? lead : (lead & (0x7F >> len));
        bool whole = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; whole && k < len; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!whole) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// The character at `i`: a code point, or a byte of a text that is all ASCII.
template <class Char>
char32_t char_at(std::basic_string_view<Char> text, std::size_t i) {
    return static_cast<std::make_unsigned_t<Char>>(text[i]);
}

template <class Char>
int64_t read_digits(std::string_view pattern, std::basic_string_view<Char> text, char letter, std::size_t& pos) {
    if (pos >= text.size() || !is_ascii_digit(char_at(text, pos))) return 0;
    // Unsigned, so that an overlong run wraps instead of overflowing.
    uint64_t value = char_at(text, pos) - U'0';
    for (std::size_t j = pos + 1; j < pattern.size() && pattern[j] == letter && j < text.size() &&
                                  is_ascii_digit(char_at(text, j));
         ++j) {
        value = value * 10 + (char_at(text, j) - U'0');
        pos = j;
    }
    return static_cast<int64_t>(value);
}

// `chars` holds at least one character per pattern position.
template <class Char>
std::optional<TimeFields> match_fields(std::string_view pattern, std::basic_string_view<Char> chars) {
    TimeFields fields;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (is_field_letter(c)) {
            // A non-digit inside a run ends this read; the run's next position
            // starts the field afresh.
            *field_of(fields, c) = read_digits(pattern, chars, c, i);
        } else if (char_at(chars, i) != static_cast<unsigned char>(c)) {
            return std::nullopt;
        }
    }
    return fields;
}

// The local date and time of `local_ms` (milliseconds of the host's clock), or
// nothing beyond the formatter's years. Floor division keeps the millisecond in
// 0..999 and the second right for instants before 1970: an instant is floored to
// the second that holds it, the calendar's answer, so -1 ms is 23:59:59 of
// 1969-12-31 (rounding toward zero would give the epoch's own second).
std::optional<TimeFields> local_fields(int64_t local_ms) {
    const int64_t seconds = floor_div(local_ms, ms_per_second);
    const int64_t days = floor_div(seconds, seconds_per_day);
    if (days < first_formattable_day || days > last_formattable_day) return std::nullopt;
    const int64_t second_of_day = seconds - days * seconds_per_day;
    const Civil civil = civil_from_days(days);
    return TimeFields{civil.year,          civil.month,               civil.day,
                      second_of_day / 3600, second_of_day / 60 % 60,   second_of_day % 60,
                      local_ms - seconds * ms_per_second};
}

int64_t now_unix_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int32_t host_utc_offset() noexcept { return g_host_utc_offset.load(std::memory_order_relaxed); }

void set_host_utc_offset(int32_t seconds) noexcept {
    g_host_utc_offset.store(seconds, std::memory_order_relaxed);
}

int64_t read_pattern_digits(std::string_view pattern, std::u32string_view text, char letter,
                            std::size_t& pos) {
    return read_digits(pattern, text, letter, pos);
}

std::optional<TimeFields> match_pattern_fields(std::string_view pattern, std::string_view text) {
    if (text.size() < pattern.size()) return std::nullopt;
    // A date text is ASCII, and then each byte is a character: it is matched in place.
    const std::string_view head = text.substr(0, pattern.size());
    if (std::all_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return match_fields(pattern, head);
    }
    const std::u32string chars = code_points(text, pattern.size());
    // Multi-byte characters can leave fewer characters than pattern positions.
    if (chars.size() < pattern.size()) return std::nullopt;
    return match_fields(pattern, std::u32string_view(chars));
}

namespace {

// The fields of `text`, or nothing when they are no valid date and time.
std::optional<TimeFields> valid_fields(std::string_view pattern, std::string_view text) {
    const std::optional<TimeFields> f = match_pattern_fields(pattern, text);
    if (!f || f->year < 1 || f->year > 9999 || f->month < 1 || f->month > 12 || f->day < 1 ||
        f->day > month_length(f->year, f->month) || f->hour < 0 || f->hour > 23 ||
        f->minute < 0 || f->minute > 59 || f->second < 0 || f->second > 59 ||
        f->millisecond < 0 || f->millisecond > 999) {
        return std::nullopt;
    }
    return f;
}

// The fields of `text` as milliseconds of the host's clock (the fields read as
// UTC), or nothing when they are no valid date and time.
std::optional<int64_t> parse_local_millis(std::string_view pattern, std::string_view text) {
    const std::optional<TimeFields> f = valid_fields(pattern, text);
    if (!f) return std::nullopt;
    return days_from_civil(f->year, f->month, f->day) * ms_per_day +
           ((f->hour * 60 + f->minute) * 60 + f->second) * ms_per_second + f->millisecond;
}

}  // namespace

std::optional<int64_t> parse_time_by_pattern(std::string_view pattern, std::string_view text) {
    const std::optional<int64_t> local_ms = parse_local_millis(pattern, text);
    if (!local_ms) return std::nullopt;
    return *local_ms - int64_t{host_utc_offset()} * ms_per_second;
}

int32_t date_text_to_yyyymmdd(std::string_view text, std::string_view pattern) {
    if (pattern == "yyyy-MM-dd") {
        if (const int32_t date = detail::plain_iso_date(text)) return date;
    }
    // The date the text names, whatever the host's offset: its own fields.
    const std::optional<TimeFields> f = valid_fields(pattern, text);
    if (!f) throw value_error(std::string(text) + " 格式错误!");
    return static_cast<int32_t>(f->year * 10000 + f->month * 100 + f->day);
}

void write_pattern_digits(std::string_view pattern, char letter, int64_t value, std::string& out,
                          std::size_t& pos) {
    std::size_t end = pos;
    while (end + 1 < pattern.size() && pattern[end + 1] == letter) ++end;
    // The magnitude: a field has no room for a sign.
    uint64_t digits = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    for (std::size_t k = end + 1; k-- > pos;) {
        out[k] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    pos = end;
}

std::string format_fields_by_pattern(std::string_view pattern, const TimeFields& fields) {
    std::string out(pattern);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (!is_field_letter(c)) continue;
        write_pattern_digits(pattern, c, *field_of(fields, c), out, i);
    }
    return out;
}

std::string format_millis_by_pattern(std::string_view pattern, int64_t millis) {
    int64_t local_ms = 0;
    if (__builtin_add_overflow(millis, int64_t{host_utc_offset()} * ms_per_second, &local_ms)) {
        return "--";
    }
    const std::optional<TimeFields> fields = local_fields(local_ms);
    if (!fields) return "--";
    return format_fields_by_pattern(pattern, *fields);
}

std::string format_millis_seconds(int64_t millis) {
    return format_millis_by_pattern("yyyy-MM-dd hh:mm:ss", millis);
}

std::string format_now_millis() {
    return format_millis_by_pattern("yyyy-MM-dd hh:mm:ss.SSS", now_unix_millis());
}

CalendarDate date_at_offset(int64_t unix_millis, int32_t offset_seconds) {
    if (offset_seconds < -max_utc_offset || offset_seconds > max_utc_offset) {
        throw value_error("时区偏移错误：" + std::to_string(offset_seconds));
    }
    // Saturating: an instant this far out has no real date anyway, only no overflow.
    int64_t local_ms = 0;
    if (__builtin_add_overflow(unix_millis, int64_t{offset_seconds} * ms_per_second, &local_ms)) {
        local_ms = unix_millis < 0 ? INT64_MIN : INT64_MAX;
    }
    const Civil civil = civil_from_days(floor_div(local_ms, ms_per_day));
    return {static_cast<int32_t>(civil.year), static_cast<uint8_t>(civil.month),
            static_cast<uint8_t>(civil.day)};
}

CalendarDate today_date() { return date_at_offset(now_unix_millis(), host_utc_offset()); }

int32_t date_to_yyyymmdd(CalendarDate date) {
    return static_cast<int32_t>(int64_t{date.year} * 10000 + date.month * 100 + date.day);
}

CalendarDate add_months(CalendarDate date, int32_t months) {
    // Month 0 is December of the year before, -11 its January, 13 January of the
    // year after: whole years move by the floor of (m - 1) / 12.
    const int64_t m = int64_t{date.month} + months;
    const int64_t year_shift = floor_div(m - 1, 12);
    const int64_t year = int64_t{date.year} + year_shift;
    const int64_t month = m - year_shift * 12;
    const int64_t day = std::min<int64_t>(date.day, month_length(year, month));
    return {static_cast<int32_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

std::string yyyymmdd_to_date_text(int32_t value) {
    const int32_t year = value / 10000;
    const int32_t month = value / 100 - year * 100;
    const int32_t day = value % 100;
    char text[32];
    // printf pads after the sign, so a negative part keeps its width ("-001").
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace tavrix::util
