// Debug forms of values: texts, optional texts, doubles, singles, integers and flags.
#include "util/debug_form.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "test_seed.h"

namespace {

using namespace std::string_view_literals;
using tavrix::debug::append_bool;
using tavrix::debug::append_f32;
using tavrix::debug::append_f64;
using tavrix::debug::append_int;
using tavrix::debug::append_optional_text;
using tavrix::debug::append_text;
using tavrix::debug::append_uint;
using tavrix::debug::needs_unicode_escape;

// Each helper starts from an empty string, so the result is only what the append call wrote, with
// append_text's surrounding quotes included.
std::string text_form(std::string_view s) {
    std::string out;
    append_text(out, s);
    return out;
}

std::string f64_form(double v) {
    std::string out;
    append_f64(out, v);
    return out;
}

std::string f32_form(float v) {
    std::string out;
    append_f32(out, v);
    return out;
}

// Encodes one scalar value as UTF-8 without the code under test, choosing 1 to 4 bytes by range.
// For example, U+3000 is below 0x10000, so it takes three bytes: E3 80 80. Surrogates are not
// screened here; the caller skips them.
std::string utf8_of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::string hex_escape(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    return buf;
}

struct TextCase {
    const char* what;
    std::string_view input;
    std::string_view expected;  // without the surrounding quotes
};

TEST(DebugText, EscapesAndPassThrough) {
    const TextCase cases[] = {
        {"empty", "", ""},
        {"plain ascii", "abc XYZ 019 ~", "abc XYZ 019 ~"},
        {"tab", "a\tb", R"(a\tb)"},
        {"cr lf", "\r\n", R"(\r\n)"},
        {"nul", "a\0b"sv, R"(a\0b)"},
        {"backslash", R"(C:\dir)", R"(C:\\dir)"},
        {"double quote", R"(say "hi")", R"(say \"hi\")"},
        {"single quote", "it's", "it's"},
        {"escape char", "\x1b[0m", R"(\u{1b}[0m)"},
        {"delete", "\x7f", R"(\u{7f})"},
        {"C1 control", "\u0085", R"(\u{85})"},
        {"chinese", "基准收益率", "基准收益率"},
        {"ideographic comma", "甲、乙", "甲、乙"},
        {"ideographic space", "甲\u3000乙", R"(甲\u{3000}乙)"},
        {"no-break space", "1\u00a0000", R"(1\u{a0}000)"},
        {"zero width space", "\u200b", R"(\u{200b})"},
        {"zero width joiner", "\u200d", R"(\u{200d})"},
        {"zero width non-joiner", "\u200c", R"(\u{200c})"},
        {"byte order mark", "\ufeff", R"(\u{feff})"},
        {"soft hyphen", "co\u00adop", R"(co\u{ad}op)"},
        {"combining acute", "e\u0301", R"(e\u{301})"},
        {"variation selector", "\u2764\ufe0f", "\u2764" R"(\u{fe0f})"},
        {"spacing mark with Grapheme_Extend", "\u09be", R"(\u{9be})"},
        {"halfwidth sound mark", "\uff9e", R"(\u{ff9e})"},
        {"private use", "\ue000", R"(\u{e000})"},
        {"supplementary private use", "\U00100000", R"(\u{100000})"},
        {"unassigned", "\u0378", R"(\u{378})"},
        {"unassigned plane", "\U00050000", R"(\u{50000})"},
        {"noncharacter", "\uffff", R"(\u{ffff})"},
        {"last code point", "\U0010ffff", R"(\u{10ffff})"},
        {"tag character", "\U000e0041", R"(\u{e0041})"},
        {"line separator", "\u2028", R"(\u{2028})"},
        {"paragraph separator", "\u2029", R"(\u{2029})"},
        {"emoji", "\U0001f600\U0001f44d\U0001f3fd", "\U0001f600\U0001f44d\U0001f3fd"},
        {"assigned in 16.0", "\u1c89\U00010d40", "\u1c89\U00010d40"},
        {"mixed run", "a\u3000\"b\"\n中", R"(a\u{3000}\"b\"\n)" "中"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_form(c.input), "\"" + std::string(c.expected) + "\"") << c.what;
    }
}

// Ill-formed UTF-8 never reaches a record, but if it did each maximal ill-formed subpart becomes
// one U+FFFD, as a replacing UTF-8 decoder does, and the result stays valid UTF-8.
TEST(DebugText, IllFormedBytesBecomeReplacementCharacters) {
    // A lead byte followed by too few continuation bytes is one subpart. After a lead byte that
    // only an overlong, surrogate or out-of-range form could follow, each byte counts alone; those
    // rows therefore expect one U+FFFD per byte.
    const std::string_view fffd = "\xEF\xBF\xBD";
    const struct {
        std::string_view input;
        std::string expected;
    } cases[] = {
        {"\xff", std::string(fffd)},
        {"a\xc3", "a" + std::string(fffd)},
        {"\xe2\x82", std::string(fffd)},
        {"\xe2\x82z", std::string(fffd) + "z"},
        {"\xf0\x9f\x98x", std::string(fffd) + "x"},
        {"\xf0\x90\x80", std::string(fffd)},
        {"\x80\xbf", std::string(fffd) + std::string(fffd)},
        {"\xc0\xaf", std::string(fffd) + std::string(fffd)},                   // overlong
        {"\xe0\x80\x80", std::string(fffd) + std::string(fffd) + std::string(fffd)},  // overlong
        {"\xed\xa0\x80", std::string(fffd) + std::string(fffd) + std::string(fffd)},  // surrogate
        {"\xf4\x90\x80\x80", std::string(fffd) + std::string(fffd) + std::string(fffd) +
                                 std::string(fffd)},  // above U+10FFFF
        {"\xc3\n", std::string(fffd) + "\\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_form(c.input), "\"" + c.expected + "\"") << testing::PrintToString(c.input);
    }
}

// Every scalar value goes through the decoder and comes out either unchanged or as its escape,
// exactly as the table says.
TEST(DebugText, EveryCodePointFollowsTheTable) {
    // Checks every value from 0 to 0x10FFFF. Surrogates are skipped because UTF-8 cannot carry
    // them. The expected form is built from needs_unicode_escape, so append_text and the
    // classifier must agree on every value.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string expected;
        switch (c) {
            case '\t': expected = R"(\t)"; break;
            case '\r': expected = R"(\r)"; break;
            case '\n': expected = R"(\n)"; break;
            case '\0': expected = R"(\0)"; break;
            case '\\': expected = R"(\\)"; break;
            case '"': expected = R"(\")"; break;
            default: expected = needs_unicode_escape(c) ? hex_escape(c) : utf8_of(c);
        }
        const std::string got = text_form(utf8_of(c));
        if (got != "\"" + expected + "\"") {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " gave " << got;
            // Stops at the first mismatch, so one wrong range gives one failure rather than
            // thousands.
            return;
        }
    }
}

// The pairs sit on both sides of each range boundary, e.g. 0x1F escaped but 0x20 not, 0xA0 escaped
// but 0xA1 not. Surrogates and values past 0x10FFFF are classified as escaped too.
TEST(DebugText, ClassificationAtRangeEdges) {
    const struct {
        char32_t c;
        bool escaped;
    } cases[] = {
        {0x0000, true},  {0x001F, true},   {0x0020, false},  {0x0021, false},  {0x007E, false},
        {0x007F, true},  {0x009F, true},   {0x00A0, true},   {0x00A1, false},  {0x00AC, false},
        {0x00AD, true},  {0x00AE, false},  {0x02FF, false},  {0x0300, true},   {0x036F, true},
        {0x0370, false}, {0x4E2D, false},  {0x3000, true},   {0x3001, false},  {0xD800, true},
        {0xDFFF, true},  {0xE000, true},   {0xF8FF, true},   {0xF900, false},  {0xFFFD, false},
        {0xFFFE, true},  {0x1F600, false}, {0x1F3FB, false}, {0x10FFFD, true}, {0x10FFFF, true},
        {0x110000, true}, {0xFFFFFFFF, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(needs_unicode_escape(c.c), c.escaped) << "U+" << std::hex << static_cast<unsigned>(c.c);
    }
}

// append_text adds to the string rather than replacing it. An empty text still writes its two
// quotes.
TEST(DebugText, AppendsToWhatIsThere) {
    std::string out = "name =";
    append_text(out, "基准");
    out += ", code =";
    append_text(out, "");
    EXPECT_EQ(out, "name =\"基准\", code =\"\"");
}

// The nullopt case writes the bare word None. Otherwise the text is wrapped in Some(...) with the
// same quoting and escapes as append_text, so an empty string becomes Some("").
TEST(DebugOptionalText, NoneAndSome) {
    const struct {
        std::optional<std::string> v;
        std::string_view expected;
    } cases[] = {
        {std::nullopt, "None"},
        {std::string(), R"(Some(""))"},
        {std::string("a\"b\tc"), R"(Some("a\"b\tc"))"},
        {std::string("中\u3000"), R"(Some("中\u{3000}"))"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_optional_text(out, c.v);
        EXPECT_EQ(out, c.expected);
    }
}

// Shortest round-trip digits. Magnitudes in [1e-4, 1e16) take the plain form with at least one
// digit after the point; the rest take the exponent form with no "+", no exponent zeros and no
// ".0". For example, 9999999999999998.0 stays plain while 1e16 switches. NaN of either sign prints
// NaN.
TEST(DebugF64, Table) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double v;
        std::string_view expected;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-1.5, "-1.5"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {0.5, "0.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {123456789.125, "123456789.125"},
        {123456789012345.6, "123456789012345.6"},
        {9007199254740992.0, "9007199254740992.0"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {-1e16, "-1e16"},
        {1.5e16, "1.5e16"},
        {12345678901234567890.0, "1.2345678901234567e19"},
        {1.2345e20, "1.2345e20"},
        {1e21, "1e21"},
        {1e100, "1e100"},
        {DBL_MAX, "1.7976931348623157e308"},
        {0.0001, "0.0001"},
        {-0.0001, "-0.0001"},
        {1.5e-4, "0.00015"},
        {0.00012345, "0.00012345"},
        {std::nextafter(1e-4, 0.0), "9.999999999999999e-5"},
        {0.00009, "9e-5"},
        {5e-5, "5e-5"},
        {1e-5, "1e-5"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {-2.5e-7, "-2.5e-7"},
        {1e-100, "1e-100"},
        {DBL_MIN, "2.2250738585072014e-308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {nan, "NaN"},
        {-nan, "NaN"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f64_form(c.v), c.expected) << "%.17g: " << testing::PrintToString(c.v);
    }
}

// The same rules, with the shortest digits that read back as the same float. For example, 16777217
// has no float and rounds to 16777216, and 1/3 needs eight digits: 0.33333334.
TEST(DebugF32, Table) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float v;
        std::string_view expected;
    } cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {0.1f, "0.1"},
        {0.3f, "0.3"},
        {1.0f, "1.0"},
        {100.0f, "100.0"},
        {1.0f / 3.0f, "0.33333334"},
        {3.14159f, "3.14159"},
        {123456.789f, "123456.79"},
        {16777216.0f, "16777216.0"},
        {1e15f, "1000000000000000.0"},  // held as 999999986991104, shortest digits 1e15
        {16777217.0f, "16777216.0"},
        {1e16f, "1e16"},  // the nearest float is above 1e16, still at the bound
        {1e-4f, "0.0001"},  // the nearest float is below 1e-4, still at the bound
        {1e-5f, "1e-5"},
        {-2.5e-7f, "-2.5e-7"},
        {FLT_MAX, "3.4028235e38"},
        {FLT_MIN, "1.1754944e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {nan, "NaN"},
        {-inf, "-inf"},
        {inf, "inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f32_form(c.v), c.expected) << testing::PrintToString(c.v);
    }
    // Just inside the bounds the plain form is used, just outside the exponent form.
    EXPECT_EQ(f32_form(std::nextafter(1e16f, 0.0f)).find('e'), std::string::npos);
    EXPECT_NE(f32_form(std::nextafter(1e-4f, 0.0f)).find('e'), std::string::npos);
}

// ---- Randomised checks against an independent oracle: glibc's exact printf and its reader. ----

// The exact decimal expansion of a finite positive value: all its significant digits and the
// exponent of the first one (value = d1.d2d3... x 10^exp10). glibc prints exact digits.
struct Exact {
    std::string digits;
    int exp10;
};

Exact exact_decimal(double x) {
    // "%.800e" gives one digit, the point and 800 more, then the exponent. The static buffer of
    // 1200 holds that with room to spare.
    static char buf[1200];
    std::snprintf(buf, sizeof buf, "%.800e", x);
    std::string_view s(buf);
    const std::size_t e = s.find('e');
    Exact out;
    // Before the 'e' there are only digits and the point, so dropping the point leaves every digit
    // in order. For example, 0.5 gives digits "5" and exp10 -1 once the padding zeros are cut.
    for (std::size_t i = 0; i < e; ++i) {
        if (s[i] != '.') out.digits += s[i];
    }
    // atoi reads the exponent's sign with it, so "e-01" gives -1.
    out.exp10 = std::atoi(buf + e + 1);
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
    return out;
}

// A decimal d1.d2d3... x 10^exp10 with no trailing zeros in its digits.
struct Decimal {
    std::string digits;
    int exp10;
    bool operator==(const Decimal&) const = default;
    // Writes the digits as a whole-number mantissa with an adjusted exponent. For example, digits
    // "15" with exp10 -4 give "15e-5", which is 1.5e-4.
    std::string text() const { return digits + "e" + std::to_string(exp10 - static_cast<int>(digits.size()) + 1); }
};

void strip_trailing_zeros(std::string& d) {
    while (d.size() > 1 && d.back() == '0') d.pop_back();
}

// The first m exact digits of x, rounded down or (with up) one unit up in the last place.
Decimal candidate(const Exact& x, std::size_t m, bool up) {
    Decimal c{x.digits.substr(0, m), x.exp10};
    // Pads with zeros when the exact expansion has fewer than m digits.
    c.digits.resize(m, '0');
    // The carry ripples through trailing nines. For example, "99" becomes "00" and then "100" with
    // exp10 raised by one, which strips to "1", i.e. 9.9 rounds up to 10.
    if (up) {
        std::size_t i = m;
        while (i > 0 && c.digits[i - 1] == '9') c.digits[--i] = '0';
        if (i == 0) {
            c.digits.insert(c.digits.begin(), '1');
            ++c.exp10;
        } else {
            ++c.digits[i - 1];
        }
    }
    strip_trailing_zeros(c.digits);
    return c;
}

// The digits and exponent of a printed form, sign dropped.
Decimal parse_printed(std::string_view printed) {
    if (!printed.empty() && printed[0] == '-') printed.remove_prefix(1);
    const std::size_t e = printed.find('e');
    // A plain form has no 'e', so its exponent is 0.
    const int exponent = e == std::string_view::npos ? 0 : std::atoi(std::string(printed.substr(e + 1)).c_str());
    const std::string_view mantissa = printed.substr(0, e);
    const std::size_t point = mantissa.find('.');
    const std::size_t int_len = point == std::string_view::npos ? mantissa.size() : point;
    std::string all;
    for (char c : mantissa) {
        if (c != '.') all += c;
    }
    const std::size_t first = all.find_first_not_of('0');
    // The exponent follows from where the first nonzero digit sits relative to the point. For
    // example, "0.00015" gives all "000015", int_len 1 and first 4, so exp10 = 1 - 1 - 4 = -4.
    // This needs a nonzero digit, which holds because the caller returns early on zero.
    Decimal d{all.substr(first), static_cast<int>(int_len) - 1 - static_cast<int>(first) + exponent};
    strip_trailing_zeros(d.digits);
    return d;
}

// Reads with strtof or strtod to match F. A float is then rounded once from the decimal, not first
// to double and then to float, which could round differently.
template <class F>
F read_back(const std::string& s) {
    if constexpr (sizeof(F) == sizeof(float)) {
        return std::strtof(s.c_str(), nullptr);
    } else {
        return std::strtod(s.c_str(), nullptr);
    }
}

template <class F>
bool same_bits(F a, F b) {
    return std::memcmp(&a, &b, sizeof(F)) == 0;
}

// Checks one finite value: the printed form reads back to the same bits, has the shape that its
// magnitude asks for, and carries the shortest digits (nearest among the shortest).
template <class F>
void check_against_oracle(F x, const std::string& printed) {
    SCOPED_TRACE(printed);
    // The first property: the printed text reads back to exactly x.
    ASSERT_TRUE(same_bits(read_back<F>(printed), x));

    const F magnitude = std::fabs(x);
    // The bounds are taken in F, so for float they are the nearest floats to 1e16 and 1e-4. This
    // matches the Table rows at the bounds.
    const bool exponent_form = magnitude != 0 && (magnitude >= F(1e16) || magnitude < F(1e-4));
    const std::size_t e = printed.find('e');
    ASSERT_EQ(e != std::string::npos, exponent_form);
    if (!exponent_form) {
        // Digits on both sides of the point.
        const std::size_t start = printed[0] == '-' ? 1 : 0;
        const std::size_t point = printed.find('.');
        ASSERT_NE(point, std::string::npos);
        ASSERT_GT(point, start);
        ASSERT_LT(point + 1, printed.size());
        ASSERT_TRUE(printed[point + 1] >= '0' && printed[point + 1] <= '9');
    } else {
        // One digit before the point, and no "e+" or exponent zeros.
        const std::size_t start = printed[0] == '-' ? 1 : 0;
        ASSERT_TRUE(printed[start] >= '1' && printed[start] <= '9');
        ASSERT_TRUE(e == start + 1 || printed[start + 1] == '.');
        ASSERT_NE(printed[e + 1], '+');
        // Skips a '-' after the 'e' if there is one, then rejects a leading zero in the exponent.
        ASSERT_NE(printed[e + (printed[e + 1] == '-' ? 2 : 1)], '0');
    }
    // Zero has no significant digits, so only its shape is checked.
    if (magnitude == 0) return;

    // Widening a float to double is exact, so one exact_decimal serves both types.
    const Exact exact = exact_decimal(static_cast<double>(magnitude));
    const Decimal shown = parse_printed(printed);
    const std::size_t n = shown.digits.size();
    // No string of fewer digits reads back as x: the two with n-1 digits around x are enough.
    if (n > 1) {
        EXPECT_FALSE(same_bits(read_back<F>(candidate(exact, n - 1, false).text()), magnitude));
        EXPECT_FALSE(same_bits(read_back<F>(candidate(exact, n - 1, true).text()), magnitude));
    }
    // The n digits are those just below or just above x, the nearer one when both read back.
    const Decimal down = candidate(exact, n, false);
    const Decimal up = candidate(exact, n, true);
    ASSERT_TRUE(shown == down || shown == up) << "down " << down.text() << " up " << up.text();
    // When both n-digit neighbours read back, the exact digits past n decide. Above half must
    // round up and below half must round down. A rest of exactly "5" is a tie (trailing zeros were
    // stripped), and then either is accepted.
    if (same_bits(read_back<F>(down.text()), magnitude) && same_bits(read_back<F>(up.text()), magnitude)) {
        const std::string rest = exact.digits.size() > n ? exact.digits.substr(n) : "";
        const bool above_half = !rest.empty() && (rest[0] > '5' || (rest[0] == '5' && rest.size() > 1));
        const bool below_half = rest.empty() || rest[0] < '5';
        if (above_half) {
            EXPECT_EQ(shown, up);
        }
        if (below_half) {
            EXPECT_EQ(shown, down);
        }
    }
}

// Draws from three sources: random bit patterns for every exponent, short decimals across the
// plain range, and runs around each power of ten, including both form bounds.
template <class F, class Bits>
std::vector<F> sample_values(std::mt19937_64& rng) {
    std::vector<F> values;
    // Uniform bit patterns reach every exponent.
    for (int i = 0; i < 20000; ++i) {
        // For a 32-bit Bits the cast keeps the low 32 bits of the 64-bit draw.
        const Bits bits = static_cast<Bits>(rng());
        F v;
        std::memcpy(&v, &bits, sizeof v);
        // NaN and infinity patterns are dropped because the oracle handles only finite values.
        if (std::isfinite(v)) values.push_back(v);
    }
    // Short decimals across the plain range, where hand-placed points go wrong.
    std::uniform_int_distribution<std::int64_t> mantissa(1, 999999999);
    // Mantissas of up to nine digits times 10^-13..10^16 reach from about 1e-13 to about 1e25.
    // This covers both sides of both bounds.
    std::uniform_int_distribution<int> scale(-13, 16);
    for (int i = 0; i < 20000; ++i) {
        const std::string s = std::to_string(mantissa(rng)) + "e" + std::to_string(scale(rng));
        values.push_back(read_back<F>(s));
    }
    // Neighbours of the bounds and of powers of ten.
    for (int p = -8; p <= 20; ++p) {
        F v = read_back<F>("1e" + std::to_string(p));
        F below = v, above = v;
        // Fifty steps down and fifty up from each power from 1e-8 to 1e20. The first pass pushes
        // the power itself twice.
        for (int k = 0; k < 50; ++k) {
            values.push_back(below);
            values.push_back(above);
            below = std::nextafter(below, F(0));
            above = std::nextafter(above, std::numeric_limits<F>::infinity());
        }
    }
    return values;
}

// The seed comes from test_seed and is printed in the trace so a failure can be replayed. Each
// value and its negation are checked. The loop stops at the first failure, so a broken case gives
// one report.
TEST(DebugF64, RandomValuesMatchOracle) {
    const std::uint64_t seed = tavrix::test::test_seed();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", replay with TAVRIX_TEST_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    for (double v : sample_values<double, std::uint64_t>(rng)) {
        check_against_oracle(v, f64_form(v));
        check_against_oracle(-v, f64_form(-v));
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
}

// The float run, with the same seed handling; the 32-bit draws take the low bits of each 64-bit
// number.
TEST(DebugF32, RandomValuesMatchOracle) {
    const std::uint64_t seed = tavrix::test::test_seed();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", replay with TAVRIX_TEST_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    for (float v : sample_values<float, std::uint32_t>(rng)) {
        check_against_oracle(v, f32_form(v));
        check_against_oracle(-v, f32_form(-v));
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
}

// The extremes include INT64_MIN, whose magnitude does not fit in int64, and UINT64_MAX, which
// needs all 20 digits.
TEST(DebugIntegers, DecimalForms) {
    const struct {
        std::int64_t v;
        std::string_view expected;
    } signed_cases[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {20240102, "20240102"},
        {INT32_MIN, "-2147483648"},
        {INT32_MAX, "2147483647"},
        {INT64_MIN, "-9223372036854775808"},
        {INT64_MAX, "9223372036854775807"},
    };
    for (const auto& c : signed_cases) {
        std::string out;
        append_int(out, c.v);
        EXPECT_EQ(out, c.expected);
    }
    const struct {
        std::uint64_t v;
        std::string_view expected;
    } unsigned_cases[] = {
        {0, "0"},
        {UINT32_MAX, "4294967295"},
        {UINT64_MAX, "18446744073709551615"},
    };
    for (const auto& c : unsigned_cases) {
        std::string out;
        append_uint(out, c.v);
        EXPECT_EQ(out, c.expected);
    }
}

// Flags are written as the lower-case words, appended after what the string already holds.
TEST(DebugBool, LowerCaseWords) {
    std::string out;
    append_bool(out, true);
    out += ',';
    append_bool(out, false);
    EXPECT_EQ(out, "true,false");
}

}  // namespace
