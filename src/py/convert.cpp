// The scalar and text conversions and the argument-error re-raise of py/convert.h.
#include "py/convert.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "py/guard.h"

namespace tavrix::py {

namespace {

[[noreturn]] void raise(PyObject* type, std::string_view text) {
    set_error_text(type, text);
    throw ErrorAlreadySet{};
}

// obj itself when it is an int, else the result of its __index__ (the interpreter's
// TypeError for objects without one, float and str among them).
Ref integer_of(PyObject* obj) {
    if (PyLong_Check(obj)) return Ref::borrow(obj);
    return Ref::steal(PyNumber_Index(obj));
}

// A str attribute of a type object as UTF-8, or empty when it is missing or not a str.
std::string type_text_attribute(PyObject* type, const char* attribute) {
    Ref value = Ref::steal_or_null(PyObject_GetAttrString(type, attribute));
    if (!value || !PyUnicode_Check(value.get())) {
        PyErr_Clear();
        return {};
    }
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value.get(), &size);
    if (data == nullptr) {
        PyErr_Clear();
        return {};
    }
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

std::string type_qualname(PyObject* obj) {
    std::string name = type_text_attribute(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__");
    if (name.empty()) return "<failed to extract type name>";
    return name;
}

void raise_cast_error(PyObject* obj, const char* target) {
    std::string text = "'" + type_qualname(obj) + "' object cannot be cast as '" + target + "'";
    raise(PyExc_TypeError, text);
}

void raise_argument_error(const char* name) {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type != PyExc_TypeError) {
        PyErr_Restore(type, value, traceback);
        throw ErrorAlreadySet{};
    }
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref type_ref = Ref::steal_or_null(type);
    Ref value_ref = Ref::steal_or_null(value);
    Ref traceback_ref = Ref::steal_or_null(traceback);

    Ref text = Ref::steal(PyObject_Str(value_ref.get()));
    Ref message = Ref::steal(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
    Ref error = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
    // The new error keeps the cause of the first one (usually none), not the first error.
    PyException_SetCause(error.get(), PyException_GetCause(value_ref.get()));
    Py_INCREF(PyExc_TypeError);
    PyErr_Restore(PyExc_TypeError, error.release(), nullptr);
    throw ErrorAlreadySet{};
}

std::string Convert<std::string>::from(PyObject* obj) { return std::string(Convert<std::string_view>::from(obj)); }

std::string_view Convert<std::string_view>::from_other(PyObject* obj) {
    if (!PyUnicode_Check(obj)) raise_cast_error(obj, "str");
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) throw ErrorAlreadySet{};
    return std::string_view(data, static_cast<std::size_t>(size));
}

Ref Convert<std::string>::to(const std::string& value) {
    return Ref::steal(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
}

double Convert<double>::from(PyObject* obj) {
    if (PyFloat_CheckExact(obj)) return PyFloat_AS_DOUBLE(obj);
    double value = PyFloat_AsDouble(obj);
    if (value == -1.0 && PyErr_Occurred()) throw ErrorAlreadySet{};
    return value;
}

int32_t Convert<int32_t>::from(PyObject* obj) {
    Ref integer = integer_of(obj);
    // A C long has 64 bits here; the range check below is the one a 32-bit long would make.
    long value = PyLong_AsLong(integer.get());
    if (value == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        raise(PyExc_OverflowError, "Python int too large to convert to C long");
    }
    return static_cast<int32_t>(value);
}

int64_t Convert<int64_t>::from(PyObject* obj) {
    Ref integer = integer_of(obj);
    long long value = PyLong_AsLongLong(integer.get());
    if (value == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
    return static_cast<int64_t>(value);
}

uint32_t Convert<uint32_t>::from(PyObject* obj) {
    Ref integer = integer_of(obj);
    unsigned long long value = PyLong_AsUnsignedLongLong(integer.get());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw ErrorAlreadySet{};
    if (value > std::numeric_limits<uint32_t>::max()) {
        raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    }
    return static_cast<uint32_t>(value);
}

bool Convert<bool>::from(PyObject* obj) {
    if (obj == Py_True) return true;
    if (obj == Py_False) return false;
    // numpy's boolean scalars count as flags, by their truth value.
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
    std::string module = type_text_attribute(type, "__module__");
    if (module == "numpy") {
        std::string name = type_text_attribute(type, "__name__");
        if (name == "bool_" || name == "bool") {
            PyNumberMethods* number = Py_TYPE(obj)->tp_as_number;
            if (number == nullptr || number->nb_bool == nullptr) {
                Ref shown = Ref::steal(PyObject_Str(type));
                PyErr_Format(PyExc_TypeError, "object of type '%U' does not define a '__bool__' conversion",
                             shown.get());
                throw ErrorAlreadySet{};
            }
            int truth = number->nb_bool(obj);
            if (truth < 0) throw ErrorAlreadySet{};
            return truth != 0;
        }
    }
    raise_cast_error(obj, "bool");
}

namespace detail {

float narrow_to_float(double value) noexcept {
    constexpr double max_float = std::numeric_limits<float>::max();
    // Half an ulp above the largest single: from here on round-to-nearest gives infinity
    // (at exactly this value the tie goes to the even neighbour, which is infinity).
    constexpr double overflow_edge = 0x1.ffffffp127;
    double magnitude = std::fabs(value);
    if (std::isnan(value) || magnitude <= max_float) return static_cast<float>(value);
    float nearest = magnitude >= overflow_edge ? std::numeric_limits<float>::infinity()
                                               : std::numeric_limits<float>::max();
    return std::signbit(value) ? -nearest : nearest;
}

std::size_t check_sequence(PyObject* obj) {
    if (PyUnicode_Check(obj)) raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
    if (!PySequence_Check(obj)) raise_cast_error(obj, "Sequence");
    if (PyList_Check(obj)) return static_cast<std::size_t>(PyList_GET_SIZE(obj));
    if (PyTuple_Check(obj)) return static_cast<std::size_t>(PyTuple_GET_SIZE(obj));
    // Any other sequence states its own length: take it as a hint only, and not a big one.
    Py_ssize_t size = PySequence_Size(obj);
    if (size < 0) {
        PyErr_Clear();
        return 0;
    }
    return static_cast<std::size_t>(size < 1024 ? size : 1024);
}

}  // namespace detail

}  // namespace tavrix::py
