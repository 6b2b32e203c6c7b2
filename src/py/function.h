// The frame of every module function: declared once as name, parameter names and body; the
// frame gives the interpreter entry (through the entry guard), the argument matching with
// the interpreter-style TypeError texts, extraction in parameter order, and the doc text
// "name(p1, p2)\n--\n\n" that Python reads as the text signature.
//
//     constexpr auto is_stock = module_function("is_stock", params("order_book_id"),
//         [](std::string order_book_id) { return ...; });
//     void register_group(PyObject* module) { add_functions<is_stock, other>(module); }
//
// Every parameter is required and may be given by position or by keyword. The body's
// parameter types pick the extraction (extract_argument<T>, src/py/convert.h); its return
// value becomes the Python result through to_python (a Ref is passed on, void and
// std::monostate give None). A body reports a failure by throwing tavrix::Error (or
// ErrorAlreadySet with a Python error set), or, on the roads that fail in everyday use
// (a call's failure), without an exception: by returning py::raised, as a null Ref or an
// empty Result<T>, with the Python error set. The guard turns InternalFaultError and
// anything else into InternalFault. A function
// without parameters takes the interpreter's no-argument form.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "py/convert.h"
#include "py/guard.h"
#include "py/module_items.h"
#include "py/ref.h"

namespace tavrix::py {

template <std::size_t N>
struct Params {
    std::array<const char*, N> names;
};

template <class... Names>
constexpr Params<sizeof...(Names)> params(Names... names) {
    return {{static_cast<const char*>(names)...}};
}

template <std::size_t N, class Body>
struct ModuleFunction {
    const char* name;
    Params<N> parameters;
    Body body;
};

namespace detail {

// Lines the passed arguments up with the parameters: slots[i] receives the borrowed object of
// parameter i. A call of every argument by position never comes here: fastcall_entry uses
// the arguments as the slots. Raises (ErrorAlreadySet, TypeError set) for too many
// positional arguments, an unknown keyword, a parameter given twice and missing parameters,
// in that order of checking.
void match_arguments(const char* function_name, std::span<const char* const> params, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames, PyObject** slots);

template <class F>
struct BodyTraits : BodyTraits<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct BodyTraits<R (C::*)(A...) const> {
    using Returned = R;
    using Args = std::tuple<std::remove_cvref_t<A>...>;
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

// The Python result of a body's value; nullptr when it is Raised (or when making the
// object failed without throwing), with the Python error set.
template <class R>
PyObject* to_result(R&& value) {
    using V = std::remove_cvref_t<R>;
    if constexpr (IsResult<V>::value) {
        if (!value) return nullptr;
        return to_result(*std::forward<R>(value));
    } else if constexpr (std::is_same_v<V, std::monostate>) {
        Py_INCREF(Py_None);  // the value of a call answered by a Status alone
        return Py_None;
    } else if constexpr (std::is_same_v<V, Ref>) {
        return Ref(std::forward<R>(value)).release();
    } else {
        return to_python(std::forward<R>(value)).release();
    }
}

template <const auto& F, class Args, std::size_t... I>
PyObject* run_body(PyObject* const* slots, std::index_sequence<I...>) {
    // Braced initialisation evaluates left to right: extraction follows parameter order and
    // stops at the first failure.
    // A failure that is exactly a TypeError comes back as "argument '<name>': <text>".
    Args values{extract_argument<std::tuple_element_t<I, Args>>(slots[I], F.parameters.names[I])...};
    using Returned = typename BodyTraits<std::remove_cvref_t<decltype(F.body)>>::Returned;
    if constexpr (std::is_void_v<Returned>) {
        std::apply(F.body, std::move(values));
        Py_RETURN_NONE;
    } else {
        // nullptr: the guard hands the Python error on as it is.
        return to_result(std::apply(F.body, std::move(values)));
    }
}

template <const auto& F>
PyObject* fastcall_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        constexpr std::size_t count = F.parameters.names.size();
        using Args = typename BodyTraits<std::remove_cvref_t<decltype(F.body)>>::Args;
        // Every argument by position, as most calls pass them: the arguments are the slots,
        // with nothing to check.
        if (nargs == static_cast<Py_ssize_t>(count) && (kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0)) {
            return run_body<F, Args>(args, std::make_index_sequence<count>{});
        }
        std::array<PyObject*, count> slots{};
        match_arguments(F.name, F.parameters.names, args, nargs, kwnames, slots.data());
        return run_body<F, Args>(slots.data(), std::make_index_sequence<count>{});
    });
}

template <const auto& F>
PyObject* noargs_entry(PyObject*, PyObject*) noexcept {
    return guarded([&]() -> PyObject* { return run_body<F, std::tuple<>>(nullptr, std::index_sequence<>{}); });
}

std::string function_doc(const char* name, std::span<const char* const> params);

// The method description of F; the function object keeps pointing at it, so it lives as long
// as the process.
template <const auto& F>
PyMethodDef* method_def() {
    constexpr std::size_t count = F.parameters.names.size();
    static const std::string doc = function_doc(F.name, F.parameters.names);
    static PyMethodDef def = [] {
        if constexpr (count == 0) {
            return PyMethodDef{F.name, &noargs_entry<F>, METH_NOARGS, doc.c_str()};
        } else {
            // The fast calling form with keyword names; the cast goes through a plain function
            // pointer type, as CPython's own method tables do.
            return PyMethodDef{
                F.name,
                reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall_entry<F>)),
                METH_FASTCALL | METH_KEYWORDS, doc.c_str()};
        }
    }();
    return &def;
}

// Creates the built-in function bound to the module and adds it by add_module_item.
void add_function(PyObject* module, PyMethodDef* def);

}  // namespace detail

template <std::size_t N, class Body>
constexpr ModuleFunction<N, Body> module_function(const char* name, Params<N> parameters, Body body) {
    static_assert(std::tuple_size_v<typename detail::BodyTraits<Body>::Args> == N,
                  "the body takes one argument per parameter");
    return {name, parameters, body};
}

// Adds the module functions to the module in the order given; the first failure throws
// ErrorAlreadySet and the functions after it are not added.
template <const auto&... F>
void add_functions(PyObject* module) {
    (detail::add_function(module, detail::method_def<F>()), ...);
}

}  // namespace tavrix::py
