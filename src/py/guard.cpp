// The entry guard's exception translation and the InternalFault class.
#include "py/guard.h"

#include "util/errors.h"

#include <new>

namespace tavrix::py {

namespace {

thread_local int entries_on_this_thread = 0;

// Kept for the process: the module is never unloaded, and faults may be raised until the end.
PyObject* internal_fault_class = nullptr;

PyObject* python_type_of(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::Value: return PyExc_ValueError;
        case ErrorKind::Type: return PyExc_TypeError;
        case ErrorKind::Overflow: return PyExc_OverflowError;
        case ErrorKind::Runtime: return PyExc_RuntimeError;
    }
    return PyExc_RuntimeError;
}

}  // namespace

PyObject* internal_fault_type() noexcept {
    if (internal_fault_class != nullptr) return internal_fault_class;
    PyObject* created = PyErr_NewExceptionWithDoc(
        "tavrix_native.InternalFault", "An internal fault of tavrix_native; its argument is the fault's text.",
        PyExc_BaseException, nullptr);
    if (created == nullptr) return nullptr;
    // Creating a class can run Python code (a collection); keep the first one if that raced.
    if (internal_fault_class == nullptr) {
        internal_fault_class = created;
    } else {
        Py_DECREF(created);
    }
    return internal_fault_class;
}

void set_error_text(PyObject* type, std::string_view text) noexcept {
    PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (message == nullptr) return;  // the decoder's MemoryError stays set
    PyErr_SetObject(type, message);
    Py_DECREF(message);
}

void set_error_kept_text(PyObject* type, std::string_view text, PyObject*& kept) noexcept {
    if (kept == nullptr) {
        kept = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
        if (kept == nullptr) return;  // the decoder's MemoryError stays set
    }
    PyErr_SetObject(type, kept);
}

void set_internal_fault(std::string_view text) noexcept {
    PyObject* type = internal_fault_type();
    if (type == nullptr) return;  // the creation error stays set
    set_error_text(type, text);
}

void set_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (const ErrorAlreadySet&) {
        if (!PyErr_Occurred()) set_internal_fault("a Python error was reported but none is set");
    } catch (const Error& e) {
        set_error_text(python_type_of(e.kind()), e.text());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const InternalFaultError& e) {
        set_internal_fault(e.text());
    } catch (const std::exception& e) {
        set_internal_fault(e.what());
    } catch (...) {
        set_internal_fault("unknown C++ exception");
    }
}

int entry_depth() noexcept { return entries_on_this_thread; }

namespace detail {

EntryScope::EntryScope() noexcept : depth_(entries_on_this_thread) { ++depth_; }

PyObject* null_result() noexcept {
    if (!PyErr_Occurred()) set_internal_fault("an entry returned no value and set no error");
    return nullptr;
}

}  // namespace detail

}  // namespace tavrix::py
