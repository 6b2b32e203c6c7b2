// Field tables of records and the text forms that walk them. Pure C++ (no Python.h), so
// record structs and their debug texts can be used and tested without an interpreter.
//
// A record is a plain struct plus one field table, in declaration order:
//
//   struct MarketCode {
//       std::string market;
//       std::string code;
//
//       static constexpr const char* py_name = "PyMarketCode";
//       static constexpr auto fields() {
//           return std::tuple{field("market", &MarketCode::market),
//                             field("code", &MarketCode::code)};
//       }
//   };
//
// Optional: `static constexpr RecordOptions options{...};` switches off parts of the class.
// The order of the table is the order of the attributes, the `to_dict` keys and the
// `__str__` pieces, by construction.
#pragma once

#include "util/debug_form.h"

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

namespace tavrix::py {

// One entry of a field table: the attribute name and the member it reads and writes.
template <class R, class M>
struct Field {
    using record_type = R;
    using value_type = M;
    const char* name;
    M R::*member;
};

template <class R, class M>
constexpr Field<R, M> field(const char* name, M R::*member) {
    return Field<R, M>{name, member};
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

}  // namespace tavrix::py
