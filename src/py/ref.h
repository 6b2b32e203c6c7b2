// Owned references to Python objects. Only code that holds the interpreter lock uses them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace tavrix::py {

// Thrown when a Python error is already set: the entry guard returns the error as it is.
struct ErrorAlreadySet {};

// An owned (strong) reference; releases it on destruction.
class Ref {
public:
    Ref() noexcept = default;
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

}  // namespace tavrix::py
