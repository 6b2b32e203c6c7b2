/*
 * Turns a quarter text such as "2023q1" into the number year * 100 + quarter, here 202301. The
 * text is cut at its single q or Q, and each side goes through signed_int32, which accepts an
 * optional sign followed by digits within the 32-bit range. The empty text gives 0, and any other
 * text that does not parse throws value_error.
 */
#include "util/quarter.h"

#include <charconv>
#include <optional>
#include <string>

#include "util/errors.h"

namespace tavrix::util {

namespace {

// An optional "+" or "-", then one digit or more and nothing else, within 32 bits.
std::optional<std::int64_t> signed_int32(std::string_view part) {
    // The sign is removed by hand because from_chars on an unsigned type accepts neither "+" nor
    // "-".
    bool negative = false;
    if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
        negative = part.front() == '-';
        part.remove_prefix(1);
    }
    if (part.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), magnitude);
    if (error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    // Negative magnitudes may reach 2^31 and positive ones 2^31 - 1, so "-2147483648" passes and
    // "2147483648" fails.
    if (magnitude > (negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1)) return std::nullopt;
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

}  // namespace

std::int32_t parse_quarter(std::string_view text, std::string_view name) {
    if (text.empty()) return 0;
    const std::size_t q = text.find_first_of("qQ");
    // True only for exactly one q or Q; "2023q1q" and "2023" both give no year, and the throw
    // follows.
    const bool one_q = q != std::string_view::npos && text.find_first_of("qQ", q + 1) == std::string_view::npos;
    const std::optional<std::int64_t> year = one_q ? signed_int32(text.substr(0, q)) : std::nullopt;
    const std::optional<std::int64_t> quarter = one_q ? signed_int32(text.substr(q + 1)) : std::nullopt;
    if (!year || !quarter) throw value_error(std::string(name) + " 格式出错！");
    // |year * 100 + quarter| < 2^39: exact in 64 bits; the conversion wraps modulo 2^32.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*year * 100 + *quarter)));
}

}  // namespace tavrix::util
