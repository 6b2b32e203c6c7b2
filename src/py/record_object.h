// Records as Python objects: the instance layout, the borrow checks, and the calls every
// user of a record class makes. The class itself (heap type, constructor, a getter and
// setter per field, `to_dict`, `__str__`, deallocation) is made from the struct's field
// table by the machinery in py/record_class.h, which is heavy to compile: it is
// instantiated once per class, in the file that lists an area's classes
// (`template struct RecordType<R>;`), and everything else links to it.
//
//   PyTypeObject* build_record_type_object<T>()   the class, built once per process
//                                                 (borrowed; ErrorAlreadySet if it cannot be)
//   void add_record_class<T>(PyObject* module)     builds it and adds it to the module and __all__
//   Ref create_record_object<T>(T value)           a new object of T's class holding `value`
//   T extract_by_clone<T>(PyObject* obj)           a copy of the record of an object of T's class
//
// Layout of an instance: the object header, the record by value, one borrow-state word.
// Every transfer between a record and Python copies, so no two objects share storage and no
// record refers to a Python object.
#pragma once

#include "py/convert.h"
#include "py/guard.h"
#include "py/module_items.h"
#include "py/ref.h"
#include "records/record_table.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrix::py {

using records::dict_key;
using records::attribute_names;
using records::field_count;
using records::for_each_attribute;
using records::for_each_field;
using records::RunEntry;
using records::record_options;
using records::record_str;
using records::RecordOptions;

// The borrow-state word of an object: 0 free, n > 0 while n reads run, all bits set while a
// write runs. It turns an overlapping access (Python code run by a collection in the middle
// of a getter, say) into a RuntimeError instead of a torn record.
using BorrowWord = std::atomic<std::uintptr_t>;
inline constexpr std::uintptr_t borrowed_for_writing = ~std::uintptr_t{0};

namespace detail {

[[noreturn]] void raise_already_borrowed();
[[noreturn]] void raise_already_mutably_borrowed();
[[noreturn]] void raise_delete_attribute();
// The constructor's argument check: no positional and no keyword argument.
void check_no_arguments(const char* class_name, PyObject* args, PyObject* kwargs);
// PyType_FromSpec, then without a constructor the class refuses to be called.
PyTypeObject* create_heap_type(PyType_Spec* spec, bool constructor);
// A class object an entry needs cannot be built: prints the error as unraisable and throws
// the internal fault "failed to create type object for `Name`".
[[noreturn]] void fail_type_object(const char* class_name);
// Turns the Python error of a to_dict item into an internal fault.
[[noreturn]] void fail_dict_item(const char* key);
PyObject* intern_key(const char* key);

template <class T>
struct is_vector : std::false_type {};
template <class E>
struct is_vector<std::vector<E>> : std::true_type {};

}  // namespace detail

class SharedBorrow {
public:
    explicit SharedBorrow(BorrowWord& word) : word_(word) {
        std::uintptr_t current = word_.load(std::memory_order_relaxed);
        do {
            if (current == borrowed_for_writing) detail::raise_already_mutably_borrowed();
        } while (!word_.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed));
    }
    ~SharedBorrow() { word_.fetch_sub(1, std::memory_order_release); }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;

private:
    BorrowWord& word_;
};

class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(BorrowWord& word) : word_(word) {
        std::uintptr_t expected = 0;
        if (!word_.compare_exchange_strong(expected, borrowed_for_writing, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
            detail::raise_already_borrowed();
        }
    }
    ~ExclusiveBorrow() { word_.store(0, std::memory_order_release); }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;

private:
    BorrowWord& word_;
};

template <Record T>
struct RecordObject {
    PyObject ob_base;
    alignas(T) unsigned char storage[sizeof(T)];
    BorrowWord borrow;

    T& value() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
};

// The class of each record struct T. Declared here, defined in py/record_class.h and
// instantiated explicitly once per class. A class nobody instantiated leaves an undefined
// symbol, so the module fails to import (naming it) and with it the whole suite.
template <Record T>
struct RecordType {
    // Built on first use and kept for the process; ErrorAlreadySet if it cannot be.
    static PyTypeObject* get();
    // The class for an entry that cannot report the build's own error: InternalFault
    // "failed to create type object for `Name`".
    static PyTypeObject* for_entry();
};

template <Record T>
RecordObject<T>* record_object_of(PyObject* self) noexcept {
    return reinterpret_cast<RecordObject<T>*>(self);
}

// A new object of `type` (T's class) holding `value`.
template <Record T>
Ref allocate_record(PyTypeObject* type, T&& value) {
    static_assert(std::is_nothrow_move_constructible_v<T>, "a record moves into its object without failing");
    static_assert(alignof(RecordObject<T>) <= alignof(std::max_align_t), "the object allocator aligns to max_align_t");
    Ref obj = Ref::steal(type->tp_alloc(type, 0));
    if (!obj) throw ErrorAlreadySet{};
    RecordObject<T>* o = record_object_of<T>(obj.get());
    ::new (static_cast<void*>(o->storage)) T(std::move(value));
    ::new (static_cast<void*>(&o->borrow)) BorrowWord(0);
    return obj;
}

template <Record T>
PyTypeObject* build_record_type_object() {
    return RecordType<T>::get();
}

template <Record T>
void add_record_class(PyObject* module) {
    add_module_item(module, T::py_name, reinterpret_cast<PyObject*>(build_record_type_object<T>()));
}

template <Record T>
Ref create_record_object(T value) {
    return allocate_record<T>(RecordType<T>::for_entry(), std::move(value));
}

template <Record T>
T extract_by_clone(PyObject* obj) {
    PyTypeObject* type = RecordType<T>::for_entry();
    if (!PyObject_TypeCheck(obj, type)) raise_cast_error(obj, T::py_name);
    auto* o = record_object_of<T>(obj);
    SharedBorrow borrow(o->borrow);
    return T(o->value());
}

}  // namespace tavrix::py
