// Messages declared once, as one table of their fields; size, write and merge come from here.
//
// A message is a plain struct whose `fields()` lists its fields, each a field number, the
// member it reads and writes, and the kind of its wire rules:
//
//     struct MarketCodeMessage {
//         std::uint8_t market = 0;
//         std::string code;
//         static constexpr auto fields() {
//             return std::tuple{wire::field<1>(&MarketCodeMessage::market, wire::optional_enum<12>),
//                               wire::field<2>(&MarketCodeMessage::code)};
//         }
//     };
//
// A record (records/record_table.h) is declared by the same kind of table, whose entries
// also name the attributes it shows in Python; one mechanism reads and writes both.
//
// The wire rules every message follows live here once:
// - scalars are written only when not default (integers not 0, bool true, double not
//   0.0, so NaN is written and -0.0 is not, texts not empty); the `always` kind writes
//   regardless;
// - an enum is one byte; an optional enum stores its value count as "unset" and is
//   written whenever it is not unset, 0 included; a value read out of range (compared
//   unsigned, so negatives too) reads as unset, or as 0 for an enum that is not optional;
// - int32 values go out sign-extended (ten bytes when negative) and come back checked
//   against the signed 32-bit range;
// - std::optional scalars and texts are written whenever present;
// - a clamped enum holds a 32-bit integer and sends it bounded to its value count;
// - repeated scalars are written unpacked, every element; they are read in both the
//   unpacked and the packed form (a packed run appends its elements);
// - a nested message held directly is always written (tag, size, fields); one held in
//   std::optional is written when present; on reading, a later occurrence replaces the
//   earlier value, unless the field's kind is `merged`;
// - the last occurrence of a singular field wins, repeated fields append;
// - fields are written in ascending number, whatever the order of the table;
// - unknown fields are skipped; wire types 6 and 7 fail as malformed.
//
// Sizes are computed in 64 bits; nested sizes are recomputed where the write needs them,
// which costs little at the nesting depths of these messages.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "wire/codec.h"

namespace tavrix::wire {

// A message: a class declared by one table of its fields (`fields()`, a std::tuple).
template <class M>
concept Message = std::is_class_v<M> && requires { typename std::tuple_size<decltype(M::fields())>::type; };

namespace detail {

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
    TAVRIX_WIRE_INLINE static void read(Reader& r, std::int32_t& v) { v = r.read_int32(); }
};
template <>
struct Value<std::uint32_t> {
    static constexpr WireType wire = WireType::Varint;
    static bool is_default(std::uint32_t v) { return v == 0; }
    static std::uint64_t size(std::uint32_t v) { return varint_size(v); }
    static void write(Writer& w, std::uint32_t v) { w.write_varint(v); }
    TAVRIX_WIRE_INLINE static void read(Reader& r, std::uint32_t& v) { v = r.read_uint32(); }
};
template <>
struct Value<std::int64_t> {
    static constexpr WireType wire = WireType::Varint;
    static bool is_default(std::int64_t v) { return v == 0; }
    static std::uint64_t size(std::int64_t v) { return varint_size(static_cast<std::uint64_t>(v)); }
    static void write(Writer& w, std::int64_t v) { w.write_varint(static_cast<std::uint64_t>(v)); }
    TAVRIX_WIRE_INLINE static void read(Reader& r, std::int64_t& v) { v = r.read_int64(); }
};
template <>
struct Value<std::uint64_t> {
    static constexpr WireType wire = WireType::Varint;
    static bool is_default(std::uint64_t v) { return v == 0; }
    static std::uint64_t size(std::uint64_t v) { return varint_size(v); }
    static void write(Writer& w, std::uint64_t v) { w.write_varint(v); }
    TAVRIX_WIRE_INLINE static void read(Reader& r, std::uint64_t& v) { v = r.read_uint64(); }
};
template <>
struct Value<bool> {
    static constexpr WireType wire = WireType::Varint;
    static bool is_default(bool v) { return !v; }
    static std::uint64_t size(bool) { return 1; }
    static void write(Writer& w, bool v) { w.write_varint(v ? 1 : 0); }
    TAVRIX_WIRE_INLINE static void read(Reader& r, bool& v) { v = r.read_bool(); }
};
template <>
struct Value<double> {
    static constexpr WireType wire = WireType::Fixed64;
    static bool is_default(double v) { return v == 0.0; }  // NaN is not default; -0.0 is
    static std::uint64_t size(double) { return 8; }
    static void write(Writer& w, double v) { w.write_double(v); }
    TAVRIX_WIRE_INLINE static void read(Reader& r, double& v) { v = r.read_double(); }
};
template <>
struct Value<float> {
    static constexpr WireType wire = WireType::Fixed32;
    static bool is_default(float v) { return v == 0.0f; }
    static std::uint64_t size(float) { return 4; }
    static void write(Writer& w, float v) { w.write_float(v); }
    TAVRIX_WIRE_INLINE static void read(Reader& r, float& v) { v = r.read_float(); }
};
// A text held as a view into the bytes it was read from: reading it copies and allocates
// nothing, and a message holding one is valid only as long as those bytes are.
template <>
struct Value<std::string_view> {
    static constexpr WireType wire = WireType::LengthDelimited;
    static bool is_default(std::string_view v) { return v.empty(); }
    static std::uint64_t size(std::string_view v) { return varint_size(v.size()) + v.size(); }
    static void write(Writer& w, std::string_view v) {
        w.write_varint(v.size());
        w.write_bytes(v);
    }
    static void read(Reader& r, std::string_view& v) { v = r.read_text_view(); }
};
// A text of its own: written as a view is, read into its own memory.
template <>
struct Value<std::string> : Value<std::string_view> {
    static void read(Reader& r, std::string& v) { r.read_string(v); }
};

}  // namespace detail

template <Message M>
std::uint64_t message_size(const M& m);
template <Message M>
void write_message(Writer& w, const M& m);
template <Message M>
void merge_message(Reader& r, M& m);
template <Message M>
M initial_value();

namespace detail {

template <class M, class Table = M>
struct TableOps;

// Reads fields into `m` by `Table`'s entries until the end of the input or of the current
// limit; what is not the table's is skipped.
template <class Table, class M>
void merge_by(Reader& r, M& m) {
    while (const std::optional<std::uint32_t> next = r.read_tag()) {
        const std::uint32_t tag = *next;
        if (!TableOps<M, Table>::read(r, m, tag)) r.skip_field(tag);
    }
}

// Reads a nested message's length and its fields into `m` by `Table`'s entries.
template <class Table, class M>
void read_nested(Reader& r, M& m) {
    const std::uint32_t length = r.read_length();
    r.enter_nested();
    const auto limit = r.push_limit(length);
    merge_by<Table>(r, m);
    r.pop_limit(limit);
    r.leave_nested();
}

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
    static void read(Reader& r, M& m) { read_nested<M>(r, m); }
};

// A fresh element of a list, or a fresh nested value: a message starts from its initial
// value (which may differ from its C++ default, see initial_value), anything else from {}.
template <class T>
T fresh() {
    if constexpr (Message<T>) {
        return initial_value<T>();
    } else {
        return T{};
    }
}

// --- Settling --------------------------------------------------------------------
//
// Some kinds keep a mark in their value while a decode runs (an unset market, whose
// occurrence may still be replaced by a later one). Once the whole message is read,
// `settle` walks what it holds, only into types where something can need it, and each
// such kind turns its mark into its final value, noting on the reader what it could not
// hold. Types with nothing to settle cost nothing.

template <Message M>
constexpr bool message_settles();
template <Message M>
void settle_message(M& m, Reader& r);

template <class T>
constexpr bool value_settles() {
    if constexpr (IsVector<T>::value || IsOptional<T>::value) {
        return value_settles<typename T::value_type>();
    } else if constexpr (Message<T>) {
        return message_settles<T>();
    } else {
        return false;
    }
}

template <class S>
constexpr bool slot_settles() {
    if constexpr (requires(typename S::value_type& v, Reader& r) { S::settle(v, r); }) {
        return true;
    } else {
        return value_settles<typename S::value_type>();
    }
}

template <class T>
void settle_plain(T& v, Reader& r) {
    if constexpr (IsVector<T>::value) {
        if constexpr (value_settles<typename T::value_type>()) {
            for (auto& e : v) settle_plain(e, r);
        }
    } else if constexpr (IsOptional<T>::value) {
        if constexpr (value_settles<typename T::value_type>()) {
            if (v) settle_plain(*v, r);
        }
    } else if constexpr (Message<T>) {
        if constexpr (message_settles<T>()) settle_message(v, r);
    }
}

template <class S>
void settle_slot(typename S::value_type& v, Reader& r) {
    if constexpr (requires { S::settle(v, r); }) {
        S::settle(v, r);
    } else {
        settle_plain(v, r);
    }
}

template <class T>
concept PackableScalar = std::is_arithmetic_v<T>;

constexpr std::uint64_t tag_size(std::uint32_t number) { return varint_size(make_tag(number, WireType::Varint)); }

enum class Rule { Common, Always, Merged };

// An unpacked list of scalars comes one element after another, each behind the same tag.
// The whole run is read at once, through a buffer on the stack, so that the list grows
// once a buffer instead of once a doubling and no element goes back through the message's
// field dispatch. Varint scalars behind a one-byte tag (field numbers below 16: the lists
// of dates and codes) are read by the reader's own loop, which keeps its place in a register.
template <class E>
void read_unpacked_run(Reader& r, std::vector<E>& v, std::uint32_t tag) {
    constexpr std::size_t kBuffer = 64;
    E buffer[kBuffer];
    std::size_t n = 0;
    try {
        bool read = false;
        if constexpr (Value<E>::wire == WireType::Varint) {
            if (tag < 0x80) {
                const auto read_one = [](Reader& reader) {
                    E e;
                    Value<E>::read(reader, e);
                    return e;
                };
                while (r.read_varint_run(buffer, kBuffer, n, static_cast<std::uint8_t>(tag), read_one)) {
                    v.insert(v.end(), buffer, buffer + n);
                    n = 0;
                }
                read = true;
            }
        }
        if (!read) {
            do {
                Value<E>::read(r, buffer[n]);
                if (++n == kBuffer) {
                    v.insert(v.end(), buffer, buffer + n);
                    n = 0;
                }
            } while (r.skip_tag_if(tag));
        }
    } catch (...) {
        // What was read before a failure stays, as it does for the rest of the message.
        v.insert(v.end(), buffer, buffer + n);
        throw;
    }
    v.insert(v.end(), buffer, buffer + n);
}

// What a slot holding a nested message directly gives its table's initial value: the
// nested table, whose own initial value the member starts from (TableOps::entry_initial).
template <class T>
struct NestedInitial {};
template <Message T>
struct NestedInitial<T> {
    using initial_ops = TableOps<T>;
};

// The rules of one field number over a value of type T, chosen by T.
template <std::uint32_t Number, Rule R, class T>
struct Slot : NestedInitial<T> {
    using value_type = T;

    static std::uint64_t size(const T& v) {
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

    static void write(Writer& w, const T& v) {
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

    // Reads the field if the tag's wire type is this field's; false leaves the tag to the
    // caller (the number has been matched already).
    static bool read(Reader& r, T& v, std::uint32_t tag) {
        const WireType type = tag_wire_type(tag);
        if constexpr (IsVector<T>::value) {
            using E = typename T::value_type;
            if (type == Value<E>::wire) {
                if constexpr (PackableScalar<E>) {
                    read_unpacked_run(r, v, tag);
                    return true;
                } else if constexpr (Message<E>) {
                    // A list of messages is sized once, at its first element, by counting
                    // its tags ahead: its elements are large, and growing by doubling would
                    // move every one of them several times and touch twice the memory.
                    if (v.empty()) v.reserve(r.count_ahead(tag));
                }
                E e = fresh<E>();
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
                E e = fresh<E>();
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
                    T e = fresh<T>();
                    Value<T>::read(r, e);
                    v = std::move(e);
                }
            } else {
                Value<T>::read(r, v);
            }
            return true;
        }
    }
};

// An enum held in one byte with `Count` values; `Optional` ones store Count for unset.
template <std::uint32_t Number, std::uint8_t Count, bool Optional>
struct EnumSlot {
    using value_type = std::uint8_t;
    static constexpr std::uint8_t kUnset = Count;

    static bool written(std::uint8_t v) { return Optional ? v != kUnset : v != 0; }
    static std::uint64_t size(std::uint8_t v) { return written(v) ? tag_size(Number) + varint_size(v) : 0; }
    static void write(Writer& w, std::uint8_t v) {
        if (!written(v)) return;
        w.write_tag(Number, WireType::Varint);
        w.write_varint(v);
    }
    static bool read(Reader& r, std::uint8_t& v, std::uint32_t tag) {
        if (tag_wire_type(tag) != WireType::Varint) return false;
        v = read_enum(r);
        return true;
    }
    // The value read, range-checked: out of range (compared unsigned) is unset, or 0.
    static std::uint8_t read_enum(Reader& r) {
        const std::int32_t v = r.read_int32();
        const bool in_range = static_cast<std::uint32_t>(v) < Count;
        return in_range ? static_cast<std::uint8_t>(v) : (Optional ? kUnset : 0);
    }
};

// A 32-bit integer sent as an enum of `Count` values: kept when below Count compared
// unsigned (so negatives are out of range), else 0, or unset (Count, not written) when
// `Optional`. The member keeps whatever it was given; only the wire form is bounded, and
// a value read back is bounded the same way.
template <std::uint32_t Number, std::uint8_t Count, bool Optional>
struct ClampedEnumSlot {
    using value_type = std::int32_t;
    using Enum = EnumSlot<Number, Count, Optional>;

    static std::uint8_t bounded(std::int32_t v) {
        if (static_cast<std::uint32_t>(v) < Count) return static_cast<std::uint8_t>(v);
        return Optional ? Enum::kUnset : std::uint8_t{0};
    }
    static std::uint64_t size(std::int32_t v) { return Enum::size(bounded(v)); }
    static void write(Writer& w, std::int32_t v) { Enum::write(w, bounded(v)); }
    static bool read(Reader& r, std::int32_t& v, std::uint32_t tag) {
        std::uint8_t e = 0;
        if (!Enum::read(r, e, tag)) return false;
        v = e;
        return true;
    }
};

// The rules of a run of consecutive fields of one scalar type held as one array: field
// First + i is element i, read under the element's own wire type only and written, like a
// lone scalar, when not default. The number check is the slot's: a table entry with a run
// slot answers for every number of its run.
template <std::uint32_t First, class T, std::size_t N>
struct RunSlot {
    static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, std::string>, "a run holds scalars or texts");
    static_assert(N > 0 && First > 0 && First + (N - 1) <= (std::uint32_t{1} << 29) - 1, "a run of valid numbers");
    using value_type = std::array<T, N>;
    static constexpr std::uint32_t first = First;
    static constexpr std::uint32_t last = static_cast<std::uint32_t>(First + (N - 1));

    static constexpr bool covers(std::uint32_t number) { return number >= First && number <= last; }

    static std::uint64_t size(const value_type& v) {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (!Value<T>::is_default(v[i])) n += tag_size(static_cast<std::uint32_t>(First + i)) + Value<T>::size(v[i]);
        }
        return n;
    }
    static void write(Writer& w, const value_type& v) {
        for (std::size_t i = 0; i < N; ++i) {
            if (Value<T>::is_default(v[i])) continue;
            w.write_tag(static_cast<std::uint32_t>(First + i), Value<T>::wire);
            Value<T>::write(w, v[i]);
        }
    }
    static bool read(Reader& r, value_type& v, std::uint32_t tag) {
        const std::uint32_t n = tag_number(tag);
        if (!covers(n) || tag_wire_type(tag) != Value<T>::wire) return false;
        Value<T>::read(r, v[n - First]);
        return true;
    }
};

template <class S>
concept RunSlotType = requires(std::uint32_t n) {
    { S::covers(n) } -> std::same_as<bool>;
    S::last;
};

// --- Tables ----------------------------------------------------------------------------
//
// Each entry of a table carries `number` (0: an attribute of a record that the wire does
// not carry), a `slot` type with the wire rules of its kind, and the `member` it reads and
// writes. The optional `wire_only()` table of a record lists what the wire carries and no
// attribute shows: entries with a member of their own, and entries without one
// (`has_member` false), whose values are read, checked like any other, and dropped.

template <class M>
constexpr auto wire_only_of() {
    if constexpr (requires { M::wire_only(); }) {
        return M::wire_only();
    } else {
        return std::tuple{};
    }
}

// The operations of a message of type M by the table that `Table` declares: M's own, or
// (for a record that travels under another numbering) a table of its own over M's members.
template <class M, class Table>
struct TableOps {
    static constexpr auto entries = std::tuple_cat(Table::fields(), wire_only_of<Table>());
    static constexpr std::size_t count = std::tuple_size_v<decltype(entries)>;
    template <std::size_t I>
    using Entry = std::remove_cvref_t<std::tuple_element_t<I, decltype(entries)>>;

    // The last field number an entry answers for: its own, or the end of its run.
    template <std::size_t I>
    static constexpr std::uint32_t last_number() {
        using E = Entry<I>;
        if constexpr (E::number != 0 && RunSlotType<typename E::slot>) {
            return E::slot::last;
        } else {
            return E::number;
        }
    }

    // Entry indices in ascending field number; a number used twice (or inside a run of
    // another entry) is a declaration error.
    static constexpr std::array<std::size_t, count> write_order = [] {
        std::array<std::size_t, count> order{};
        std::array<std::uint32_t, count> numbers{};
        std::array<std::uint32_t, count> lasts{};
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((numbers[I] = Entry<I>::number, lasts[I] = last_number<I>()), ...);
        }(std::make_index_sequence<count>{});
        for (std::size_t i = 0; i < count; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return numbers[a] < numbers[b]; });
        for (std::size_t i = 1; i < count; ++i) {
            if (numbers[order[i]] != 0 && numbers[order[i]] <= lasts[order[i - 1]]) throw "field number used twice";
        }
        return order;
    }();

    template <std::size_t I>
    static std::uint64_t entry_size(const M& m) {
        using E = Entry<I>;
        if constexpr (E::number == 0 || !E::has_member) {
            return 0;
        } else {
            return E::slot::size(m.*(std::get<I>(entries).member));
        }
    }
    template <std::size_t I>
    static void entry_write(Writer& w, const M& m) {
        using E = Entry<I>;
        if constexpr (E::number != 0 && E::has_member) E::slot::write(w, m.*(std::get<I>(entries).member));
    }
    template <std::size_t I>
    static bool entry_read(Reader& r, M& m, std::uint32_t tag) {
        using E = Entry<I>;
        if constexpr (E::number == 0) {
            return false;
        } else {
            if constexpr (RunSlotType<typename E::slot>) {
                if (!E::slot::covers(tag_number(tag))) return false;
            } else {
                if (tag_number(tag) != E::number) return false;
            }
            if constexpr (E::has_member) {
                return E::slot::read(r, m.*(std::get<I>(entries).member), tag);
            } else {
                typename E::slot::value_type dropped{};
                return E::slot::read(r, dropped, tag);
            }
        }
    }
    template <std::size_t I>
    static void entry_settle(M& m, Reader& r) {
        using E = Entry<I>;
        if constexpr (E::number != 0 && E::has_member && slot_settles<typename E::slot>()) {
            settle_slot<typename E::slot>(m.*(std::get<I>(entries).member), r);
        }
    }
    // A kind that says what an absent field reads as gives it; a nested message held
    // directly (not in a list or an optional) starts from its own initial value, by the
    // table that reads it.
    template <std::size_t I>
    static void entry_initial(M& m) {
        using E = Entry<I>;
        if constexpr (E::has_member) {
            using S = typename E::slot;
            auto& member = m.*(std::get<I>(entries).member);
            if constexpr (requires { S::initial(); }) {
                member = S::initial();
            } else if constexpr (requires { typename S::initial_ops; }) {
                S::initial_ops::apply_initial(member);
            }
        }
    }

    static std::uint64_t size(const M& m) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (std::uint64_t{0} + ... + entry_size<I>(m));
        }(std::make_index_sequence<count>{});
    }
    static void write(Writer& w, const M& m) {
        [&]<std::size_t... K>(std::index_sequence<K...>) {
            (entry_write<write_order[K]>(w, m), ...);
        }(std::make_index_sequence<count>{});
    }
    template <std::size_t I>
    static constexpr bool entry_covers(std::uint32_t number) {
        using E = Entry<I>;
        if constexpr (E::number == 0) {
            return false;
        } else if constexpr (RunSlotType<typename E::slot>) {
            return E::slot::covers(number);
        } else {
            return number == E::number;
        }
    }
    // The entry is found by number alone, and only the one found reads: a chain of
    // comparisons with one variable that the compiler turns into a jump table.
    static bool read(Reader& r, M& m, std::uint32_t tag) {
        const std::uint32_t number = tag_number(tag);
        bool read = false;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((entry_covers<I>(number) ? (read = entry_read<I>(r, m, tag), true) : false) || ...);
        }(std::make_index_sequence<count>{});
        return read;
    }
    // The entries first, then the record's own step (`wire_settle`), which may build an
    // attribute from wire-only members.
    static void settle(M& m, Reader& r) {
        [&]<std::size_t... I>(std::index_sequence<I...>) { (entry_settle<I>(m, r), ...); }(
            std::make_index_sequence<count>{});
        if constexpr (requires { Table::wire_settle(m, r); }) Table::wire_settle(m, r);
    }
    // Sets what differs from the C++ default in a value that holds its C++ default.
    static void apply_initial(M& m) {
        [&]<std::size_t... I>(std::index_sequence<I...>) { (entry_initial<I>(m), ...); }(
            std::make_index_sequence<count>{});
    }
    static M initial() {
        M m{};
        apply_initial(m);
        return m;
    }

    template <std::size_t I>
    static constexpr bool entry_settles() {
        using E = Entry<I>;
        if constexpr (E::number != 0 && E::has_member) {
            return slot_settles<typename E::slot>();
        } else {
            return false;
        }
    }
    static constexpr bool settles = requires(M& m, Reader& r) { Table::wire_settle(m, r); } ||
                                    []<std::size_t... I>(std::index_sequence<I...>) {
                                        return (false || ... || entry_settles<I>());
                                    }(std::make_index_sequence<count>{});
};

// A nested message of type T read and written by `Table`'s entries instead of its own;
// later occurrences merge into the value held.
template <std::uint32_t Number, class T, class Table>
struct TableSlot {
    using value_type = T;
    using Ops = TableOps<T, Table>;
    using initial_ops = Ops;

    static std::uint64_t size(const T& v) {
        const std::uint64_t n = Ops::size(v);
        return tag_size(Number) + varint_size(n) + n;
    }
    static void write(Writer& w, const T& v) {
        w.write_tag(Number, WireType::LengthDelimited);
        w.write_varint(Ops::size(v));
        Ops::write(w, v);
    }
    static bool read(Reader& r, T& v, std::uint32_t tag) {
        if (tag_wire_type(tag) != WireType::LengthDelimited) return false;
        read_nested<Table>(r, v);
        return true;
    }
    static void settle(T& v, Reader& r) { Ops::settle(v, r); }
};

}  // namespace detail

// The rules of one field number over a value, for kinds of their own (records/kinds.h).
template <std::uint32_t Number, class T>
using common_slot = detail::Slot<Number, detail::Rule::Common, T>;
template <std::uint32_t Number, class T>
using always_slot = detail::Slot<Number, detail::Rule::Always, T>;
template <std::uint32_t Number, class T>
using merged_slot = detail::Slot<Number, detail::Rule::Merged, T>;
template <std::uint32_t Number, std::uint8_t Count, bool Optional>
using enum_slot = detail::EnumSlot<Number, Count, Optional>;
template <std::uint32_t First, class T, std::size_t N>
using run_slot = detail::RunSlot<First, T, N>;
template <std::uint32_t Number, std::uint8_t Count, bool Optional>
using clamped_enum_slot = detail::ClampedEnumSlot<Number, Count, Optional>;

// --- Kinds and entries ---------------------------------------------------------------
//
// A kind names the wire rules of a field; its `slot<Number, T>` applies them to field
// Number over a member of type T. The kinds here are the wire's own; records/kinds.h adds
// the kinds of record attributes whose value changes form on the way.

// The rule of the member's type.
struct CommonKind {
    template <std::uint32_t Number, class T>
    using slot = common_slot<Number, T>;
};

// A scalar or text written even when it holds its default (0.0 included).
struct AlwaysKind {
    template <std::uint32_t Number, class T>
    using slot = always_slot<Number, T>;
};
inline constexpr AlwaysKind always{};

// A nested message whose later occurrences merge into the one held.
struct MergedKind {
    template <std::uint32_t Number, class T>
    using slot = merged_slot<Number, T>;
};
inline constexpr MergedKind merged{};

// A kind over a slot of `Count` values, optional or not.
template <template <std::uint32_t, std::uint8_t, bool> class S, std::uint8_t Count, bool Optional>
struct CountedKind {
    template <std::uint32_t Number, class T>
    using slot = S<Number, Count, Optional>;
};

// An enum of `Count` values held in one byte; out of range reads as unset (Count) when
// `Optional`, else as 0.
template <std::uint8_t Count, bool Optional>
using EnumKind = CountedKind<detail::EnumSlot, Count, Optional>;
template <std::uint8_t Count>
inline constexpr EnumKind<Count, false> plain_enum{};
template <std::uint8_t Count>
inline constexpr EnumKind<Count, true> optional_enum{};

// A 32-bit integer sent as an enum of `Count` values: kept when below Count compared
// unsigned, else 0 (`optional_clamped`: else unset, not written).
template <std::uint8_t Count>
inline constexpr CountedKind<detail::ClampedEnumSlot, Count, false> clamped{};
template <std::uint8_t Count>
inline constexpr CountedKind<detail::ClampedEnumSlot, Count, true> optional_clamped{};

// A nested message read and written by `Table`'s `fields()` over its members, not by its
// own table; later occurrences merge into the one held.
template <class Table>
struct MergedAsKind {
    template <std::uint32_t Number, class T>
    using slot = detail::TableSlot<Number, T, Table>;
};
template <class Table>
inline constexpr MergedAsKind<Table> merged_as{};

// One entry of a table: the member of M it reads and writes, its wire field number (0:
// not on the wire) and the slot with the wire rules of its kind. A record's entries name
// the attribute the member is; `name` is nullptr for a member no attribute shows.
template <class M, class T, std::uint32_t Number, class Slot>
struct Field {
    static_assert(Number == 0 || std::is_same_v<typename Slot::value_type, T>, "a kind serves its member's type");
    using value_type = T;
    using slot = Slot;
    static constexpr std::uint32_t number = Number;
    static constexpr bool has_member = true;
    const char* name;
    T M::*member;
};

// Field `Number` over `member`, by the rules of `Kind`.
template <std::uint32_t Number, class Kind = CommonKind, class M, class T>
constexpr auto field(T M::*member, Kind = {}) {
    return Field<M, T, Number, typename Kind::template slot<Number, T>>{nullptr, member};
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

namespace detail {

template <Message M>
constexpr bool message_settles() {
    return TableOps<M>::settles;
}

template <Message M>
void settle_message(M& m, Reader& r) {
    TableOps<M>::settle(m, r);
}

}  // namespace detail

template <Message M>
std::uint64_t message_size(const M& m) {
    return detail::TableOps<M>::size(m);
}

template <Message M>
void write_message(Writer& w, const M& m) {
    detail::TableOps<M>::write(w, m);
}

// Reads fields until the end of the input or of the current limit. Throws DecodeFailure;
// what was read before a failure stays in `m`.
template <Message M>
void merge_message(Reader& r, M& m) {
    detail::merge_by<M>(r, m);
}

// What a message holds before anything is read into it: its C++ default, except where a
// kind of its table says what an absent field reads as (a date text, say), and in the
// nested messages it holds directly, which start from their own initial values.
template <Message M>
M initial_value() {
    return detail::TableOps<M>::initial();
}

// Completes a message after its last byte has been read: every kind that kept a mark
// while reading settles it, and what a record cannot hold is noted on `r`
// (Reader::unconvertible). Call once per decode, on the outermost message.
template <Message M>
void settle(M& m, Reader& r) {
    detail::settle_plain(m, r);
}

}  // namespace tavrix::wire
