// Debug forms of record values: the pieces every record's __str__ and nested debug form is
// built from. Each function appends to the caller's string; none can fail on any value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrix::debug {

// True for the characters a text debug form writes as \u{hex}: general categories Cc, Cf, Cs,
// Co, Cn, Zl, Zp and Zs (U+0020 SPACE excepted) and Grapheme_Extend, by Unicode 16.0.
// Values above U+10FFFF are not characters and count as needing the escape.
bool needs_unicode_escape(char32_t c) noexcept;

// A double quote, the text, a double quote. \t \r \n \0 \\ \" for those six characters,
// \u{lower-case hex} for the characters of needs_unicode_escape, everything else unchanged.
// Records hold valid UTF-8; should a byte sequence be ill-formed anyway, each maximal ill-formed
// subpart is written as U+FFFD, so the result is always valid UTF-8.
void append_text(std::string& out, std::string_view utf8);

// "None", or "Some(" followed by the text debug form and ")".
void append_optional_text(std::string& out, const std::optional<std::string>& v);

// Shortest round-trip digits. Exponent form (1e16, 1.5e-7) when |v| >= 1e16 or 0 < |v| < 1e-4,
// else plain decimal with at least one digit after the point (1.0, 0.0001); "NaN", "inf",
// "-inf"; a set sign bit gives a leading minus ("-0.0").
void append_f64(std::string& out, double v);
// The same rules in single precision: bounds 1e16f and 1e-4f, digits that read back as the
// same float (0.1f gives 0.1).
void append_f32(std::string& out, float v);

void append_bool(std::string& out, bool v);       // "true" / "false"
void append_int(std::string& out, std::int64_t v);   // decimal, minus sign when negative
void append_uint(std::string& out, std::uint64_t v); // decimal

}  // namespace tavrix::debug
