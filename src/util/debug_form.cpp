// Debug forms of record values (see debug_form.h).
#include "util/debug_form.h"
#include "util/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace tavrix::debug {

namespace {

using utf8::Decoded;
using utf8::decode_non_ascii;

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Sorted, non-overlapping, merged; generated from the Unicode 16.0 data.
constexpr CodePointRange kEscapeRanges[] = {
#include "util/unicode_escape_table.inc"
};

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

void append_unicode_escape(std::string& out, char32_t c) {
    char buf[8];
    auto result = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16);
    out += "\\u{";
    out.append(buf, result.ptr);
    out += '}';
}

// The escape of an ASCII character, or null when it is written as itself.
constexpr const char* ascii_escape(unsigned char b) {
    switch (b) {
        case '\t': return "\\t";
        case '\r': return "\\r";
        case '\n': return "\\n";
        case '\0': return "\\0";
        case '\\': return "\\\\";
        case '"': return "\\\"";
        default: return nullptr;
    }
}

// Shortest round-trip digits of a finite, positive magnitude, placed in the exponent form or the
// plain form. `F` is float or double; the bounds are values of F, so the comparison is made in
// the value's own precision.
template <class F>
void append_magnitude(std::string& out, F magnitude, F exponent_at_or_above, F exponent_below) {
    // to_chars without a precision gives the shortest digits that read back as the same F
    // (nearest of those on a tie), here as d[.ddd]e±XX with no trailing zeros in the digits.
    char buf[48];
    const auto result = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
    const std::size_t e_pos = sci.find('e');

    char digits[24];
    std::size_t n = 0;
    for (std::size_t i = 0; i < e_pos; ++i) {
        if (sci[i] != '.') digits[n++] = sci[i];
    }
    std::size_t exp_start = e_pos + 1;
    if (sci[exp_start] == '+') ++exp_start;  // from_chars takes a minus sign only
    int exponent = 0;
    std::from_chars(sci.data() + exp_start, sci.data() + sci.size(), exponent);

    if (magnitude >= exponent_at_or_above || magnitude < exponent_below) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, n - 1);
        }
        out += 'e';
        append_int(out, exponent);
        return;
    }

    // Plain form: `point` digits stand before the decimal point (none or fewer when negative).
    const long point = static_cast<long>(exponent) + 1;
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits, n);
    } else if (static_cast<std::size_t>(point) >= n) {
        out.append(digits, n);
        out.append(static_cast<std::size_t>(point) - n, '0');
        out += ".0";
    } else {
        const auto whole = static_cast<std::size_t>(point);
        out.append(digits, whole);
        out += '.';
        out.append(digits + whole, n - whole);
    }
}

template <class F>
void append_float(std::string& out, F v, F exponent_at_or_above, F exponent_below) {
    if (std::isnan(v)) {
        out += "NaN";  // whatever the sign bit or payload
        return;
    }
    if (std::signbit(v)) out += '-';
    const F magnitude = std::fabs(v);
    if (std::isinf(magnitude)) {
        out += "inf";
    } else if (magnitude == 0) {
        out += "0.0";
    } else {
        append_magnitude(out, magnitude, exponent_at_or_above, exponent_below);
    }
}

}  // namespace

bool needs_unicode_escape(char32_t c) noexcept {
    if (c > kMaxCodePoint) return true;
    // The first range whose first code point is above c; the one before it may hold c.
    const auto it = std::upper_bound(std::begin(kEscapeRanges), std::end(kEscapeRanges), c,
                                     [](char32_t value, const CodePointRange& r) { return value < r.first; });
    return it != std::begin(kEscapeRanges) && c <= std::prev(it)->last;
}

void append_text(std::string& out, std::string_view utf8) {
    out += '"';
    // Runs of characters written as themselves are copied in one piece.
    std::size_t run_start = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            const char* escape = ascii_escape(b);
            if (escape == nullptr && b >= 0x20 && b != 0x7F) {
                ++i;
                continue;
            }
            out.append(utf8, run_start, i - run_start);
            if (escape != nullptr) {
                out += escape;
            } else {
                append_unicode_escape(out, b);
            }
            run_start = ++i;
            continue;
        }
        const Decoded d = decode_non_ascii(utf8.substr(i));
        if (d.valid && !needs_unicode_escape(d.code_point)) {
            i += d.length;
            continue;
        }
        out.append(utf8, run_start, i - run_start);
        if (d.valid) {
            append_unicode_escape(out, d.code_point);
        } else {
            out += kReplacementCharacter;
        }
        i += d.length;
        run_start = i;
    }
    out.append(utf8, run_start, utf8.size() - run_start);
    out += '"';
}

void append_optional_text(std::string& out, const std::optional<std::string>& v) {
    if (!v) {
        out += "None";
        return;
    }
    out += "Some(";
    append_text(out, *v);
    out += ')';
}

void append_f64(std::string& out, double v) { append_float(out, v, 1e16, 1e-4); }

void append_f32(std::string& out, float v) { append_float(out, v, 1e16f, 1e-4f); }

void append_bool(std::string& out, bool v) { out += v ? "true" : "false"; }

void append_int(std::string& out, std::int64_t v) {
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, result.ptr);
}

void append_uint(std::string& out, std::uint64_t v) {
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, result.ptr);
}

}  // namespace tavrix::debug
