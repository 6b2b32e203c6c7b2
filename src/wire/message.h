// Messages declared once, as their fields; size, write and merge come from here.
//
// A message is a plain struct with a `fields` type listing its fields in ascending number:
//
//     struct MarketCodeMessage {
//         std::uint8_t market = 0;
//         std::string code;
//         using fields = wire::Fields<
//             wire::optional_enum<1, &MarketCodeMessage::market, 12>,
//             wire::field<2, &MarketCodeMessage::code>>;
//     };
//
// The wire rules every message follows live here once:
// - scalars are written only when not default (integers not 0, bool true, double not
//   0.0, so NaN is written and -0.0 is not, texts not empty); `always` writes regardless;
// - an enum is one byte; an optional enum stores its value count as "unset" and is
//   written whenever it is not unset, 0 included; a value read out of range (compared
//   unsigned, so negatives too) reads as unset, or as 0 for an enum that is not optional;
// - int32 values go out sign-extended (ten bytes when negative) and come back checked
//   against the signed 32-bit range;
// - std::optional scalars and texts are written whenever present;
// - repeated scalars are written unpacked, every element; they are read in both the
//   unpacked and the packed form (a packed run appends its elements);
// - a nested message held directly is always written (tag, size, fields); one held in
//   std::optional is written when present; on reading, a later occurrence replaces the
//   earlier value, unless the field is declared `merged`;
// - the last occurrence of a singular field wins, repeated fields append;
// - unknown fields are skipped; wire types 6 and 7 fail as malformed.
//
// Sizes are computed in 64 bits; nested sizes are recomputed where the write needs them,
// which costs little at the nesting depths of these messages.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "wire/codec.h"

namespace tavrix::wire {

template <class... F>
struct Fields {};

template <class M>
concept Message = requires { typename M::fields; };

namespace detail {

template <class T>
struct MemberTraits;
template <class M, class T>
struct MemberTraits<T M::*> {
    using message = M;
    using type = T;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// How one value (without its tag) is sized, written and read.
template <class T>
struct Value;

template <>
struct Value<std::int32_t> {
    static constexpr WireType wire = WireType::Varint;
    static bool is_default(std::int32_t v) { return v == 0; }
    static std::uint64_t size(std::int32_t v) { return int32_varint_size(v); }
    static void write(Writer& w, std::int32_t v) { w.write_int32(v); }
    static void read(Reader& r, std::int32_t& v) { v = r.read_int32(); }
};
template <>
struct Value<std::uint32_t> {
    static constexpr WireType wire = WireType::Varint;
    static bool is_default(std::uint32_t v) { return v == 0; }
    static std::uint64_t size(std::uint32_t v) { return varint_size(v); }
    static void write(Writer& w, std::uint32_t v) { w.write_varint(v); }
    static void read(Reader& r, std::uint32_t& v) { v = r.read_uint32(); }
};
template <>
struct Value<std::int64_t> {
    static constexpr WireType wire = WireType::Varint;
    static bool is_default(std::int64_t v) { return v == 0; }
    static std::uint64_t size(std::int64_t v) { return varint_size(static_cast<std::uint64_t>(v)); }
    static void write(Writer& w, std::int64_t v) { w.write_varint(static_cast<std::uint64_t>(v)); }
    static void read(Reader& r, std::int64_t& v) { v = r.read_int64(); }
};
template <>
struct Value<std::uint64_t> {
    static constexpr WireType wire = WireType::Varint;
    static bool is_default(std::uint64_t v) { return v == 0; }
    static std::uint64_t size(std::uint64_t v) { return varint_size(v); }
    static void write(Writer& w, std::uint64_t v) { w.write_varint(v); }
    static void read(Reader& r, std::uint64_t& v) { v = r.read_uint64(); }
};
template <>
struct Value<bool> {
    static constexpr WireType wire = WireType::Varint;
    static bool is_default(bool v) { return !v; }
    static std::uint64_t size(bool) { return 1; }
    static void write(Writer& w, bool v) { w.write_varint(v ? 1 : 0); }
    static void read(Reader& r, bool& v) { v = r.read_bool(); }
};
template <>
struct Value<double> {
    static constexpr WireType wire = WireType::Fixed64;
    static bool is_default(double v) { return v == 0.0; }  // NaN is not default; -0.0 is
    static std::uint64_t size(double) { return 8; }
    static void write(Writer& w, double v) { w.write_double(v); }
    static void read(Reader& r, double& v) { v = r.read_double(); }
};
template <>
struct Value<float> {
    static constexpr WireType wire = WireType::Fixed32;
    static bool is_default(float v) { return v == 0.0f; }
    static std::uint64_t size(float) { return 4; }
    static void write(Writer& w, float v) { w.write_float(v); }
    static void read(Reader& r, float& v) { v = r.read_float(); }
};
template <>
struct Value<std::string> {
    static constexpr WireType wire = WireType::LengthDelimited;
    static bool is_default(const std::string& v) { return v.empty(); }
    static std::uint64_t size(const std::string& v) { return varint_size(v.size()) + v.size(); }
    static void write(Writer& w, const std::string& v) {
        w.write_varint(v.size());
        w.write_bytes(v);
    }
    static void read(Reader& r, std::string& v) { r.read_string(v); }
};

}  // namespace detail

template <Message M>
std::uint64_t message_size(const M& m);
template <Message M>
void write_message(Writer& w, const M& m);
template <Message M>
void merge_message(Reader& r, M& m);

namespace detail {

template <Message M>
struct Value<M> {
    static constexpr WireType wire = WireType::LengthDelimited;
    static std::uint64_t size(const M& m) {
        const std::uint64_t n = message_size(m);
        return varint_size(n) + n;
    }
    static void write(Writer& w, const M& m) {
        w.write_varint(message_size(m));
        write_message(w, m);
    }
    // Merges into `m`; whether `m` was reset first is the field's rule.
    static void read(Reader& r, M& m) {
        const std::uint32_t length = r.read_length();
        r.enter_nested();
        const auto limit = r.push_limit(length);
        merge_message(r, m);
        r.pop_limit(limit);
        r.leave_nested();
    }
};

template <class T>
concept PackableScalar = std::is_arithmetic_v<T>;

constexpr std::uint64_t tag_size(std::uint32_t number) { return varint_size(make_tag(number, WireType::Varint)); }

enum class Rule { Common, Always, Merged };

// A field whose behaviour follows from the member's C++ type.
template <std::uint32_t Number, auto Member, Rule R>
struct TypedField {
    using Traits = MemberTraits<decltype(Member)>;
    using M = typename Traits::message;
    using T = typename Traits::type;
    static constexpr std::uint32_t number = Number;

    static std::uint64_t size(const M& m) {
        const T& v = m.*Member;
        if constexpr (IsVector<T>::value) {
            using E = typename T::value_type;
            std::uint64_t n = 0;
            for (const E& e : v) n += tag_size(Number) + Value<E>::size(e);
            return n;
        } else if constexpr (IsOptional<T>::value) {
            return v ? tag_size(Number) + Value<typename T::value_type>::size(*v) : 0;
        } else if constexpr (Message<T>) {
            return tag_size(Number) + Value<T>::size(v);
        } else {
            if (R != Rule::Always && Value<T>::is_default(v)) return 0;
            return tag_size(Number) + Value<T>::size(v);
        }
    }

    static void write(Writer& w, const M& m) {
        const T& v = m.*Member;
        if constexpr (IsVector<T>::value) {
            using E = typename T::value_type;
            for (const E& e : v) {
                w.write_tag(Number, Value<E>::wire);
                Value<E>::write(w, e);
            }
        } else if constexpr (IsOptional<T>::value) {
            if (v) {
                w.write_tag(Number, Value<typename T::value_type>::wire);
                Value<typename T::value_type>::write(w, *v);
            }
        } else if constexpr (Message<T>) {
            w.write_tag(Number, WireType::LengthDelimited);
            Value<T>::write(w, v);
        } else {
            if (R != Rule::Always && Value<T>::is_default(v)) return;
            w.write_tag(Number, Value<T>::wire);
            Value<T>::write(w, v);
        }
    }

    // Reads the field if the tag is this field's; false leaves the tag to the caller.
    static bool read(Reader& r, M& m, std::uint32_t tag) {
        if (tag_number(tag) != Number) return false;
        const WireType type = tag_wire_type(tag);
        T& v = m.*Member;
        if constexpr (IsVector<T>::value) {
            using E = typename T::value_type;
            if (type == Value<E>::wire) {
                E e{};
                Value<E>::read(r, e);
                v.push_back(std::move(e));
                return true;
            }
            if constexpr (PackableScalar<E>) {
                if (type == WireType::LengthDelimited) {
                    const auto limit = r.push_limit(r.read_length());
                    while (!r.at_limit()) {
                        E e{};
                        Value<E>::read(r, e);
                        v.push_back(e);
                    }
                    r.pop_limit(limit);
                    return true;
                }
            }
            return false;
        } else if constexpr (IsOptional<T>::value) {
            using E = typename T::value_type;
            if (type != Value<E>::wire) return false;
            if (R == Rule::Merged && v) {
                Value<E>::read(r, *v);
            } else {
                E e{};
                Value<E>::read(r, e);
                v = std::move(e);
            }
            return true;
        } else {
            if (type != Value<T>::wire) return false;
            if constexpr (Message<T>) {
                if (R == Rule::Merged) {
                    Value<T>::read(r, v);
                } else {
                    T fresh{};
                    Value<T>::read(r, fresh);
                    v = std::move(fresh);
                }
            } else {
                Value<T>::read(r, v);
            }
            return true;
        }
    }
};

// An enum held in one byte with `Count` values; `Optional` ones store Count for unset.
template <std::uint32_t Number, auto Member, std::uint8_t Count, bool Optional>
struct EnumField {
    using M = typename MemberTraits<decltype(Member)>::message;
    static_assert(std::is_same_v<typename MemberTraits<decltype(Member)>::type, std::uint8_t>);
    static constexpr std::uint32_t number = Number;
    static constexpr std::uint8_t kUnset = Count;

    static bool written(std::uint8_t v) { return Optional ? v != kUnset : v != 0; }
    static std::uint64_t size(const M& m) {
        const std::uint8_t v = m.*Member;
        return written(v) ? tag_size(Number) + varint_size(v) : 0;
    }
    static void write(Writer& w, const M& m) {
        const std::uint8_t v = m.*Member;
        if (!written(v)) return;
        w.write_tag(Number, WireType::Varint);
        w.write_varint(v);
    }
    static bool read(Reader& r, M& m, std::uint32_t tag) {
        if (tag != make_tag(Number, WireType::Varint)) return false;
        const std::int32_t v = r.read_int32();
        const bool in_range = static_cast<std::uint32_t>(v) < Count;
        m.*Member = in_range ? static_cast<std::uint8_t>(v) : (Optional ? kUnset : 0);
        return true;
    }
};

// A run of consecutive float fields stored as one array: field First + i is element i.
template <std::uint32_t First, auto Member>
struct FloatRunField {
    using M = typename MemberTraits<decltype(Member)>::message;
    using T = typename MemberTraits<decltype(Member)>::type;
    static constexpr std::size_t kCount = std::tuple_size_v<T>;

    static std::uint64_t size(const M& m) {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < kCount; ++i) {
            if ((m.*Member)[i] != 0.0f) n += tag_size(First + i) + 4;
        }
        return n;
    }
    static void write(Writer& w, const M& m) {
        for (std::size_t i = 0; i < kCount; ++i) {
            const float v = (m.*Member)[i];
            if (v == 0.0f) continue;
            w.write_tag(static_cast<std::uint32_t>(First + i), WireType::Fixed32);
            w.write_float(v);
        }
    }
    static bool read(Reader& r, M& m, std::uint32_t tag) {
        const std::uint32_t n = tag_number(tag);
        if (n < First || n - First >= kCount || tag_wire_type(tag) != WireType::Fixed32) return false;
        (m.*Member)[n - First] = r.read_float();
        return true;
    }
};

template <class... F>
struct FieldOps;
template <class... F>
struct FieldOps<Fields<F...>> {
    template <class M>
    static std::uint64_t size(const M& m) {
        return (std::uint64_t{0} + ... + F::size(m));
    }
    template <class M>
    static void write(Writer& w, const M& m) {
        (F::write(w, m), ...);
    }
    template <class M>
    static bool read(Reader& r, M& m, std::uint32_t tag) {
        return (F::read(r, m, tag) || ...);
    }
};

}  // namespace detail

// A field following the common rule for its member's type.
template <std::uint32_t Number, auto Member>
using field = detail::TypedField<Number, Member, detail::Rule::Common>;
// A scalar or text written even when it holds its default.
template <std::uint32_t Number, auto Member>
using always = detail::TypedField<Number, Member, detail::Rule::Always>;
// A nested message whose later occurrences merge into the value held.
template <std::uint32_t Number, auto Member>
using merged = detail::TypedField<Number, Member, detail::Rule::Merged>;
template <std::uint32_t Number, auto Member, std::uint8_t Count>
using enum_field = detail::EnumField<Number, Member, Count, false>;
template <std::uint32_t Number, auto Member, std::uint8_t Count>
using optional_enum = detail::EnumField<Number, Member, Count, true>;
template <std::uint32_t First, auto Member>
using float_run = detail::FloatRunField<First, Member>;

template <Message M>
std::uint64_t message_size(const M& m) {
    return detail::FieldOps<typename M::fields>::size(m);
}

template <Message M>
void write_message(Writer& w, const M& m) {
    detail::FieldOps<typename M::fields>::write(w, m);
}

// Reads fields until the end of the input or of the current limit. Throws DecodeFailure;
// what was read before a failure stays in `m`.
template <Message M>
void merge_message(Reader& r, M& m) {
    while (const std::uint32_t tag = r.read_tag()) {
        if (!detail::FieldOps<typename M::fields>::read(r, m, tag)) r.skip_field(tag);
    }
}

}  // namespace tavrix::wire
