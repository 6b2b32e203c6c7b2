// Dates, the host offset and time patterns.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "util/dates.h"
#include "util/errors.h"

using namespace tavrix::util;

namespace {

// Sets the process-wide offset for one test and puts 0 back afterwards.
class ScopedOffset {
public:
    // The offset is shared by the whole process, so each test must leave it at 0. The destructor
    // does this even when a failed ASSERT leaves the scope early. Nested objects put back 0, not
    // the outer object's value.
    explicit ScopedOffset(int32_t seconds) { set_host_utc_offset(seconds); }
    ~ScopedOffset() { set_host_utc_offset(0); }
};

// Milliseconds since the Unix epoch from the system clock. Tests read it before and after a call
// that reads the clock itself, so they can bound that call's result.
int64_t now_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// 1704067200000 ms is 19723 whole days of 86400000 ms, so it falls on a UTC midnight.
constexpr int64_t ms_2024_01_01 = 1704067200000;       // 2024-01-01 00:00:00 UTC
constexpr int64_t ms_10000_01_01 = 253402300800000;    // first instant past 9999
constexpr int64_t ms_minus_9999_01_01 = -377705116800000;  // -9999-01-01 00:00:00 UTC

}  // namespace

// Shows that the setter stores any int32 without a range check. The range is enforced only where a
// date is computed, as the CalendarDates tests show with 93600.
TEST(HostOffset, StartsAtZeroAndKeepsTheNewestValue) {
    EXPECT_EQ(host_utc_offset(), 0);
    {
        ScopedOffset offset(28800);
        EXPECT_EQ(host_utc_offset(), 28800);
        set_host_utc_offset(-100000);  // kept even though out of range
        EXPECT_EQ(host_utc_offset(), -100000);
    }
    EXPECT_EQ(host_utc_offset(), 0);
}

// Each row gives a text, a pattern and a host offset, and either the yyyymmdd integer or the
// error. The offset rows, up to ±93599 (one second short of 26 h), show that the host offset never
// shifts a date read from text.
TEST(DateText, ToYyyymmdd) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view text;
        const char* pattern;
        int32_t offset;
        std::optional<int32_t> expected;  // nothing: the format error
    };
    // The rows with a non-digit inside a field fix how a field is read. Only digits after the last
    // non-digit count, so "2024-x1-01" reads month 1. A run whose last position is a non-digit
    // reads 0, so "2024-1x-01" fails as month 0.
    const Case cases[] = {
        {"2024-01-02", "yyyy-MM-dd", 0, 20240102},
        {"2024-01-02", "yyyy-MM-dd", 28800, 20240102},
        {"2024-01-02", "yyyy-MM-dd", 93599, 20240102},
        {"2024-01-02", "yyyy-MM-dd", -93599, 20240102},
        {"2024-01-02 10:30:00", "yyyy-MM-dd", 28800, 20240102},  // text past the pattern
        {"2024-02-29", "yyyy-MM-dd", 0, 20240229},
        {"2024-x1-01", "yyyy-MM-dd", 0, 20240101},  // the digit after the non-digit
        {"0001-01-01", "yyyy-MM-dd", 28800, 10101},
        {"9999-12-31", "yyyy-MM-dd", -93599, 99991231},
        {"1969-12-31 23:59:59.999", "yyyy-MM-dd hh:mm:ss.SSS", 0, 19691231},
        {"31.12.2023", "dd.MM.yyyy", 0, 20231231},
        {"2024/01/02", "yyyy-MM-dd", 0, std::nullopt},
        {"2024-1-2", "yyyy-MM-dd", 0, std::nullopt},  // shorter than the pattern
        {"", "yyyy-MM-dd", 0, std::nullopt},
        {"0000-01-01", "yyyy-MM-dd", 0, std::nullopt},
        {"2024-13-01", "yyyy-MM-dd", 0, std::nullopt},
        {"2024-00-01", "yyyy-MM-dd", 0, std::nullopt},
        {"2024-02-30", "yyyy-MM-dd", 0, std::nullopt},
        {"2023-02-29", "yyyy-MM-dd", 0, std::nullopt},
        {"2024-01-00", "yyyy-MM-dd", 0, std::nullopt},
        {"2024-1x-01", "yyyy-MM-dd", 0, std::nullopt},  // the run ends on a non-digit: 0
        {"2024-01-\xC3\xA9", "yyyy-MM-dd", 0, std::nullopt},  // 10 bytes, 9 characters
        {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-01-02", "yyyy-MM-dd", 0,
         std::nullopt},  // full-width digits are no digits
        {"2024-01-02 24:00", "yyyy-MM-dd hh:mm", 0, std::nullopt},
        // Bytes beside the digits' and the dash's ranges, and the month lengths.
        {"2024-01-0/", "yyyy-MM-dd", 0, std::nullopt},
        {"2024-01-0:", "yyyy-MM-dd", 0, std::nullopt},
        {"/024-01-02", "yyyy-MM-dd", 0, 240102},  // the run starts afresh after a non-digit
        {":024-01-02", "yyyy-MM-dd", 0, 240102},
        {"2024,01-02", "yyyy-MM-dd", 0, std::nullopt},
        {"2024-01.02", "yyyy-MM-dd", 0, std::nullopt},
        {"2024\xAD" "01-02", "yyyy-MM-dd", 0, std::nullopt},  // a dash with its top bit set
        {"2024-01-1\xB1", "yyyy-MM-dd", 0, std::nullopt},  // a digit with its top bit set
        {"\xB2\xB0\xB2\xB4-01-02", "yyyy-MM-dd", 0, std::nullopt},
        {"2024-01-\0002"sv, "yyyy-MM-dd", 0, 20240102},
        {"2024-01-02\0"sv, "yyyy-MM-dd", 0, 20240102},
        {"2024-12-31", "yyyy-MM-dd", 0, 20241231},
        {"2024-04-30", "yyyy-MM-dd", 0, 20240430},
        {"2024-04-31", "yyyy-MM-dd", 0, std::nullopt},
        {"2024-01-32", "yyyy-MM-dd", 0, std::nullopt},
        {"2000-02-29", "yyyy-MM-dd", 0, 20000229},
        {"1900-02-29", "yyyy-MM-dd", 0, std::nullopt},
        {"1900-02-28", "yyyy-MM-dd", 0, 19000228},
        {"2100-02-29", "yyyy-MM-dd", 0, std::nullopt},
        {"2400-02-29", "yyyy-MM-dd", 0, 24000229},
        {"1987-06-15", "yyyy-MM-dd", 0, 19870615},  // every digit apart
        {"3456-11-29", "yyyy-MM-dd", 0, 34561129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new object per row; the previous row's object has already put the offset back to 0.
        ScopedOffset offset(c.offset);
        // The plain date's own reader gives the same for every "yyyy-MM-dd" row.
        const bool iso = std::string_view(c.pattern) == "yyyy-MM-dd";
        if (c.expected) {
            EXPECT_EQ(date_text_to_yyyymmdd(c.text, c.pattern), *c.expected);
            if (iso) {
                EXPECT_EQ(iso_date_text_to_yyyymmdd(c.text), *c.expected);
            }
            continue;
        }
        // For an error row, each applicable reader must throw. Reaching ADD_FAILURE means the call
        // returned a value instead.
        for (const bool by_iso : {false, true}) {
            if (by_iso && !iso) continue;
            try {
                by_iso ? iso_date_text_to_yyyymmdd(c.text) : date_text_to_yyyymmdd(c.text, c.pattern);
                ADD_FAILURE() << "no error";
            } catch (const tavrix::Error& e) {
                EXPECT_EQ(e.kind(), tavrix::ErrorKind::Value);
                // The message is the whole input text followed by the fixed suffix. It keeps any
                // stray or multi-byte input bytes as they were.
                EXPECT_EQ(e.text(), std::string(c.text) + " 格式错误!");
            }
        }
    }
}

// Fields are matched by character position. Each pattern letter reads the text character at the
// same index. Other pattern characters must equal the text's, or the result is nullopt. Fields
// missing from the pattern stay 0 in TimeFields.
TEST(TimePattern, MatchFieldsByPosition) {
    struct Case {
        const char* pattern;
        const char* text;
        std::optional<TimeFields> expected;
    };
    // In "2024-03-05 07:08:09.010" the run "SSS" reads "010" as 10, so a millisecond field is a
    // plain number, not a fraction.
    const Case cases[] = {
        {"yyyy-MM-dd hh:mm:ss.SSS", "2024-03-05 07:08:09.010", TimeFields{2024, 3, 5, 7, 8, 9, 10}},
        {"yyyy", "20x4", TimeFields{.year = 4}},   // digits after the last non-digit
        {"yyyy", "x024", TimeFields{.year = 24}},
        {"yyyy", "202x", TimeFields{}},            // the run's last position is no digit
        {"MM-dd", "1x-02", TimeFields{.day = 2}},
        {"MM", "12345", TimeFields{.month = 12}},  // text past the pattern is ignored
        {"hh:mm", "12-30", std::nullopt},          // a literal differs
        {"", "", TimeFields{}},
        {"yyyy", "\xC3\xA9" "202", TimeFields{.year = 202}},  // positions count characters
        {"yyyy", "\xC3\xA9\xC3\xA9\xC3\xA9", std::nullopt},  // 6 bytes, 3 characters
        {"yyyy", "\xFF" "024", TimeFields{.year = 24}},       // a stray byte is one character
        {"yyyy-MM-dd", "2024-01", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        EXPECT_EQ(match_pattern_fields(c.pattern, c.text), c.expected);
    }
}

TEST(TimePattern, ReadDigitsLeavesPositionAtLastRead) {
    const std::u32string text = U"20x4";
    std::size_t pos = 0;
    // From 0 the digits '2','0' give 20. The position is left on index 1, the last digit read, not
    // on the 'x' that ended the run.
    EXPECT_EQ(read_pattern_digits("yyyy", text, 'y', pos), 20);
    EXPECT_EQ(pos, 1u);
    pos = 2;
    // Starting on a non-digit returns 0 and leaves the position where it was.
    EXPECT_EQ(read_pattern_digits("yyyy", text, 'y', pos), 0);
    EXPECT_EQ(pos, 2u);
}

// The text is taken as local time at the host offset. Local midnight of 2024-01-02 at +28800 s (8
// h) is 16:00 UTC on Jan 1. At -3600 it is 01:00 UTC on Jan 2, i.e. 24 + 1 = 25 h past
// ms_2024_01_01. Hour 24, minute 60, second 60, year 0 and five-digit years give nullopt.
TEST(TimePattern, ParseAtOffset) {
    struct Case {
        const char* pattern;
        const char* text;
        int32_t offset;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {"yyyy-MM-dd", "2024-01-02", 28800, ms_2024_01_01 + 16 * 3600000},
        {"yyyy-MM-dd", "2024-01-02", 0, ms_2024_01_01 + 86400000},
        {"dd/MM/yyyy", "02/01/2024", -3600, ms_2024_01_01 + 25 * 3600000},
        {"yyyy-MM-dd hh:mm:ss.SSS", "2024-02-29 23:59:59.999", 0, 1709251199999},
        {"yyyy-MM-dd", "1969-12-31", 0, -86400000},
        {"yyyy-MM-dd", "9999-12-31", 0, ms_10000_01_01 - 86400000},
        {"yyyy-MM-dd hh:mm:ss", "2024-01-01 24:00:00", 0, std::nullopt},
        {"yyyy-MM-dd hh:mm:ss", "2024-01-01 23:60:00", 0, std::nullopt},
        {"yyyy-MM-dd hh:mm:ss", "2024-01-01 23:00:60", 0, std::nullopt},
        {"MM-dd", "01-02", 0, std::nullopt},  // no year field: year 0
        {"yyyyy-MM-dd", "10000-01-01", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        ScopedOffset offset(c.offset);
        EXPECT_EQ(parse_time_by_pattern(c.pattern, c.text), c.expected);
    }
}

// The millis are shifted by the host offset, and each field writes its lowest digits zero-padded
// to its run length. "--" comes back when the shifted instant leaves years -9999..9999. For
// example, ms_10000_01_01 - 1000 plus a 1 s offset lands exactly on year 10000.
TEST(TimePattern, FormatAtOffset) {
    struct Case {
        const char* pattern;
        int32_t offset;
        int64_t millis;
        const char* expected;
    };
    constexpr int64_t i64_max = std::numeric_limits<int64_t>::max();
    constexpr int64_t i64_min = std::numeric_limits<int64_t>::min();
    // In the "yyyy HH:mm" row, 605000 + 36000000 ms is 10 h 10 min 5 s. "HH" is copied as a
    // literal while "mm" writes 10.
    const Case cases[] = {
        {"yyyy-MM-dd hh:mm:ss", 28800, ms_2024_01_01 + 16 * 3600000, "2024-01-02 00:00:00"},
        {"yyyy-MM-dd hh:mm:ss.SSS", 0, 1709251199999, "2024-02-29 23:59:59.999"},
        {"yy/M/d SSS", 0, ms_2024_01_01 + 5, "24/1/1 005"},  // lowest digits, zero-padded
        {"yyyyyy", 0, ms_2024_01_01, "002024"},
        {"yyyy HH:mm", 0, ms_2024_01_01 + 605000 + 36000000, "2024 HH:10"},  // H is no field
        {"[yyyy]", 0, ms_2024_01_01, "[2024]"},
        {"yyyy-MM-dd hh:mm:ss.SSS", 0, -500, "1969-12-31 23:59:59.500"},
        {"yyyy-MM-dd hh:mm:ss", 0, ms_10000_01_01 - 1, "9999-12-31 23:59:59"},
        {"yyyy-MM-dd hh:mm:ss", 0, ms_10000_01_01, "--"},
        {"yyyy-MM-dd hh:mm:ss", 1, ms_10000_01_01 - 1000, "--"},  // pushed over by the offset
        {"yyyy-MM-dd hh:mm:ss", -1, ms_10000_01_01, "9999-12-31 23:59:59"},
        // A field has no room for a sign: the year's magnitude is written.
        {"yyyy-MM-dd", 0, ms_minus_9999_01_01, "9999-01-01"},
        {"yyyy-MM-dd", 0, ms_minus_9999_01_01 - 1, "--"},
        {"yyyy-MM-dd", 93599, i64_max, "--"},
        {"yyyy-MM-dd", -93599, i64_min, "--"},
        {"yyyy-MM-dd", 0, i64_max, "--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + std::to_string(c.millis));
        ScopedOffset offset(c.offset);
        EXPECT_EQ(format_millis_by_pattern(c.pattern, c.millis), c.expected);
    }
}

// Parsing at +8 h and then formatting with format_millis_seconds gives back the same wall-clock
// text. This shows both directions apply the same host offset.
TEST(TimePattern, RoundTripAtOffset) {
    ScopedOffset offset(28800);
    const std::optional<int64_t> t = parse_time_by_pattern("yyyy-MM-dd", "2024-01-02");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, ms_2024_01_01 + 16 * 3600000);
    EXPECT_EQ(format_millis_seconds(*t), "2024-01-02 00:00:00");
    const char* stamp = "2023-06-30 23:59:58.123";
    EXPECT_EQ(format_millis_by_pattern("yyyy-MM-dd hh:mm:ss.SSS",
                                       *parse_time_by_pattern("yyyy-MM-dd hh:mm:ss.SSS", stamp)),
              stamp);
}

// The offset is -18000 s (-5 h). format_now_millis must give the 23-character "yyyy-MM-dd
// hh:mm:ss.SSS" form. Parsed back at the same offset, it must fall between the two clock readings
// around the call, millisecond for millisecond.
TEST(TimePattern, FormatNowIsTheClockAtTheOffset) {
    ScopedOffset offset(-18000);
    const int64_t before = now_millis();
    const std::string text = format_now_millis();
    const int64_t after = now_millis();
    ASSERT_EQ(text.size(), 23u);
    const std::optional<int64_t> t = parse_time_by_pattern("yyyy-MM-dd hh:mm:ss.SSS", text);
    ASSERT_TRUE(t.has_value()) << text;
    EXPECT_GE(*t, before);
    EXPECT_LE(*t, after);
}

// date_at_offset takes its offset as an argument, not from the host setting. For example,
// ms_2024_01_01 - 1 plus 93599 s is 2024-01-02 01:59:58.999, so the date is Jan 2. Minus 93599 s
// is 2023-12-30 22:00:01, so the date is Dec 30.
TEST(CalendarDates, DateAtOffset) {
    struct Case {
        int64_t millis;
        int32_t offset;
        CalendarDate expected;
    };
    const Case cases[] = {
        {ms_2024_01_01 + 16 * 3600000, 28800, {2024, 1, 2}},
        {ms_2024_01_01 + 16 * 3600000, 0, {2024, 1, 1}},
        {ms_2024_01_01, -1, {2023, 12, 31}},
        {ms_2024_01_01, -93599, {2023, 12, 30}},
        {ms_2024_01_01 - 1, 93599, {2024, 1, 2}},
        {-1, 0, {1969, 12, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.millis) + " at " + std::to_string(c.offset));
        EXPECT_EQ(date_at_offset(c.millis, c.offset), c.expected);
    }
    // Just outside ±93599 it must throw, and the most negative int32 is rejected as well.
    for (int32_t bad : {93600, -93600, std::numeric_limits<int32_t>::min()}) {
        EXPECT_THROW(date_at_offset(ms_2024_01_01, bad), tavrix::Error) << bad;
    }
}

// today_date reads the host offset, so an out-of-range host offset makes it throw. The date may
// change between clock readings, so the result need only equal the date before or the date after
// the call.
TEST(CalendarDates, TodayUsesTheHostOffset) {
    {
        ScopedOffset offset(93600);
        EXPECT_THROW(today_date(), tavrix::Error);
    }
    ScopedOffset offset(-93599);
    const CalendarDate before = date_at_offset(now_millis(), -93599);
    const CalendarDate today = today_date();
    const CalendarDate after = date_at_offset(now_millis(), -93599);
    EXPECT_TRUE(today == before || today == after);
}

// Moving the month clamps the day to the target month's length: Jan 31 + 1 gives Feb 29 in 2024
// and Feb 28 in 2023. Month sums outside 1..12 carry into the year by floor division, e.g. month 1
// - 13 = -12 is December two years back.
TEST(CalendarDates, AddMonths) {
    struct Case {
        CalendarDate date;
        int32_t months;
        CalendarDate expected;
    };
    const Case cases[] = {
        {{2024, 1, 31}, 1, {2024, 2, 29}},
        {{2023, 1, 31}, 1, {2023, 2, 28}},
        {{2024, 12, 15}, 1, {2025, 1, 15}},
        {{2024, 3, 31}, -1, {2024, 2, 29}},
        {{2024, 5, 31}, 1, {2024, 6, 30}},
        {{2024, 1, 15}, 0, {2024, 1, 15}},
        {{2024, 1, 15}, -1, {2023, 12, 15}},   // month 0: December before
        {{2024, 1, 15}, -12, {2023, 1, 15}},   // month -11: January before
        {{2024, 1, 15}, -13, {2022, 12, 15}},  // month -12: December two years back
        {{2024, 1, 15}, 11, {2024, 12, 15}},
        {{2024, 1, 15}, 12, {2025, 1, 15}},
        {{2024, 12, 15}, 12, {2025, 12, 15}},  // month 24: a whole multiple of 12
        {{2024, 12, 15}, 24, {2026, 12, 15}},
        {{2000, 2, 29}, 1200, {2100, 2, 28}},  // 2100 is no leap year
        {{2000, 2, 29}, -1200, {1900, 2, 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(date_to_yyyymmdd(c.date)) + " + " + std::to_string(c.months));
        EXPECT_EQ(add_months(c.date, c.months), c.expected);
    }
}

// date_to_yyyymmdd is year*10000 + month*100 + day. Splitting back into text checks nothing: 0
// gives "0000-00-00", and 123456789 gives year 12345, month 67 and day 89.
TEST(CalendarDates, YyyymmddForms) {
    EXPECT_EQ(date_to_yyyymmdd({2024, 1, 2}), 20240102);
    EXPECT_EQ(date_to_yyyymmdd({1, 12, 31}), 11231);
    struct Case {
        int32_t value;
        const char* text;
    };
    const Case cases[] = {
        {20240305, "2024-03-05"}, {20240102, "2024-01-02"}, {0, "0000-00-00"},
        {101, "0000-01-01"},      {99991231, "9999-12-31"}, {123456789, "12345-67-89"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(yyyymmdd_to_date_text(c.value), c.text) << c.value;
    }
}
