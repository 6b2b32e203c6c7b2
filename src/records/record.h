// Records declared once: a plain struct plus one table of its attributes, each with the
// wire field that fills it. Pure C++ (no Python.h): the record class machinery
// (py/record.h) makes the Python class from the table, the wire layer (wire/message.h)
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
// The table's order is the order of the attributes, the `to_dict` keys and the `__str__`
// pieces, by construction; the wire order is the field numbers'.
//
// Optional parts:
//   static constexpr RecordOptions options{...};   switches off parts of the class;
//   static constexpr auto wire_only();              what the wire carries and no attribute
//                                                   shows: `wire_member<N>(member)` and
//                                                   `skip<N, T>` (read, checked, dropped);
//   static void wire_settle(R&, wire::Reader&);     builds an attribute from wire-only
//                                                   members once the record is read.
#pragma once

#include "util/debug_form.h"
#include "wire/message.h"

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

// A kind: how a member's value meets the wire. The common kind follows the member's type.
struct CommonKind {
    template <std::uint32_t Number, class T>
    using slot = wire::common_slot<Number, T>;
};
inline constexpr CommonKind common{};

// A nested record whose later occurrences merge into the one held.
struct MergedKind {
    template <std::uint32_t Number, class T>
    using slot = wire::merged_slot<Number, T>;
};
inline constexpr MergedKind merged{};

// One entry of a record's table: the attribute name (nullptr for a wire-only member), the
// member it reads and writes, its wire field number (0: not on the wire) and the slot with
// the wire rules of its kind.
template <class R, class M, std::uint32_t Number, class Slot>
struct Field {
    static_assert(Number == 0 || std::is_same_v<typename Slot::value_type, M>, "a kind serves its member's type");
    using record_type = R;
    using value_type = M;
    using slot = Slot;
    static constexpr std::uint32_t number = Number;
    static constexpr bool has_member = true;
    const char* name;
    M R::*member;
};

template <std::uint32_t Number = 0, class Kind = CommonKind, class R, class M>
constexpr auto field(const char* name, M R::*member, Kind = {}) {
    return Field<R, M, Number, typename Kind::template slot<Number, M>>{name, member};
}

// A member the wire fills and no attribute shows.
template <std::uint32_t Number, class Kind = CommonKind, class R, class M>
constexpr auto wire_member(M R::*member, Kind = {}) {
    return Field<R, M, Number, typename Kind::template slot<Number, M>>{nullptr, member};
}

// A wire field read and checked like any other of its type, then dropped.
template <std::uint32_t Number, class T, class Kind = CommonKind>
struct Skip {
    using slot = typename Kind::template slot<Number, T>;
    static constexpr std::uint32_t number = Number;
    static constexpr bool has_member = false;
};
template <std::uint32_t Number, class T, class Kind = CommonKind>
inline constexpr Skip<Number, T, Kind> skip{};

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

template <Record T>
inline constexpr std::size_t field_count = std::tuple_size_v<decltype(T::fields())>;

// Calls f(field) for each entry of T's table, in declaration order.
template <Record T, class F>
constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... entry) { (f(entry), ...); }, T::fields());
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
    for_each_field<T>([&](const auto& f) {
        out += first ? " { " : ", ";
        first = false;
        out += f.name;
        out += ": ";
        append_debug(out, record.*f.member);
    });
    if (!first) out += " }";
}

// The `__str__` text: "name =value" pieces joined by ", ".
template <Record T>
std::string record_str(const T& record) {
    std::string out;
    bool first = true;
    for_each_field<T>([&](const auto& f) {
        if (!first) out += ", ";
        first = false;
        out += f.name;
        out += " =";
        append_debug(out, record.*f.member);
    });
    return out;
}

}  // namespace tavrix::records
