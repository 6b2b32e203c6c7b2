// Records declared once: a plain struct plus one table of its attributes, each with the
// wire field that fills it. Pure C++ (no Python.h): the record class machinery
// (py/record_object.h) makes the Python class from the table, the wire layer (wire/message.h)
// reads and writes the record as a message from the same table, and the debug texts walk it.
//
//   struct StockInfo {
//       std::string market;
//       std::string code;
//       std::string listed_date;
//
//       static constexpr const char* py_name = "PyStockInfo";
//       static constexpr auto fields() {
//           return std::tuple{field<1>("market", &StockInfo::market, market_text),
//                             field<2>("code", &StockInfo::code),
//                             field<8>("listed_date", &StockInfo::listed_date, date_text)};
//       }
//   };
//
// `field<N>(name, member)` is attribute `name` filled from wire field N by the common rule
// of the member's C++ type; a third argument names a kind where the value changes form on
// the way (records/kinds.h); `field(name, member)` is an attribute the wire does not carry.
// `field_run<N>(names, member)` is a run of same-kind attributes over one std::array
// member: element i is attribute names[i] and wire field N + i (wide statement records).
// Each entry is the wire's own (wire::Field, the entry of every message's table) with the
// attribute's name added.
// The table's order is the order of the attributes, the `to_dict` keys and the `__str__`
// pieces, by construction; the wire order is the field numbers'.
//
// Optional parts:
//   static constexpr RecordOptions options{...};   switches off parts of the class;
//   static constexpr auto wire_only();              what the wire carries and no attribute
//                                                   shows: `wire::field<N>(member)` and
//                                                   `skip<N, T>` (read, checked, dropped);
//   static void wire_settle(R&, wire::Reader&);     builds an attribute from wire-only
//                                                   members once the record is read.
#pragma once

#include "util/debug_form.h"
#include "wire/message.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrix::records {

// The wire's own kinds and the skipped wire field (wire/message.h); records/kinds.h adds
// the kinds whose value changes form between the wire and the attribute.
using wire::always;
using wire::clamped;
using wire::CommonKind;
using wire::merged;
using wire::optional_clamped;
using wire::optional_enum;
using wire::skip;

// Attribute `name`, filled from wire field Number (0: not on the wire).
template <std::uint32_t Number = 0, class Kind = CommonKind, class R, class M>
constexpr auto field(const char* name, M R::*member, Kind kind = {}) {
    auto entry = wire::field<Number>(member, kind);
    entry.name = name;
    return entry;
}

// One entry for a run of attributes of one kind held in one std::array member: element i
// is the attribute `names[i]` and wire field First + i. The run is walked by loops, never
// unrolled per element, so a class of 150 items costs one entry's templates, not 150.
template <class R, class E, std::size_t N, std::uint32_t First, class Slot>
struct FieldRun {
    static_assert(N > 0 && First > 0, "a run covers at least one wire field");
    using record_type = R;
    using value_type = std::array<E, N>;
    using element_type = E;
    using slot = Slot;
    static constexpr std::uint32_t number = First;
    static constexpr std::size_t count = N;
    static constexpr bool has_member = true;
    const char* const* names;  // N names, in element order; static storage
    std::array<E, N> R::*member;
};

template <class Entry>
concept RunEntry = requires { Entry::count; typename Entry::element_type; };

// The names are the run's attribute names in order, one per element (checked by the type).
template <std::uint32_t First, class R, class E, std::size_t N>
constexpr auto field_run(const std::array<const char*, N>& names, std::array<E, N> R::*member) {
    return FieldRun<R, E, N, First, wire::run_slot<First, E, N>>{names.data(), member};
}

// What a class offers beyond its fields. Every record class has all of it except the two
// classes the module initialiser adds itself.
struct RecordOptions {
    bool constructor = true;      // the no-argument __new__; off: "cannot create ... instances"
    bool to_dict_and_str = true;  // the `to_dict` method and the `__str__` slot
    bool signature_doc = true;    // doc "Name()\n--\n\n"; off: the empty doc text
};

template <class T>
concept Record = std::is_class_v<T> && requires {
    { T::py_name } -> std::convertible_to<const char*>;
    T::fields();
};

template <Record T>
constexpr RecordOptions record_options() {
    if constexpr (requires { T::options; }) {
        return T::options;
    } else {
        return RecordOptions{};
    }
}

namespace detail {
template <class Entry>
constexpr std::size_t attributes_of_entry() {
    if constexpr (RunEntry<Entry>) {
        return Entry::count;
    } else {
        return 1;
    }
}
template <class Table>
struct TableAttributes;
template <class... Entry>
struct TableAttributes<std::tuple<Entry...>> {
    static constexpr std::size_t count = (std::size_t{0} + ... + attributes_of_entry<Entry>());
};
}  // namespace detail

// The number of attributes of T: one per entry, a run counting its elements.
template <Record T>
inline constexpr std::size_t field_count = detail::TableAttributes<decltype(T::fields())>::count;

// Calls f(entry) for each entry of T's table, in declaration order (a run is one entry).
template <Record T, class F>
constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... entry) { (f(entry), ...); }, T::fields());
}

// Calls f(name, value) for each attribute of `record`, in declaration order, a run's
// elements one by one.
template <Record T, class Rec, class F>
void for_each_attribute(Rec& record, F&& f) {
    for_each_field<T>([&](const auto& entry) {
        if constexpr (RunEntry<std::remove_cvref_t<decltype(entry)>>) {
            auto& run = record.*entry.member;
            for (std::size_t i = 0; i < run.size(); ++i) f(entry.names[i], run[i]);
        } else {
            f(entry.name, record.*entry.member);
        }
    });
}

// The attribute names of T in declaration order.
template <Record T>
constexpr std::array<const char*, field_count<T>> attribute_names() {
    std::array<const char*, field_count<T>> names{};
    std::size_t k = 0;
    for_each_field<T>([&](const auto& entry) {
        if constexpr (RunEntry<std::remove_cvref_t<decltype(entry)>>) {
            for (std::size_t i = 0; i < entry.count; ++i) names[k++] = entry.names[i];
        } else {
            names[k++] = entry.name;
        }
    });
    return names;
}

// The `to_dict` key of a field: the attribute name, except "r#type" for `type`.
constexpr const char* dict_key(const char* name) {
    return std::string_view(name) == "type" ? "r#type" : name;
}

// Debug forms of field values, appended to `out`. Texts are quoted and escaped, optional
// texts read None / Some("..."), lists "[a, b]", records "Class { field: value, ... }".
inline void append_debug(std::string& out, const std::string& v) { debug::append_text(out, v); }
inline void append_debug(std::string& out, const std::optional<std::string>& v) {
    debug::append_optional_text(out, v);
}
inline void append_debug(std::string& out, double v) { debug::append_f64(out, v); }
inline void append_debug(std::string& out, float v) { debug::append_f32(out, v); }
inline void append_debug(std::string& out, bool v) { debug::append_bool(out, v); }
inline void append_debug(std::string& out, int32_t v) { debug::append_int(out, v); }
inline void append_debug(std::string& out, int64_t v) { debug::append_int(out, v); }
inline void append_debug(std::string& out, uint32_t v) { debug::append_uint(out, v); }

template <Record T>
void append_debug(std::string& out, const T& record);

template <class E>
void append_debug(std::string& out, const std::vector<E>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out += ", ";
        append_debug(out, values[i]);
    }
    out += ']';
}

// The nested form, used wherever a record stands inside another one.
template <Record T>
void append_debug(std::string& out, const T& record) {
    out += T::py_name;
    bool first = true;
    for_each_attribute<T>(record, [&](const char* name, const auto& value) {
        out += first ? " { " : ", ";
        first = false;
        out += name;
        out += ": ";
        append_debug(out, value);
    });
    if (!first) out += " }";
}

// The `__str__` text: "name =value" pieces joined by ", ".
template <Record T>
std::string record_str(const T& record) {
    std::string out;
    bool first = true;
    for_each_attribute<T>(record, [&](const char* name, const auto& value) {
        if (!first) out += ", ";
        first = false;
        out += name;
        out += " =";
        append_debug(out, value);
    });
    return out;
}

}  // namespace tavrix::records
