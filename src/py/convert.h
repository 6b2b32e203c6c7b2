// Conversions between Python objects and the C++ values of record fields and module
// function arguments, with the error texts scripts see.
//
// API (every call needs the interpreter lock):
//
//   template <class T> struct Convert {
//       static T   from(PyObject* obj);     // Python -> C++; on failure throws ErrorAlreadySet
//                                           // with the exact Python error set (texts below)
//       static Ref to(const T& value);      // C++ -> new Python object; throws ErrorAlreadySet
//   };
//   T   extract<T>(PyObject* obj)           // = Convert<T>::from
//   Ref to_python(const T& value)           // = Convert<T>::to
//   T   extract_argument<T>(PyObject* obj, const char* name)
//       extract<T>, except that a failure whose type is exactly TypeError is re-raised as a
//       new TypeError "argument '<name>': <text>" that takes over the cause of the first one
//       (not the first error itself); any other error (OverflowError, UnicodeEncodeError,
//       RuntimeError of a borrow) passes unchanged. Setters use the name "value".
//   [[noreturn]] void raise_argument_error(const char* name)
//       the same re-raise for a Python error that is already set; always throws ErrorAlreadySet.
//   std::string type_qualname(PyObject* obj)   // __qualname__ of obj's type, or
//                                              // "<failed to extract type name>"
//   [[noreturn]] void raise_cast_error(PyObject* obj, const char* target)
//       TypeError "'<qualname>' object cannot be cast as '<target>'".
//
// Kinds and what `from` accepts:
//   std::string                 a str (or subclass), kept as UTF-8; other: cast error naming "str";
//                               a lone surrogate: the interpreter's UnicodeEncodeError
//   std::string_view            as std::string, without the copy: a view of the str's UTF-8
//                               form, valid while the argument is (a parameter's kind only)
//   std::optional<std::string>  None -> absent; anything else as std::string
//   double                      an exact float directly, else the interpreter's float()
//                               conversion (int, __float__, __index__); its errors pass through
//   float                       as double, then rounded to the nearest single (beyond range: inf)
//   int32_t                     an int, else through __index__ (float and str refused with the
//                               interpreter's TypeError); outside the signed 32-bit range:
//                               OverflowError "Python int too large to convert to C long"
//   int64_t                     the same with the interpreter's 64-bit conversion and its errors
//   uint32_t                    as an unsigned 64-bit int (negative: the interpreter's
//                               OverflowError); above 4294967295: OverflowError
//                               "out of range integral type conversion attempted"
//   bool                        True/False, and numpy boolean scalars by their truth value;
//                               anything else (0 and 1 included): cast error naming "bool"
//   std::vector<E>              a str: TypeError "Can't extract `str` to `Vec`"; an object that
//                               fails the sequence check: cast error naming "Sequence"; else
//                               each item by Convert<E>, the first failure ends it. Nests, so
//                               std::vector<std::vector<double>> is a list of double lists.
//   a record struct R           an instance of R's class, copied out under a shared borrow
//                               (extract_by_clone); other: cast error naming the class;
//                               while being written: RuntimeError "Already mutably borrowed"
//   `to` gives int, float (single widened exactly), bool, str, None or str, new lists, and new
//   record objects holding copies (create_record_object).
#pragma once

#include "py/ref.h"
#include "records/record_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrix::py {

using records::Record;

template <class T>
struct Convert;  // specialised below for every field and argument kind

template <class T>
T extract(PyObject* obj) {
    return Convert<T>::from(obj);
}

template <class T>
Ref to_python(const T& value) {
    return Convert<T>::to(value);
}

std::string type_qualname(PyObject* obj);
[[noreturn]] void raise_cast_error(PyObject* obj, const char* target);
[[noreturn]] void raise_argument_error(const char* name);

template <class T>
T extract_argument(PyObject* obj, const char* name) {
    try {
        return Convert<T>::from(obj);
    } catch (const ErrorAlreadySet&) {
        raise_argument_error(name);
    }
}

// Defined by the record machinery (py/record_object.h, included at the end of this header).
template <Record T>
T extract_by_clone(PyObject* obj);
template <Record T>
Ref create_record_object(T value);

namespace detail {

// Rounds a double to the nearest single the way IEEE 754 does, with values beyond the
// single range becoming infinities (a plain cast of such a value is undefined in C++).
float narrow_to_float(double value) noexcept;

// Takes a sequence apart for the list conversions: refuses a str and non-sequences with
// the binding layer's texts. Returns the length to reserve (a hint, never trusted further).
std::size_t check_sequence(PyObject* obj);

// Iterates obj, calling `each(item)` with a borrowed item, in order.
template <class F>
void for_each_item(PyObject* obj, F&& each) {
    Ref it = Ref::steal(PyObject_GetIter(obj));
    while (true) {
        Ref item = Ref::steal_or_null(PyIter_Next(it.get()));
        if (!item) {
            if (PyErr_Occurred()) throw ErrorAlreadySet{};
            return;
        }
        each(item.get());
    }
}

}  // namespace detail

template <>
struct Convert<std::string> {
    static std::string from(PyObject* obj);
    static Ref to(const std::string& value);
};

// A text argument read in place: a view of the str's own UTF-8 form, which the str keeps
// (and so the caller's argument) for as long as the call runs. Accepts what std::string
// does, with the same errors; for parameters only, never kept past the body.
template <>
struct Convert<std::string_view> {
    static std::string_view from(PyObject* obj) {
        // A compact ASCII str holds its characters, which are its UTF-8 form, right after
        // its header: read there without a call.
        if (PyUnicode_Check(obj) && PyUnicode_IS_COMPACT_ASCII(obj)) {
            return {static_cast<const char*>(PyUnicode_DATA(obj)), static_cast<std::size_t>(PyUnicode_GET_LENGTH(obj))};
        }
        return from_other(obj);
    }
    // Every other object: its UTF-8 form, made and kept by the str, or the cast error.
    static std::string_view from_other(PyObject* obj);
};

template <>
struct Convert<std::optional<std::string>> {
    static std::optional<std::string> from(PyObject* obj) {
        if (obj == Py_None) return std::nullopt;
        return Convert<std::string>::from(obj);
    }
    static Ref to(const std::optional<std::string>& value) {
        if (!value) return Ref::borrow(Py_None);
        return Convert<std::string>::to(*value);
    }
};

template <>
struct Convert<double> {
    static double from(PyObject* obj);
    static Ref to(double value) { return Ref::steal(PyFloat_FromDouble(value)); }
};

template <>
struct Convert<float> {
    static float from(PyObject* obj) { return detail::narrow_to_float(Convert<double>::from(obj)); }
    static Ref to(float value) { return Ref::steal(PyFloat_FromDouble(static_cast<double>(value))); }
};

template <>
struct Convert<int32_t> {
    static int32_t from(PyObject* obj);
    static Ref to(int32_t value) { return Ref::steal(PyLong_FromLong(value)); }
};

template <>
struct Convert<int64_t> {
    static int64_t from(PyObject* obj);
    static Ref to(int64_t value) { return Ref::steal(PyLong_FromLongLong(value)); }
};

template <>
struct Convert<uint32_t> {
    static uint32_t from(PyObject* obj);
    static Ref to(uint32_t value) { return Ref::steal(PyLong_FromUnsignedLong(value)); }
};

template <>
struct Convert<bool> {
    static bool from(PyObject* obj);
    static Ref to(bool value) { return Ref::borrow(value ? Py_True : Py_False); }
};

template <class E>
struct Convert<std::vector<E>> {
    static std::vector<E> from(PyObject* obj) {
        std::vector<E> out;
        out.reserve(detail::check_sequence(obj));
        detail::for_each_item(obj, [&](PyObject* item) { out.push_back(Convert<E>::from(item)); });
        return out;
    }
    static Ref to(const std::vector<E>& values) {
        // The elements and their count are read once: as far as the compiler knows, each
        // element's conversion could change the vector, and it would read both again.
        const E* const data = values.data();
        const std::size_t count = values.size();
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(count)));
        for (std::size_t i = 0; i < count; ++i) {
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), Convert<E>::to(data[i]).release());
        }
        return list;
    }
};

template <Record R>
struct Convert<R> {
    static R from(PyObject* obj) { return extract_by_clone<R>(obj); }
    static Ref to(const R& value) { return create_record_object<R>(value); }
};

}  // namespace tavrix::py

// The record machinery defines extract_by_clone and create_record_object; including it here
// lets any user of the conversions convert records without a second include.
#include "py/record_object.h"
