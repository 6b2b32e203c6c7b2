// The one error boundary between the interpreter and the module's C++ code. Every entry
// from Python (module functions, constructors, getters, setters, methods, module init)
// runs its body through `guarded` so that no C++ exception ever unwinds into the interpreter.
//
//   PyObject* guarded(F&& f) noexcept   f() returns Ref (or a new PyObject* reference);
//                                       the result is handed over, or nullptr on failure
//   int guarded_status(F&& f) noexcept  f() returns void: 0 on success, -1 on failure
//
// Translation of what the body throws:
//   ErrorAlreadySet          the Python error that is already set
//   tavrix::Error            ValueError / TypeError / OverflowError / RuntimeError with its text
//   std::bad_alloc           MemoryError
//   InternalFaultError and anything else
//                            InternalFault, with the fault's text
#pragma once

#include "py/ref.h"
#include "util/errors.h"

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tavrix::py {

// A broken internal assumption; the pure code's type, named here for the binding layer.
using InternalFaultError = tavrix::InternalFault;

// The process-wide InternalFault class: derived from BaseException (not Exception, so a
// script's `except Exception` does not swallow it), `__module__` "tavrix_native", never a
// module attribute. Created on first use and kept for the process. Borrowed reference;
// nullptr with the Python error set if it cannot be created.
PyObject* internal_fault_type() noexcept;

// Sets `type`(text) as the current Python error. The text keeps its full length, NUL
// characters included (a C string would end at the first); bytes that are not UTF-8 are
// replaced, so the raise itself never fails on them. Every text the module raises goes
// through here.
void set_error_text(PyObject* type, std::string_view text) noexcept;

// The same from a Python text made on first use and kept in `kept` for the life of the
// process: for the few fixed texts raised in everyday use, whose decoding would otherwise
// cost more than the rest of their road.
void set_error_kept_text(PyObject* type, std::string_view text, PyObject*& kept) noexcept;

// Sets InternalFault(text) as the current Python error.
void set_internal_fault(std::string_view text) noexcept;

// Sets the Python error for the exception being handled; call only inside a catch block.
void set_error_from_current_exception() noexcept;

// How many guarded entries the calling thread is inside. Entries run with the interpreter
// lock held, so a non-zero count says this thread holds it.
int entry_depth() noexcept;

namespace detail {

class EntryScope {
public:
    EntryScope() noexcept;
    ~EntryScope() { --depth_; }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;

private:
    int& depth_;  // this thread's count of entries, looked up once
};

// A body returned nullptr: keep its error, or report the broken contract.
PyObject* null_result() noexcept;

}  // namespace detail

template <class F>
PyObject* guarded(F&& f) noexcept {
    detail::EntryScope scope;
    try {
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_same_v<Result, Ref>) {
            Ref result = f();
            if (!result) return detail::null_result();
            return result.release();
        } else {
            static_assert(std::is_same_v<Result, PyObject*>, "a guarded body returns Ref or PyObject*");
            PyObject* result = f();
            if (result == nullptr) return detail::null_result();
            return result;
        }
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

template <class F>
int guarded_status(F&& f) noexcept {
    detail::EntryScope scope;
    try {
        static_assert(std::is_void_v<std::invoke_result_t<F&>>, "a guarded status body returns nothing");
        f();
        return 0;
    } catch (...) {
        set_error_from_current_exception();
        return -1;
    }
}

}  // namespace tavrix::py
