// The kinds of record fields whose value changes form between the wire and the attribute.
// Each gives the wire rules of one field number over the member's C++ value; the record
// tables name them as the third argument of `field<N>(...)`, beside the wire's own kinds
// (wire/message.h: always, merged, optional_enum<N>, clamped<N>, optional_clamped<N>).
//
//   market_text          the 12-valued exchange enum as its lower-case text ("" for 0);
//                        an unset or unknown number decodes, then fails the conversion
//   date_text            a yyyymmdd int32 as "YYYY-MM-DD"; an absent field reads as the
//                        text of 0
//   optional_date_text   the same, present as soon as it occurs; absent reads as ""
//   double_rows          repeated messages of one repeated double (field 1), as the list
//                        of their value lists
//   narrow_market_text<Count, Where>
//                        an exchange enum of the first `Count` market values (the 9-value
//                        enum of the account messages) as its lower-case text; its own
//                        unset value, and every number above, fails the conversion
//   enum_code<Count, Where>
//                        an enum of `Count` values as its number (an int32 attribute); an
//                        unset or unknown number fails the conversion
//   u64_id               a uint64 identifier as the int64 of the same bits
//   millis_text          a uint64 of Unix milliseconds as "yyyy-MM-dd hh:mm:ss" at the host
//                        offset ("--" beyond the calendar); absent reads as the text of 0
//   saturating_volume    a double as an int64, cut toward zero (NaN 0, beyond the range the
//                        nearest limit)
//
// `Where` names the message and field ("PositionMessage.market") in the conversion
// failure, so a refused reply says which value the module did not know.
//
// Records are written only by the test tools and fuzz targets (to check what was read);
// each kind writes back exactly what it read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "util/dates.h"
#include "util/saturate.h"
#include "util/market.h"
#include "wire/market_messages.h"
#include "wire/message.h"

namespace tavrix::records {

using wire::kMarketCount;

namespace kinds {

// The market number of a text as `market_to_text` gives it; the unset value for any other.
std::uint8_t market_number_of_text(std::string_view text) noexcept;
// The conversion failure of an unset market in a reply entry.
std::string unset_market_text();
// The yyyymmdd value that `util::yyyymmdd_to_date_text` turned into `text`; 0 for a text
// it cannot have made.
std::int32_t date_value_of_text(std::string_view text) noexcept;
// The conversion failure of an enum in a reply entry that holds no value the module
// knows: "<Where> holds an unknown value (known: 0 to <Count - 1>)".
std::string unknown_enum_text(std::string_view where, unsigned count);
// The Unix milliseconds that `util::format_millis_seconds` turned into `text` at the
// current host offset (whole seconds); for "--" or any text it cannot have made, an
// instant far beyond the calendar, which formats as "--" again.
std::int64_t millis_of_text(std::string_view text) noexcept;

// A message-and-field name, as a template argument of the kinds that fail a conversion.
template <std::size_t N>
struct FieldName {
    char text[N]{};
    constexpr FieldName(const char (&name)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// The exchange enum of the first `Count` market values as its lower-case text ("" for
// 0). While a decode runs an unset or unknown number is held as a mark (a lone 0xFF byte,
// which no text of the wire can be, since texts are valid UTF-8), so that a later
// occurrence of the field can still replace it; what becomes of a mark left at the end is
// the `Unset` policy's `settle(text, reader)`. A text outside the first `Count` markets
// ("nasdaq" in a 9-value field, say) is written as unset: not at all.
template <std::uint32_t Number, std::uint8_t Count, class Unset>
struct MarkedMarketTextSlot {
    static_assert(Count <= kMarketCount);
    using value_type = std::string;
    using Enum = wire::enum_slot<Number, Count, true>;

    static bool is_mark(const std::string& v) { return v.size() == 1 && v[0] == '\xff'; }

    static std::uint8_t stored(const std::string& v) {
        const std::uint8_t market = market_number_of_text(v);
        return market < Count ? market : Count;
    }
    static std::uint64_t size(const std::string& v) { return Enum::size(stored(v)); }
    static void write(wire::Writer& w, const std::string& v) { Enum::write(w, stored(v)); }
    static bool read(wire::Reader& r, std::string& v, std::uint32_t tag) {
        if (wire::tag_wire_type(tag) != wire::WireType::Varint) return false;
        const std::uint8_t market = Enum::read_enum(r);
        if (market == Count) {
            v.assign(1, '\xff');
        } else {
            v = market_to_text(static_cast<Market>(market));
        }
        return true;
    }
    static void settle(std::string& v, wire::Reader& r) {
        if (is_mark(v)) Unset::settle(v, r);
    }
};

// An unset market fails the conversion with the text `Text()` gives.
template <std::string (*Text)()>
struct FailUnsetMarket {
    static void settle(std::string& v, wire::Reader& r) {
        v.clear();
        r.note_unconvertible(Text());
    }
};

// The 12-value market of the market data.
template <std::uint32_t Number>
using MarketTextSlot = MarkedMarketTextSlot<Number, kMarketCount, FailUnsetMarket<unset_market_text>>;

template <std::uint32_t Number>
struct DateTextSlot {
    using value_type = std::string;
    using Int = wire::common_slot<Number, std::int32_t>;

    static std::string initial() { return util::yyyymmdd_to_date_text(0); }
    static std::uint64_t size(const std::string& v) { return Int::size(date_value_of_text(v)); }
    static void write(wire::Writer& w, const std::string& v) { Int::write(w, date_value_of_text(v)); }
    static bool read(wire::Reader& r, std::string& v, std::uint32_t tag) {
        std::int32_t date = 0;
        if (!Int::read(r, date, tag)) return false;
        v = util::yyyymmdd_to_date_text(date);
        return true;
    }
};

template <std::uint32_t Number>
struct OptionalDateTextSlot {
    using value_type = std::string;
    using Int = wire::always_slot<Number, std::int32_t>;

    static std::uint64_t size(const std::string& v) { return v.empty() ? 0 : Int::size(date_value_of_text(v)); }
    static void write(wire::Writer& w, const std::string& v) {
        if (!v.empty()) Int::write(w, date_value_of_text(v));
    }
    static bool read(wire::Reader& r, std::string& v, std::uint32_t tag) { return DateTextSlot<Number>::read(r, v, tag); }
};

// One element of a list of value lists on the wire.
struct DoubleRowMessage {
    std::vector<double> values;

    static constexpr auto fields() { return std::tuple{wire::field<1>(&DoubleRowMessage::values)}; }
};

template <std::uint32_t Number>
struct DoubleRowsSlot {
    using value_type = std::vector<std::vector<double>>;
    using Values = wire::common_slot<1, std::vector<double>>;

    static std::uint64_t row_size(const std::vector<double>& row) { return Values::size(row); }
    static std::uint64_t size(const value_type& rows) {
        std::uint64_t n = 0;
        for (const auto& row : rows) {
            const std::uint64_t inner = row_size(row);
            n += wire::varint_size(wire::make_tag(Number, wire::WireType::LengthDelimited)) + wire::varint_size(inner) +
                 inner;
        }
        return n;
    }
    static void write(wire::Writer& w, const value_type& rows) {
        for (const auto& row : rows) {
            w.write_tag(Number, wire::WireType::LengthDelimited);
            w.write_varint(row_size(row));
            Values::write(w, row);
        }
    }
    static bool read(wire::Reader& r, value_type& rows, std::uint32_t tag) {
        if (wire::tag_wire_type(tag) != wire::WireType::LengthDelimited) return false;
        DoubleRowMessage row;
        wire::detail::Value<DoubleRowMessage>::read(r, row);
        rows.push_back(std::move(row.values));
        return true;
    }
};

// The enum's own unset value (Count) is held while a decode runs, so that a later
// occurrence can still replace it; no in-range code equals it. Settling turns it into 0
// and fails the conversion. A record whose value lies outside 0 to Count - 1 (set from
// Python) is written as unset, that is, not at all.
template <std::uint32_t Number, std::uint8_t Count, FieldName Where>
struct EnumCodeSlot {
    using value_type = std::int32_t;
    using Enum = wire::enum_slot<Number, Count, true>;

    static std::uint8_t stored(std::int32_t v) {
        return static_cast<std::uint32_t>(v) < Count ? static_cast<std::uint8_t>(v) : Count;
    }
    static std::uint64_t size(std::int32_t v) { return Enum::size(stored(v)); }
    static void write(wire::Writer& w, std::int32_t v) { Enum::write(w, stored(v)); }
    static bool read(wire::Reader& r, std::int32_t& v, std::uint32_t tag) {
        if (wire::tag_wire_type(tag) != wire::WireType::Varint) return false;
        v = Enum::read_enum(r);
        return true;
    }
    static void settle(std::int32_t& v, wire::Reader& r) {
        if (v != Count) return;
        v = 0;
        r.note_unconvertible(unknown_enum_text(Where.view(), Count));
    }
};

// A narrower market enum (the 9 values of the account messages): an unset or unknown
// number fails the conversion, naming the message and field.
template <std::uint8_t Count, FieldName Where>
struct FailUnknownMarket {
    static void settle(std::string& v, wire::Reader& r) {
        v.clear();
        r.note_unconvertible(unknown_enum_text(Where.view(), Count));
    }
};

template <std::uint32_t Number, std::uint8_t Count, FieldName Where>
using NarrowMarketTextSlot = MarkedMarketTextSlot<Number, Count, FailUnknownMarket<Count, Where>>;

// The uint64 wire value and the int64 attribute share their 64 bits, so the varint is the
// same both ways; the kind says which wire type the field has.
template <std::uint32_t Number>
using U64IdSlot = wire::common_slot<Number, std::int64_t>;

template <std::uint32_t Number>
struct MillisTextSlot {
    using value_type = std::string;
    using Int = wire::common_slot<Number, std::uint64_t>;

    static std::uint64_t wire_value(const std::string& v) { return static_cast<std::uint64_t>(millis_of_text(v)); }
    static std::string initial() { return util::format_millis_seconds(0); }
    static std::uint64_t size(const std::string& v) { return Int::size(wire_value(v)); }
    static void write(wire::Writer& w, const std::string& v) { Int::write(w, wire_value(v)); }
    static bool read(wire::Reader& r, std::string& v, std::uint32_t tag) {
        std::uint64_t millis = 0;
        if (!Int::read(r, millis, tag)) return false;
        v = util::format_millis_seconds(static_cast<std::int64_t>(millis));
        return true;
    }
};

// A volume read from a double; written back as the double of the integer, which reads
// back to the same integer (every integer a cut double gives is a double exactly).
template <std::uint32_t Number>
struct SaturatingVolumeSlot {
    using value_type = std::int64_t;
    using Double = wire::common_slot<Number, double>;

    static std::uint64_t size(std::int64_t v) { return Double::size(static_cast<double>(v)); }
    static void write(wire::Writer& w, std::int64_t v) { Double::write(w, static_cast<double>(v)); }
    static bool read(wire::Reader& r, std::int64_t& v, std::uint32_t tag) {
        double value = 0.0;
        if (!Double::read(r, value, tag)) return false;
        v = util::saturating_int64(value);
        return true;
    }
};

}  // namespace kinds

// A kind whose slot depends on the field number alone.
template <template <std::uint32_t> class Slot>
struct NumberedKind {
    template <std::uint32_t Number, class T>
    using slot = Slot<Number>;
};

inline constexpr NumberedKind<kinds::MarketTextSlot> market_text{};
inline constexpr NumberedKind<kinds::DateTextSlot> date_text{};
inline constexpr NumberedKind<kinds::OptionalDateTextSlot> optional_date_text{};
inline constexpr NumberedKind<kinds::DoubleRowsSlot> double_rows{};

template <std::uint8_t Count, kinds::FieldName Where>
struct NarrowMarketTextKind {
    template <std::uint32_t Number, class T>
    using slot = kinds::NarrowMarketTextSlot<Number, Count, Where>;
};
template <std::uint8_t Count, kinds::FieldName Where>
inline constexpr NarrowMarketTextKind<Count, Where> narrow_market_text{};

template <std::uint8_t Count, kinds::FieldName Where>
struct EnumCodeKind {
    template <std::uint32_t Number, class T>
    using slot = kinds::EnumCodeSlot<Number, Count, Where>;
};
template <std::uint8_t Count, kinds::FieldName Where>
inline constexpr EnumCodeKind<Count, Where> enum_code{};

struct U64IdKind {
    template <std::uint32_t Number, class T>
    using slot = kinds::U64IdSlot<Number>;
};
inline constexpr U64IdKind u64_id{};

struct MillisTextKind {
    template <std::uint32_t Number, class T>
    using slot = kinds::MillisTextSlot<Number>;
};
inline constexpr MillisTextKind millis_text{};

struct SaturatingVolumeKind {
    template <std::uint32_t Number, class T>
    using slot = kinds::SaturatingVolumeSlot<Number>;
};
inline constexpr SaturatingVolumeKind saturating_volume{};

}  // namespace tavrix::records
