// Owned references to Python objects. Only code that holds the interpreter lock uses them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <utility>

namespace tavrix::py {

// Thrown when a Python error is already set: the entry guard returns the error as it is.
struct ErrorAlreadySet {};

// Returned where ErrorAlreadySet would be thrown, on the roads that fail in everyday use
// (a call answered with a failure, or not connected): the Python error is set and no
// value follows. Unwinding a C++ exception costs tens of thousands of instructions, far
// more than the call it reports on.
struct Raised {};
inline constexpr Raised raised{};

// An owned (strong) reference; releases it on destruction.
class Ref {
public:
    Ref() noexcept = default;
    // No object: the Python error is set.
    Ref(Raised) noexcept {}
    // Takes over a new reference; a null one means a Python error is set.
    static Ref steal(PyObject* o) {
        if (o == nullptr) throw ErrorAlreadySet{};
        return Ref(o);
    }
    // Takes a new reference to a borrowed object.
    static Ref borrow(PyObject* o) noexcept {
        Py_XINCREF(o);
        return Ref(o);
    }
    // Takes over a new reference that may be null without an error being set.
    static Ref steal_or_null(PyObject* o) noexcept { return Ref(o); }

    Ref(const Ref& other) noexcept : obj_(other.obj_) { Py_XINCREF(obj_); }
    Ref(Ref&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(obj_, other.obj_);
        return *this;
    }
    ~Ref() { Py_XDECREF(obj_); }

    PyObject* get() const noexcept { return obj_; }
    // Hands the reference to the caller (for returning to the interpreter).
    PyObject* release() noexcept { return std::exchange(obj_, nullptr); }
    explicit operator bool() const noexcept { return obj_ != nullptr; }

private:
    explicit Ref(PyObject* o) noexcept : obj_(o) {}
    PyObject* obj_ = nullptr;
};

// A value, or Raised: the Python error is set. A module function's body may return one;
// the frame hands the error to the interpreter as it stands.
template <class T>
class Result {
public:
    Result(Raised) noexcept {}
    Result(T value) : value_(std::move(value)) {}

    explicit operator bool() const noexcept { return value_.has_value(); }
    // Only when there is a value.
    T& operator*() & noexcept { return *value_; }
    T&& operator*() && noexcept { return std::move(*value_); }
    T* operator->() noexcept { return &*value_; }

private:
    std::optional<T> value_;
};

}  // namespace tavrix::py
