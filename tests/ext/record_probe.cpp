// Test-only extension "tavrix_record_probe": sample record classes with a field of every
// kind, and hooks that hold an object's borrow or throw each C++ error through the entry
// guard, so the binding layer's rarer paths can be driven from pytest.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "py/convert.h"
#include "py/guard.h"
#include "py/record_class.h"  // the probe makes its own classes
#include "records/market.h"
#include "util/errors.h"

#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using tavrix::py::ErrorAlreadySet;
using tavrix::records::field;
using tavrix::py::Ref;
namespace records = tavrix::records;

// Holds one member of each field kind the record layer converts: text, optional text, floating and
// integer widths, bool, vectors of numbers and text, nested vectors, a nested record and a list of
// records.
struct KindSample {
    std::string type;
    std::optional<std::string> note;
    double ratio = 0.0;
    float single = 0.0f;
    int32_t number = 0;
    int64_t big = 0;
    uint32_t count = 0;
    bool flag = false;
    std::vector<int32_t> ints;
    std::vector<double> values;
    std::vector<std::vector<double>> rows;
    std::vector<std::string> names;
    records::MarketCode code;
    std::vector<records::MarketCode> codes;

    // The Python class name that add_record_class registers in the module, and that the cast error
    // at the type check repeats.
    static constexpr const char* py_name = "PyKindSample";
    // Each field() pairs an attribute name with a member pointer. The tuple lists all fourteen
    // members, so each kind appears as a Python attribute.
    static constexpr auto fields() {
        return std::tuple{
            field("type", &KindSample::type),     field("note", &KindSample::note),
            field("ratio", &KindSample::ratio),   field("single", &KindSample::single),
            field("number", &KindSample::number), field("big", &KindSample::big),
            field("count", &KindSample::count),   field("flag", &KindSample::flag),
            field("ints", &KindSample::ints),     field("values", &KindSample::values),
            field("rows", &KindSample::rows),     field("names", &KindSample::names),
            field("code", &KindSample::code),     field("codes", &KindSample::codes),
        };
    }
};

// Records inside records inside records, and lists of them.
struct DeepSample {
    // A MarginAndCommissionRate record, which is itself a record type the probe also registers.
    records::MarginAndCommissionRate rate;
    std::vector<records::MarginAndCommissionRate> rates;

    static constexpr const char* py_name = "PyDeepSample";
    static constexpr auto fields() {
        return std::tuple{field("rate", &DeepSample::rate), field("rates", &DeepSample::rates)};
    }
};

// Runs callback() while `obj` (a PyKindSample or PyMarketCode) is borrowed.
template <class Borrow>
PyObject* with_borrow(PyObject* args) {
    return tavrix::py::guarded([args]() -> Ref {
        PyObject* obj = nullptr;
        PyObject* callback = nullptr;
        // PyArg_ParseTuple has already set a Python exception when it fails, so ErrorAlreadySet is
        // thrown rather than a new error.
        if (!PyArg_ParseTuple(args, "OO", &obj, &callback)) throw ErrorAlreadySet{};
        tavrix::py::BorrowWord* word = nullptr;
        // Only the two registered record types are accepted; their borrow word lives in the record
        // object, which record_object_of reaches.
        if (PyObject_TypeCheck(obj, tavrix::py::build_record_type_object<KindSample>())) {
            word = &tavrix::py::record_object_of<KindSample>(obj)->borrow;
        } else if (PyObject_TypeCheck(obj, tavrix::py::build_record_type_object<records::MarketCode>())) {
            word = &tavrix::py::record_object_of<records::MarketCode>(obj)->borrow;
        } else {
            tavrix::py::raise_cast_error(obj, "PyKindSample");
        }
        // The borrow is built before the callback runs and released when this scope ends, so
        // Python code in the callback sees the object as held.
        Borrow borrow(*word);
        // PyObject_CallNoArgs returns a new reference, so it is stolen rather than borrowed.
        return Ref::steal(PyObject_CallNoArgs(callback));
    });
}

// Exclusive borrow for the write hold, shared for the read hold; the two differ only in the Borrow
// type.
PyObject* hold_write(PyObject*, PyObject* args) { return with_borrow<tavrix::py::ExclusiveBorrow>(args); }
PyObject* hold_read(PyObject*, PyObject* args) { return with_borrow<tavrix::py::SharedBorrow>(args); }

// Throws the C++ error named by `kind` through the guard.
PyObject* throw_error(PyObject*, PyObject* arg) {
    return tavrix::py::guarded([arg]() -> Ref {
        std::string kind = tavrix::py::extract<std::string>(arg);
        using tavrix::Error;
        using tavrix::ErrorKind;
        // Non-ASCII message text, so the conversion of a C++ message into a Python exception
        // string handles UTF-8.
        if (kind == "value") throw Error(ErrorKind::Value, "值错误");
        if (kind == "type") throw Error(ErrorKind::Type, "type text");
        if (kind == "overflow") throw Error(ErrorKind::Overflow, "overflow text");
        if (kind == "runtime") throw Error(ErrorKind::Runtime, "runtime text");
        if (kind == "memory") throw std::bad_alloc();
        if (kind == "fault") throw tavrix::py::InternalFaultError("fault text");
        if (kind == "std") throw std::runtime_error("std text");
        // An int is thrown, not an exception class, to reach a handler that catches any type.
        if (kind == "unknown") throw 42;
        // Thrown with no Python exception set, the case the name "unset" refers to.
        if (kind == "unset") throw ErrorAlreadySet{};
        // An empty Ref returns a null result with no exception thrown.
        if (kind == "null") return Ref();
        // Any other kind, including an empty string, returns None.
        return Ref::borrow(Py_None);
    });
}

PyObject* entry_depth(PyObject*, PyObject*) {
    return tavrix::py::guarded([]() -> Ref { return tavrix::py::to_python<int32_t>(tavrix::py::entry_depth()); });
}

// A PyKindSample made on the C++ side and handed over whole.
PyObject* make_sample(PyObject*, PyObject*) {
    return tavrix::py::guarded([]() -> Ref {
        KindSample sample;
        sample.type = "made";
        sample.note = "n";
        // Filled so the list-of-records field is non-empty; all other fields keep their defaults.
        sample.codes = {records::MarketCode{"sse", "600000"}, records::MarketCode{"szse", "000001"}};
        return tavrix::py::create_record_object(std::move(sample));
    });
}

// The all-null entry ends the table. METH_O passes the single argument directly, and METH_NOARGS
// passes nothing.
PyMethodDef probe_methods[] = {
    {"hold_write", hold_write, METH_VARARGS, nullptr},
    {"hold_read", hold_read, METH_VARARGS, nullptr},
    {"throw_error", throw_error, METH_O, nullptr},
    {"entry_depth", entry_depth, METH_NOARGS, nullptr},
    {"make_sample", make_sample, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// m_size of -1 gives the module global state and no per-interpreter state.
PyModuleDef probe_def = {
    PyModuleDef_HEAD_INIT, "tavrix_record_probe", nullptr, -1, probe_methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_tavrix_record_probe() {
    return tavrix::py::guarded([]() -> Ref {
        Ref module = Ref::steal(PyModule_Create(&probe_def));
        tavrix::py::add_record_class<KindSample>(module.get());
        tavrix::py::add_record_class<DeepSample>(module.get());
        tavrix::py::add_record_class<records::MarketCode>(module.get());
        tavrix::py::add_record_class<records::MarginAndCommissionRate>(module.get());
        Ref fault = Ref::borrow(tavrix::py::internal_fault_type());
        // A null type object is treated as a Python error that is already set.
        if (!fault) throw ErrorAlreadySet{};
        // The module keeps InternalFault out of its attributes; the probe shows it for tests.
        if (PyModule_AddObject(module.get(), "InternalFault", fault.get()) != 0) throw ErrorAlreadySet{};
        // PyModule_AddObject takes the reference only on success, so the Ref lets go just then; on
        // failure it still owns it and drops it.
        fault.release();
        return module;
    });
}
